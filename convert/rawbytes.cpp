// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/rawbytes.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {
// Uniform in [0, 1), the same sequence on every machine.
double uniformNoise(std::minstd_rand& noise) { return double(noise() - 1) / double(std::minstd_rand::max()); }
} // namespace

// The byte scale centres silence on 128: with gain 1 a sample of 0.5 gives 192, and 1.0 gives 256,
// which the clamp brings down to 255.
std::string rawBytesFromSamples(const float* samples, size_t count, bool normalize, bool dither) {
    float gain = 1.0f;
    if (normalize) {
        float peak = 0;
        for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
        // A silent or empty sound has peak 0 and keeps gain 1, as dividing by it would give
        // infinity.
        if (peak > 0) gain = 1.0f / peak;
    }
    std::string bytes(count, '\0');
    std::minstd_rand noise(12);
    for (size_t i = 0; i < count; ++i) {
        double level = 128.0 + 128.0 * double(gain * samples[i]);
        // Two uniform draws less 1 make triangular noise from -1 up to just under 1.
        if (dither) level += uniformNoise(noise) + uniformNoise(noise) - 1.0;
        bytes[i] = char(uint8_t(std::clamp(std::floor(level + 0.5), 0.0, 255.0)));
    }
    return bytes;
}
