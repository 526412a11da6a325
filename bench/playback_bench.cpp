// SPDX-License-Identifier: GPL-2.0-or-later
// Playback's cost on the host: the counting loops and writes of a full slot,
// and the DAC rendering a second of sound.
#include <benchmark/benchmark.h>
#include "host/machine/dac.h"
#include "program/model/state.h"
#include "host/backends/headless/headless.h"
#include "program/dos/timing.h"
#include "program/play/playback.h"
#include <vector>

namespace {

void fullSlotAtTuning(benchmark::State& state) {
    std::vector<uint8_t> buffer(slotBufferSize);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 13);
    editor = EditorState{};
    editor.slots[0].buffer = buffer.data();
    editor.slots[0].length = maxLength;
    editor.slots[0].loaded = 1;
    editor.tuning = int16_t(state.range(0));
    for (auto _ : state) {
        headlessReset(); // keeps the log's memory, so the loop measures playback
        uint64_t start = emulatedNanoseconds();
        playSound();
        state.counters["emulated_s"] = double(emulatedNanoseconds() - start) * 1e-9;
    }
    state.SetItemsProcessed(state.iterations() * slotBufferSize);
    editor = EditorState{};
}
BENCHMARK(fullSlotAtTuning)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// One second of emulated playback at the given tuning, rendered at 48 kHz:
// the cost of a second of audio (tuning 0 writes a byte every 2.6 us, about
// as often as the output stage takes its internal steps).
void renderOneSecond(benchmark::State& state) {
    const int tuning = int(state.range(0));
    const uint64_t period = uint64_t(tuning + 1) * delayStepNanoseconds + portWriteNanoseconds;
    std::vector<PortWriteRecord> writes;
    for (uint64_t t = period, i = 0; t <= 1'000'000'000; t += period, ++i)
        writes.push_back({t, 0x378, uint8_t(i * 37)});
    for (auto _ : state) benchmark::DoNotOptimize(renderDac(writes, 1'000'000'000));
    state.counters["writes"] = double(writes.size());
}
BENCHMARK(renderOneSecond)->Arg(0)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
