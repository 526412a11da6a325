// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/soundbytes/rawbytes.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {
// Uniform in [0, 1), the same sequence on every machine.
double uniformNoise(std::minstd_rand& noise) { return double(noise() - 1) / double(std::minstd_rand::max()); }

// A float file may hold NaN and infinities: a NaN is no sound at all, an
// infinity as loud as it gets, clipped like any level past full scale.
double levelOf(float sample) {
    if (std::isnan(sample)) return 0;
    if (std::isinf(sample)) return sample > 0 ? 1 : -1;
    return sample;
}
} // namespace

std::string rawBytesFromSamples(const float* samples, size_t count, bool normalize, bool dither) {
    // In double: the gain for a peak of a few denormals is past float's range.
    double gain = 1.0;
    if (normalize) {
        double peak = 0;
        for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(levelOf(samples[i])));
        if (peak > 0) gain = 1.0 / peak;
    }
    std::string bytes(count, '\0');
    std::minstd_rand noise(12);
    for (size_t i = 0; i < count; ++i) {
        double level = 128.0 + 128.0 * (gain * levelOf(samples[i]));
        if (dither) level += uniformNoise(noise) + uniformNoise(noise) - 1.0;
        bytes[i] = char(uint8_t(std::clamp(std::floor(level + 0.5), 0.0, 255.0)));
    }
    return bytes;
}
