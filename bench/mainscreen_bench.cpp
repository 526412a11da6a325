// SPDX-License-Identifier: GPL-2.0-or-later
// The main screen is drawn once at start-up, on a cleared screen.
#include <benchmark/benchmark.h>

#include "program/dos/graphics.h"
#include "program/screen/widgets.h"

namespace {

void clearAndDrawMainScreen(benchmark::State& state) {
    initGraph(adapterCga, cgaHighMode);
    for (auto _ : state) {
        clearDevice();
        drawMainScreen();
        benchmark::DoNotOptimize(framebuffer());
    }
}
BENCHMARK(clearAndDrawMainScreen)->Unit(benchmark::kMicrosecond);

} // namespace
