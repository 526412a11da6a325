// SPDX-License-Identifier: GPL-2.0-or-later
// Capture: sound from outside (the window's capture device, the runner's
// --record file, the page's microphone) made into the editor's bytes by the
// back end, with the converter's import (host/soundbytes/), so a recording
// and an import of the same sound give the same bytes. Ours: the original had
// no way in but files.
// - startCapture: a recording begins now, at the byte rate playback has at
//   `tuning` on the emulated machine. False when there is no device or access
//   to it was refused; the back end has said so on stderr (or in the page).
// - takeCapture: buffer[0..n) holds the recording so far, n at most
//   `capacity`; only the bytes new since the last call are written. A
//   preview: the bytes nearest the end may still change. Negative when the
//   device failed or was refused meanwhile (a permission still being asked
//   for gives 0).
// - stopCapture: ends it, the final bytes in buffer[0..n), n. n is never
//   below the last take's, so a buffer no take wrote to is left as it was
//   when n is 0.
#pragma once
#include <cstdint>

bool startCapture(int16_t tuning);
int32_t takeCapture(uint8_t* buffer, int32_t capacity);
int32_t stopCapture(uint8_t* buffer, int32_t capacity);
