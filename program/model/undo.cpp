// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/model/undo.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "program/model/state.h"

namespace {

// One change to one slot, holding the slot's state on the other side of it:
// the state before the change while the step can be undone, after it while it
// can be redone.
struct SlotStep {
    uint8_t slotNumber = 0; // 1..3
    int32_t length = 0;
    uint8_t loaded = 0;
    std::string name;           // a Save since the step may have renamed the slot: kept always
    int32_t first = 0;          // index in the buffer of bytes[0]
    std::vector<uint8_t> bytes; // the other state's bytes from `first` on, where the two differ
};

size_t heldBy(const SlotStep& step) { return sizeof step + step.bytes.capacity() + step.name.capacity(); }

struct UndoHistory {
    std::deque<SlotStep> steps; // the oldest first
    size_t done = 0;            // steps[0, done) can be undone, steps[done, end) redone
    size_t bytes = 0;           // heldBy of every step
    size_t dropped = 0;

    // The slot as beginSlotChange found it; pendingSlot 0 when no change is
    // under way.
    uint8_t pendingSlot = 0;
    int32_t pendingLength = 0;
    uint8_t pendingLoaded = 0;
    std::string pendingName;
    uint8_t pendingBytes[slotBufferSize] = {};

    uint8_t exchangeBytes[slotBufferSize] = {}; // a step's bytes on their way into the slot
};

UndoHistory history;

// Where the two buffers first differ from `from` on, or `to`; whole runs of
// equal bytes are skipped a block at a time.
int32_t firstDifference(const uint8_t* a, const uint8_t* b, int32_t from, int32_t to) {
    constexpr int32_t block = 256;
    while (to - from >= block && std::memcmp(a + from, b + from, block) == 0) from += block;
    while (from < to && a[from] == b[from]) ++from;
    return from;
}

// One past where the two buffers last differ before `to`, or `from`.
int32_t endOfDifference(const uint8_t* a, const uint8_t* b, int32_t from, int32_t to) {
    constexpr int32_t block = 256;
    while (to - from >= block && std::memcmp(a + to - block, b + to - block, block) == 0) to -= block;
    while (to > from && a[to - 1] == b[to - 1]) --to;
    return to;
}

void dropStepsFrom(size_t index) {
    for (size_t i = index; i < history.steps.size(); ++i) history.bytes -= heldBy(history.steps[i]);
    history.steps.erase(history.steps.begin() + static_cast<std::ptrdiff_t>(index), history.steps.end());
}

// Undo and redo alike: the slot and the step trade states.
uint8_t exchange(SlotStep& step) {
    SampleSlot& slot = editor.slots[step.slotNumber - 1];
    if (!slot.buffer) return 0;
    history.bytes -= heldBy(step);
    // Three block copies are several times faster than a swap byte by byte.
    uint8_t* const place = slot.buffer + step.first;
    const size_t count = step.bytes.size();
    if (count > 0) {
        std::memcpy(history.exchangeBytes, step.bytes.data(), count);
        std::memcpy(step.bytes.data(), place, count);
        std::memcpy(place, history.exchangeBytes, count);
    }
    std::swap(step.length, slot.length);
    std::swap(step.loaded, slot.loaded);
    std::swap(step.name, slot.name);
    history.bytes += heldBy(step);
    slot.redraw = 1;
    return step.slotNumber;
}

} // namespace

void beginSlotChange(uint8_t slotNumber) {
    history.pendingSlot = 0;
    if (slotNumber < 1 || slotNumber > 3) return;
    const SampleSlot& slot = editor.slots[slotNumber - 1];
    if (!slot.buffer) return;
    std::memcpy(history.pendingBytes, slot.buffer, slotBufferSize);
    history.pendingLength = slot.length;
    history.pendingLoaded = slot.loaded;
    history.pendingName = slot.name;
    history.pendingSlot = slotNumber;
}

void cancelSlotChange() { history.pendingSlot = 0; }

void endSlotChange() {
    if (history.pendingSlot == 0) return;
    const SampleSlot& slot = editor.slots[history.pendingSlot - 1];
    const uint8_t* before = history.pendingBytes;
    // The whole buffer is compared, so a step never rests on what lies past
    // either length.
    const int32_t first = firstDifference(before, slot.buffer, 0, slotBufferSize);
    const int32_t end = endOfDifference(before, slot.buffer, first, slotBufferSize);

    SlotStep step;
    step.slotNumber = history.pendingSlot;
    step.length = history.pendingLength;
    step.loaded = history.pendingLoaded;
    step.name = history.pendingName;
    step.first = first < end ? first : 0;
    step.bytes.assign(before + first, before + end);
    history.pendingSlot = 0;

    dropStepsFrom(history.done);
    history.bytes += heldBy(step);
    history.steps.push_back(std::move(step));
    while (history.bytes > undoHistoryBound && history.steps.size() > 1) {
        history.bytes -= heldBy(history.steps.front());
        history.steps.pop_front();
        ++history.dropped;
    }
    history.done = history.steps.size();
}

uint8_t undoSlotChange() {
    if (history.done == 0) return 0;
    const uint8_t slotNumber = exchange(history.steps[history.done - 1]);
    if (slotNumber) --history.done;
    return slotNumber;
}

uint8_t redoSlotChange() {
    if (history.done == history.steps.size()) return 0;
    const uint8_t slotNumber = exchange(history.steps[history.done]);
    if (slotNumber) ++history.done;
    return slotNumber;
}

void clearUndoHistory() {
    history.steps.clear();
    history.steps.shrink_to_fit();
    history.done = 0;
    history.bytes = 0;
    history.dropped = 0;
    history.pendingSlot = 0;
}

UndoHistoryUse undoHistoryUse() {
    UndoHistoryUse use;
    use.undoable = history.done;
    use.redoable = history.steps.size() - history.done;
    use.bytes = history.bytes;
    use.dropped = history.dropped;
    return use;
}
