// SPDX-License-Identifier: GPL-2.0-or-later
// Mix, Reverse and Mirror on the largest sounds they take: two full slots for
// Mix and Reverse, 32,766 for Mirror. Mix's whole command, with its panel
// drawing and screen save, is measured too, since it draws for itself.
#include <benchmark/benchmark.h>
#include "program/edit/commands.h"
#include "program/edit/mix.h"
#include "program/edit/reverse.h"
#include "program/model/state.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include <vector>

namespace {

struct FullSlots {
    std::vector<uint8_t> storage[3];
    FullSlots() {
        editor = EditorState{};
        for (int s = 0; s < 3; ++s) {
            storage[s].resize(slotBufferSize);
            for (size_t i = 0; i < storage[s].size(); ++i) storage[s][i] = uint8_t(i * (13 + 2 * s));
            editor.slots[s].buffer = storage[s].data();
            editor.slots[s].length = maxLength;
            editor.slots[s].loaded = 1;
        }
    }
    ~FullSlots() { editor = EditorState{}; }
};

void mixFullSlots(benchmark::State& state) {
    FullSlots slots;
    for (auto _ : state) {
        mixSounds(editor.slots[0], editor.slots[1], editor.slots[2]);
        benchmark::DoNotOptimize(editor.slots[2].buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * slotBufferSize);
}
BENCHMARK(mixFullSlots)->Unit(benchmark::kMicrosecond);

void reverseFullSlot(benchmark::State& state) {
    FullSlots slots;
    for (auto _ : state) {
        reverseBytes(editor.slots[0].buffer, editor.slots[0].length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * slotBufferSize);
}
BENCHMARK(reverseFullSlot)->Unit(benchmark::kMicrosecond);

void mirrorLongest(benchmark::State& state) {
    FullSlots slots;
    SampleSlot& slot = editor.slots[0];
    for (auto _ : state) {
        slot.length = longestMirrorable;
        benchmark::DoNotOptimize(mirrorSound(slot));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (2 * longestMirrorable + 1));
}
BENCHMARK(mirrorLongest)->Unit(benchmark::kMicrosecond);

// "3" answered "i": the prompt, the mix, slot 3's panel (fast drawing as the
// program starts) and the screen saved again.
void mixCommand(benchmark::State& state) {
    FullSlots slots;
    std::vector<uint8_t> screenCopy(imageSize(0, 0, 639, 199));
    editor.screenCopy = screenCopy.data();
    editor.fastDraw = uint8_t(state.range(0));
    initGraph(adapterCga, cgaHighMode);
    getImage(0, 0, 639, 199, editor.screenCopy);
    for (auto _ : state) {
        headlessQueueKey('i');
        runMix();
    }
    closeGraph();
    headlessReset();
}
BENCHMARK(mixCommand)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
