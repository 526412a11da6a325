// SPDX-License-Identifier: GPL-2.0-or-later
// The converter's last step, shared with the browser page's import: mono
// samples already at the byte rate (full scale 1.0) to the editor's bytes.
// Full scale is 128 levels each way about the silence at 128; beyond 0 and
// 255 a level is held there, never wrapped. The dither is TPDF, one level
// each way, from a fixed seed: the same input gives the same bytes anywhere.
#pragma once
#include <cstddef>
#include <string>

std::string rawBytesFromSamples(const float* samples, size_t count, bool normalize, bool dither);
