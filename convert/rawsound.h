// SPDX-License-Identifier: GPL-2.0-or-later
// A raw sound read for export and info exactly as the editor's loader reads
// it (program/files/soundfile.h), into slot 1 of the editor's own state.
#pragma once
#include <cstdint>
#include <string>

// Reads `path` into editor.slots[0] (at most 65,535 bytes; a shorter file
// ends in the 255 the loader adds). A file that starts as an audio file does
// (audioFileKind) is refused unless `raw`. On failure a message has been
// given and the status is returned; 0 when read. `fileBytes` is the file's
// own length.
int loadRawSound(const std::string& path, bool raw, int64_t& fileBytes);

// The bytes of the file that the editor holds (the loader's 255 left out).
int64_t heldFileBytes(int64_t fileBytes);

// "a WAV file", "an MP3 file" ... when the first bytes of `path` are the
// signature of an audio format (RIFF/WAVE, FORM/AIFF, fLaC, OggS, .snd, ID3
// or two MPEG audio frames in a row); empty otherwise.
std::string audioFileKind(const std::string& path);
