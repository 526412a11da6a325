// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/rawsound.h"
#include "convert/convert.h"
#include "program/files/soundfile.h"
#include "program/model/state.h"
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

uint8_t slotBuffer[slotBufferSize]; // the one buffer a converter run needs

// The length of the MPEG audio frame whose header starts at `h`; 0 when it is
// no valid header. A raw sound may well start with 0xFF 0xFx, so the sync
// alone proves nothing: only a header that is valid through and through, and
// another one where it says the next frame begins, count.
size_t mpegFrameLength(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    static const int kbits[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // 2 and 2.5, layers II, III
    };
    static const int rates[3] = {44100, 48000, 32000};
    const bool one = version == 3;
    const int rate = rates[rateIndex] >> (one ? 0 : version == 2 ? 1 : 2);
    const int bits = 1000 * kbits[one ? layer - 1 : layer == 1 ? 3 : 4][bitrateIndex];
    if (layer == 1) return size_t((12 * bits / rate + padding) * 4);
    return size_t((layer == 3 && !one ? 72 : 144) * bits / rate + padding);
}

} // namespace

std::string audioFileKind(const std::string& path) {
    unsigned char head[4096] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "";
    size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    auto is = [&](size_t at, const char* text) { return n >= at + 4 && std::memcmp(head + at, text, 4) == 0; };
    if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE")) return "a WAV file";
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) return "an AIFF file";
    if (is(0, "fLaC")) return "a FLAC file";
    if (is(0, "OggS")) return "an Ogg file";
    if (is(0, ".snd")) return "an AU file";
    if (n >= 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] < 0xFF && head[4] < 0xFF) return "an MP3 file";
    if (n >= 4) {
        size_t length = mpegFrameLength(head);
        if (length > 0 && length + 4 <= n && mpegFrameLength(head + length) > 0) return "an MP3 file";
    }
    return "";
}

int loadRawSound(const std::string& path, bool raw, int64_t& fileBytes) {
    if (std::string why = whyNotReadable(path); !why.empty()) return failOn(path, why);
    if (std::string kind = audioFileKind(path); !kind.empty() && !raw)
        return failOn(path,
                      "is " + kind +
                          ", not a raw sound: zummarix-convert import reads it (--raw takes its bytes as they are)");
    struct stat info;
    fileBytes = stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
    SampleSlot& slot = editor.slots[0];
    slot.buffer = slotBuffer;
    if (!readSoundFile(slot, path.c_str())) return failOn(path, "cannot be read");
    slot.loaded = 1;
    editor.currentSlot = 1;
    if (fileBytes > slotBufferSize)
        noteOn(path,
               "only its first " + withThousands(slotBufferSize) + " bytes are used, as the editor reads no more");
    return 0;
}

int64_t heldFileBytes(int64_t fileBytes) { return fileBytes < slotBufferSize ? fileBytes : slotBufferSize; }
