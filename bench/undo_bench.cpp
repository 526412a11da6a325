// SPDX-License-Identifier: GPL-2.0-or-later
// The undo history: undo and redo of a full-slot Volume and of a Cut, and what
// keeping a step adds to each command that makes one (the same command run
// with and without its step; the difference is the step's cost). The history
// runs full during these, so the steps include letting the oldest go.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/edit/mix.h"
#include "program/edit/operations.h"
#include "program/edit/reverse.h"
#include "program/model/state.h"
#include "program/model/undo.h"

namespace {

std::vector<uint8_t> buffers[3] = {std::vector<uint8_t>(slotBufferSize), std::vector<uint8_t>(slotBufferSize),
                                   std::vector<uint8_t>(slotBufferSize)};

// Every slot holds a full-length sound of distinct bytes.
void fullSlots() {
    uint32_t seed = 1;
    for (int s = 0; s < 3; ++s) {
        for (auto& b : buffers[s]) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        SampleSlot& slot = editor.slots[s];
        slot.buffer = buffers[s].data();
        slot.length = maxLength;
        slot.loaded = 1;
        slot.name = "bench.raw";
    }
    editor.currentSlot = 1;
    clearUndoHistory();
}

enum Command : int64_t { volume, cut, fadeOut, echo, reverse, mirror, mix };

// One application on full slots; lengths a command changed are put back first
// (outside the step: only the command's own change is kept).
void applyOnce(Command command) {
    SampleSlot& slot = editor.slots[0];
    switch (command) {
    case volume: applyVolume(slot, 54, 174); break;
    case cut:
        slot.length = maxLength;
        applyCut(slot, 320, 324);
        break;
    case fadeOut: applyFadeOut(slot, 320); break;
    case echo: applyEcho(slot, 38, 190, 320); break;
    case reverse: reverseBytes(slot.buffer, slot.length); break;
    case mirror:
        slot.length = longestMirrorable;
        mirrorSound(slot);
        break;
    case mix: mixSounds(editor.slots[0], editor.slots[1], editor.slots[2]); break;
    }
}

uint8_t slotOf(Command command) { return command == mix ? 3 : 1; }

// Undo and redo of one step; the history holds just that step.
void undoAndRedo(benchmark::State& state, Command which) {
    fullSlots();
    beginSlotChange(slotOf(which));
    applyOnce(which);
    endSlotChange();
    for (auto _ : state) {
        benchmark::DoNotOptimize(undoSlotChange());
        benchmark::DoNotOptimize(redoSlotChange());
        benchmark::ClobberMemory();
    }
    state.counters["historyBytes"] = double(undoHistoryUse().bytes);
}
// Factor 1.5: nearly every byte changes.
BENCHMARK_CAPTURE(undoAndRedo, fullSlotVolume, volume)->Unit(benchmark::kMicrosecond);
// At the start positions: indexes 33,553 to 65,534 differ.
BENCHMARK_CAPTURE(undoAndRedo, cut, cut)->Unit(benchmark::kMicrosecond);

// ---- What a step costs -----------------------------------------------------------

// The dearest step: a change at both ends of a full slot, so every byte is
// compared and kept. Only the two bytes are changed: the rest is the step.
void stepOfAFullSlotChange(benchmark::State& state) {
    fullSlots();
    SampleSlot& slot = editor.slots[0];
    for (auto _ : state) {
        beginSlotChange(1);
        slot.buffer[0] ^= 1;
        slot.buffer[maxLength] ^= 1;
        endSlotChange();
        benchmark::ClobberMemory();
    }
    state.counters["historyBytes"] = double(undoHistoryUse().bytes);
}
BENCHMARK(stepOfAFullSlotChange)->Unit(benchmark::kMicrosecond);

// ---- A command with and without its step ---------------------------------------

void commandRun(benchmark::State& state, Command which, bool withStep) {
    fullSlots();
    for (auto _ : state) {
        if (withStep) beginSlotChange(slotOf(which));
        applyOnce(which);
        if (withStep) endSlotChange();
        benchmark::ClobberMemory();
    }
}

const struct {
    const char* name;
    Command command;
} commands[] = {{"volume", volume},   {"cut", cut},       {"fadeOut", fadeOut}, {"echo", echo},
                {"reverse", reverse}, {"mirror", mirror}, {"mix", mix}};

const int registered = [] {
    for (const auto& c : commands)
        for (bool withStep : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("command/") + c.name + (withStep ? "/withStep" : "/alone")).c_str(), commandRun, c.command,
                withStep)
                ->Unit(benchmark::kMicrosecond);
    return 0;
}();

} // namespace
