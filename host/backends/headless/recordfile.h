// SPDX-License-Identifier: GPL-2.0-or-later
// The runner's capture device (--record FILE): an audio file that libsndfile
// reads, heard from its start as the emulated clock moves on from the key
// that began the recording. At the stop, the frames the import reads beyond
// the part kept come from the file too, as a real device's would keep coming.
#pragma once
#include <string>

#include "host/backends/headless/headless.h"

// False, with the reason in `why`, when the file cannot be read as sound.
bool openRecordFile(const std::string& path, std::string& why);
const HeadlessCapture* recordFileCapture();
