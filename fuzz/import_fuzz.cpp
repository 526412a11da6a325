// SPDX-License-Identifier: GPL-2.0-or-later
// Import's last steps over any frames a decoder can hand over: NaN,
// infinities, denormals and huge values included, at any rate and tuning.
// They make whole bytes, as many as the rates say, never more than a slot
// holds, and a NaN is silence.
#include "host/soundbytes/importbytes.h"
#include "host/soundbytes/rawbytes.h"
#include "program/model/state.h"
#include "program/play/playback.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first four bytes choose the rate, the tuning and the options.
    const double inRate = 4000.0 + double((data[0] << 8 | data[1]) % 6000) * 32.0; // 4 kHz .. 196 kHz
    const int tuning = lowestTuning + data[2] % (highestTuning - lowestTuning + 1);
    const bool normalize = data[3] & 1, dither = data[3] & 2, someWanted = data[3] & 4;
    std::vector<float> mono((size - 4) / sizeof(float));
    if (!mono.empty()) std::memcpy(mono.data(), data + 4, mono.size() * sizeof(float));
    const int64_t wanted = someWanted ? int64_t(data[3] >> 3) * 97 : -1;

    const ImportedBytes made = importedBytes(mono, inRate, tuning, wanted, normalize, dither);
    if (made.bytes.size() > size_t(slotBufferSize)) __builtin_trap();
    if (made.bytes.empty() == made.error.empty()) __builtin_trap();
    if (!made.bytes.empty()) {
        const double expected = double(made.keptFrames) * byteRate(tuning) / inRate;
        if (!made.cut && std::fabs(double(made.bytes.size()) - expected) > 1.0) __builtin_trap();
        if (made.cut && made.bytes.size() != size_t(slotBufferSize)) __builtin_trap();
    }

    // The byte maker alone, on the frames as they came.
    const std::string bytes = rawBytesFromSamples(mono.data(), mono.size(), normalize, false);
    for (size_t i = 0; i < mono.size(); ++i)
        if (std::isnan(mono[i]) && uint8_t(bytes[i]) != 128) __builtin_trap();
    return 0;
}
