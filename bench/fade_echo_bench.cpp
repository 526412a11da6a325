// SPDX-License-Identifier: GPL-2.0-or-later
// Fade and Echo on the largest sound, 65,535 bytes (length 65,534): one
// floating-point evaluation per byte while the working box stands.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "program/edit/operations.h"
#include "program/model/state.h"

namespace {

std::vector<uint8_t> noisySound() {
    std::vector<uint8_t> sound(slotBufferSize);
    uint32_t seed = 1;
    for (auto& b : sound) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return sound;
}

// Each run starts from the same bytes, so every iteration does the same work.
template <typename Apply> void onFreshCopy(benchmark::State& state, int32_t length, Apply apply) {
    const std::vector<uint8_t> original = noisySound();
    std::vector<uint8_t> bytes = original;
    SampleSlot slot;
    slot.buffer = bytes.data();
    slot.loaded = 1;
    for (auto _ : state) {
        state.PauseTiming();
        bytes = original;
        slot.length = length;
        state.ResumeTiming();
        apply(slot);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t(length) + 1));
}

// Home: the ramp covers all but the first 838 bytes.
void fadeOutFromHome(benchmark::State& state) {
    onFreshCopy(state, maxLength, [](SampleSlot& slot) { applyFadeOut(slot, 8); });
}

// End with Ctrl+Enter: the whole sound.
void fadeInToEnd(benchmark::State& state) {
    onFreshCopy(state, maxLength, [](SampleSlot& slot) { applyFadeIn(slot, 632); });
}

// The start positions on the largest sound: d = 33,553, the sources from
// 31,981 on dropped at the buffer's end.
void echoOnTheLargestSound(benchmark::State& state) {
    onFreshCopy(state, maxLength, [](SampleSlot& slot) { applyEcho(slot, 38, 190, 320); });
}

// Half the largest sound echoed with Home's short delay: every source is read
// and written, the length grows to 33,186.
void echoWithAShortDelay(benchmark::State& state) {
    onFreshCopy(state, 32767, [](SampleSlot& slot) { applyEcho(slot, 38, 190, 8); });
}

} // namespace

BENCHMARK(fadeOutFromHome)->Unit(benchmark::kMicrosecond);
BENCHMARK(fadeInToEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(echoOnTheLargestSound)->Unit(benchmark::kMicrosecond);
BENCHMARK(echoWithAShortDelay)->Unit(benchmark::kMicrosecond);
