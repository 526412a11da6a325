// The page's import of everyday audio files (WAV, FLAC, Ogg): the browser
// decodes them and resamples them to the byte rate of the current tuning
// (page.js); the bytes come from the converter's own last step
// (convert/rawbytes.h), dithered as `zummarix-convert import` does.
#include "convert/rawbytes.h"
#include "core/program.h"
#include "play/playback.h"
#include <emscripten.h>
#include <string>

namespace {
std::string imported; // the bytes of the last import, until the next
}

extern "C" {

// Bytes a second that playback sends at the tuning the slider stands at.
EMSCRIPTEN_KEEPALIVE double zxImportRate() { return byteRate(currentTuning()); }

EMSCRIPTEN_KEEPALIVE int zxImportTuning() { return currentTuning(); }

// `count` mono samples at zxImportRate(), full scale 1.0: the editor's bytes.
EMSCRIPTEN_KEEPALIVE const char* zxImportSamples(const float* samples, int count) {
    imported = rawBytesFromSamples(samples, size_t(count), false, true);
    return imported.data();
}

} // extern "C"
