// SPDX-License-Identifier: GPL-2.0-or-later
// Sound files: raw 8-bit bytes, no header. A path is the program's text, in
// the code page, as the file layer takes it (program/dos/hostfile.h).
#pragma once
#include "program/model/state.h"

// Reads the file into the slot's buffer by the sound-file rule (the read past
// the end stores 255; at most 65,535 bytes), sets its length and fills the
// rest of the buffer with silence (127). Leaves the slot untouched and returns
// false when the file cannot be opened. Does not touch the name or the flags.
bool readSoundFile(SampleSlot& slot, const char* path);
// Writes buffer[0..length]; returns false when the file could not be written.
bool writeSoundFile(const SampleSlot& slot, const char* path);
// Would writing the slot over `path` cut a file longer than a slot holds, one
// that loaded only its first 65,535 bytes? False when there is no such file
// or it cannot be read.
bool saveWouldCut(const SampleSlot& slot, const char* path);
