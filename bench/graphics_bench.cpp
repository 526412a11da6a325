// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of the drawing the program leans on: the whole-screen copy that every
// command key costs, the background fill of the main screen, the title line.
#include <benchmark/benchmark.h>

#include <vector>

#include "program/dos/graphics.h"

namespace {

void scribbledScreen() {
    initGraph(adapterCga, cgaHighMode);
    for (int y = 0; y < 200; ++y)
        for (int x = (y * 7) % 5; x < 640; x += 3) putPixel(x, y, 1);
}

void BM_WholeScreenSaveAndPut(benchmark::State& state) {
    scribbledScreen();
    std::vector<uint8_t> copy(imageSize(0, 0, 639, 199));
    for (auto _ : state) {
        getImage(0, 0, 639, 199, copy.data());
        putImage(0, 0, copy.data(), copyPut);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_WholeScreenSaveAndPut)->Unit(benchmark::kMicrosecond);

// The main screen's background: a frame, five panels, interleave from a corner.
void BM_InterleaveFillOfFramedScreen(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        initGraph(adapterCga, cgaHighMode);
        rectangle(0, 0, 639, 199);
        line(0, 16, 639, 16);
        rectangle(5, 25, 317, 107);
        rectangle(5, 111, 317, 193);
        rectangle(322, 25, 634, 107);
        rectangle(329, 111, 626, 183);
        setFillStyle(interleaveFill, 1);
        state.ResumeTiming();
        floodFill(628, 185, 1);
    }
}
BENCHMARK(BM_InterleaveFillOfFramedScreen)->Unit(benchmark::kMicrosecond);

void BM_StrokedTitleLine(benchmark::State& state) {
    initGraph(adapterCga, cgaHighMode);
    setTextStyle(strokedFont, horizontalDir, 5);
    for (auto _ : state) outTextXY(20, 20, "      Z U M M A R I X");
}
BENCHMARK(BM_StrokedTitleLine)->Unit(benchmark::kMicrosecond);

} // namespace
