// SPDX-License-Identifier: GPL-2.0-or-later
// Volume and Cut on the largest sound (65,535 bytes), and one marker step of
// each (hide, move, show): the costs a key press in their views adds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "program/edit/editview.h"
#include "program/edit/operations.h"
#include "program/model/state.h"
#include "program/dos/graphics.h"

namespace {

std::vector<uint8_t> soundBuffer(slotBufferSize);

SampleSlot largestSound() {
    uint32_t seed = 1;
    for (auto& b : soundBuffer) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    SampleSlot slot;
    slot.buffer = soundBuffer.data();
    slot.length = maxLength;
    slot.loaded = 1;
    return slot;
}

// The marker images as start-up takes them: solid lines from a frame.
void makeMarkers() {
    static std::vector<uint8_t> horizontal(imageSize(0, 0, 619, 0)), vertical(imageSize(0, 0, 0, 155));
    initGraph(adapterCga, cgaHighMode);
    rectangle(0, 0, 639, 199);
    getImage(0, 0, 619, 0, horizontal.data());
    getImage(0, 0, 0, 155, vertical.data());
    editor.horizontalMarker = horizontal.data();
    editor.verticalMarker = vertical.data();
    clearDevice();
}

void volumeOfTheLargestSound(benchmark::State& state) {
    SampleSlot slot = largestSound();
    for (auto _ : state) {
        applyVolume(slot, 54, 174); // factor 1.5
        benchmark::DoNotOptimize(slot.buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * slotBufferSize);
}
BENCHMARK(volumeOfTheLargestSound)->Unit(benchmark::kMicrosecond);

// The cut at the start positions (indexes 33,553 to 33,972) moves 31,563 bytes;
// the length is put back each time (the bytes moved need not be).
void cutOfTheLargestSound(benchmark::State& state) {
    SampleSlot slot = largestSound();
    for (auto _ : state) {
        slot.length = maxLength;
        applyCut(slot, 320, 324);
        benchmark::DoNotOptimize(slot.length);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(cutOfTheLargestSound)->Unit(benchmark::kMicrosecond);

// Volume's step: both horizontal markers hidden, moved, shown.
void volumeMarkerStep(benchmark::State& state) {
    makeMarkers();
    EditMarkers m;
    m.upper = 74, m.lower = 154;
    int16_t key = keyUp;
    for (auto _ : state) {
        flipHorizontalMarker(m.upper);
        flipHorizontalMarker(m.lower);
        moveLevelMarkers(m, key);
        if (m.upper == 38 || m.upper == 112) key = key == keyUp ? keyDown : keyUp;
        flipHorizontalMarker(m.upper);
        flipHorizontalMarker(m.lower);
        benchmark::DoNotOptimize(framebuffer());
    }
}
BENCHMARK(volumeMarkerStep)->Unit(benchmark::kNanosecond);

// Cut's step: both cursors hidden, moved, shown.
void cutMarkerStep(benchmark::State& state) {
    makeMarkers();
    EditMarkers m;
    m.leftCursor = 320, m.rightCursor = 324;
    int16_t key = keyRight;
    for (auto _ : state) {
        flipVerticalMarker(m.rightCursor);
        flipVerticalMarker(m.leftCursor);
        moveCutCursors(m, key);
        if (m.leftCursor == 8 || m.rightCursor == 632) key = key == keyRight ? keyLeft : keyRight;
        flipVerticalMarker(m.rightCursor);
        flipVerticalMarker(m.leftCursor);
        benchmark::DoNotOptimize(framebuffer());
    }
}
BENCHMARK(cutMarkerStep)->Unit(benchmark::kNanosecond);

} // namespace
