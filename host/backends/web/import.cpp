// SPDX-License-Identifier: GPL-2.0-or-later
// The page's import of everyday audio files (WAV, FLAC, Ogg): the browser
// decodes them at the file's own rate (page.js), and the converter's own
// code resamples them and makes the bytes (host/soundbytes/importbytes.h), so the
// page gives what `zummarix-convert import` gives.
#include "host/soundbytes/importbytes.h"
#include "program/core/program.h"
#include <algorithm>
#include <emscripten.h>
#include <string>
#include <vector>

namespace {
ImportedBytes imported; // the last import, until the next
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int zxImportTuning() { return currentTuning(); }

// Frames worth handing over from a file at `rate`: the rest is never kept.
EMSCRIPTEN_KEEPALIVE double zxImportFramesToRead(double rate) {
    return double(importFramesToRead(rate, currentTuning(), -1));
}

// `frames` interleaved frames of `channels` at `rate`, full scale 1.0, at the
// tuning the slider stands at: the count of the editor's bytes (zxImported),
// or -1 with the reason in zxImportError.
EMSCRIPTEN_KEEPALIVE int zxImportAudio(const float* interleaved, int frames, int channels, double rate) {
    std::vector<float> mono;
    int64_t read = std::min<int64_t>(frames, importFramesToRead(rate, currentTuning(), -1));
    mono.reserve(size_t(read));
    appendMono(interleaved, read, channels, mono);
    imported = importedBytes(mono, rate, currentTuning(), -1, false, true);
    return imported.error.empty() ? int(imported.bytes.size()) : -1;
}

EMSCRIPTEN_KEEPALIVE const char* zxImported() { return imported.bytes.data(); }
EMSCRIPTEN_KEEPALIVE int zxImportCut() { return imported.cut ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* zxImportError() { return imported.error.c_str(); }

} // extern "C"
