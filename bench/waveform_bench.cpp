// SPDX-License-Identifier: GPL-2.0-or-later
// drawWaveform of the largest sound over the full waveform rectangle, the
// edit views' heaviest drawing, with fast drawing off (65,535 dots) and on
// (step 10: 6,554 dots).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "program/dos/graphics.h"
#include "program/screen/waveform.h"

static void drawFullRectangle(benchmark::State& state) {
    initGraph(adapterCga, cgaHighMode);
    clearDevice();
    std::vector<uint8_t> sound(65535);
    uint32_t seed = 1;
    for (auto& b : sound) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    auto thin = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        drawWaveform(sound.data(), 65534, 7, 37, 632, 191, 1, "bench.raw", 1, thin);
        benchmark::DoNotOptimize(framebuffer());
    }
    state.SetItemsProcessed(state.iterations() * (thin ? 6554 : 65535));
}
BENCHMARK(drawFullRectangle)->ArgName("thin")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
