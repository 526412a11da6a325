// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/soundbytes/importbytes.h"
#include "host/soundbytes/rawbytes.h"
#include "program/model/state.h"
#include "program/play/playback.h"
#include <algorithm>
#include <cmath>
#include <soxr.h>

namespace {

constexpr double marginSeconds = 0.05;

// All of it, when no count could be that long.
int64_t wantedFrames(int64_t wanted) { return wanted < 0 ? INT64_MAX / 2 : wanted; }

} // namespace

int64_t importFramesToRead(double inRate, int tuning, int64_t wanted) {
    const double ratio = byteRate(tuning) / inRate;
    const int64_t fitting = int64_t(std::ceil(double(slotBufferSize) / ratio));
    const int64_t margin = int64_t(marginSeconds * inRate) + 64;
    return std::min(wantedFrames(wanted), fitting) + margin;
}

void appendMono(const float* interleaved, int64_t frames, int channels, std::vector<float>& mono) {
    for (int64_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
        mono.push_back(sum / float(channels));
    }
}

ImportedBytes importedBytes(const std::vector<float>& mono, double inRate, int tuning, int64_t wanted, bool normalize,
                            bool dither) {
    ImportedBytes result;
    // A file at the byte rate as a header holds it (export --plain's) is the
    // bytes themselves: resampled from the whole hertz to the exact rate it
    // would change most of them, and stretch past a full slot.
    const bool atByteRate = inRate == double(std::lround(byteRate(tuning)));
    const double outRate = atByteRate ? inRate : byteRate(tuning);
    const double ratio = outRate / inRate;
    const int64_t kept = std::min<int64_t>(int64_t(mono.size()), wantedFrames(wanted));
    result.keptFrames = kept;
    const int64_t whole = std::llround(double(kept) * ratio);
    result.cut = whole > slotBufferSize;
    const size_t count = size_t(std::min<int64_t>(whole, slotBufferSize));
    if (count == 0) {
        result.tooShort = true;
        result.error = "the part chosen is shorter than one byte at tuning " + std::to_string(tuning);
        return result;
    }

    if (atByteRate) {
        // Frames that are whole levels already need no dither: it would only
        // add noise to the bytes they are.
        const bool levels = std::all_of(mono.begin(), mono.begin() + std::ptrdiff_t(count), [](float s) {
            const double level = 128.0 * double(s);
            return level == std::floor(level) && level >= -128 && level <= 127;
        });
        result.bytes = rawBytesFromSamples(mono.data(), count, normalize, dither && !(levels && !normalize));
        return result;
    }

    // A NaN or an infinity would smear over the whole length of the
    // resampler's filter: each is made the level it stands for first.
    const std::vector<float>* input = &mono;
    std::vector<float> finite;
    if (!std::all_of(mono.begin(), mono.end(), [](float s) { return std::isfinite(s); })) {
        finite = mono;
        for (float& s : finite)
            if (!std::isfinite(s)) s = std::isnan(s) ? 0.0f : s > 0 ? 1.0f : -1.0f;
        input = &finite;
    }

    std::vector<float> resampled(size_t(std::ceil(double(mono.size()) * ratio)) + 16);
    size_t used = 0, made = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // In double precision: in single, libsoxr's SIMD engine (the native
    // build's, on any x86-64) and its scalar one (the page's WebAssembly)
    // round differently, and 1 byte in about 5,500 came out a level apart.
    // In double both give the same bytes.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_DOUBLE_PRECISION);
    soxr_error_t error = soxr_oneshot(inRate, outRate, 1, input->data(), input->size(), &used, resampled.data(),
                                      resampled.size(), &made, &io, &quality, nullptr);
    if (error) {
        result.error = std::string("cannot be resampled: ") + error;
        return result;
    }
    resampled.resize(std::max(made, count), 0.0f); // the filter's last bytes, if it gave fewer
    result.bytes = rawBytesFromSamples(resampled.data(), count, normalize, dither);
    return result;
}
