// SPDX-License-Identifier: GPL-2.0-or-later
// The editing commands on any sound, of any length, at any marker positions a
// user can reach with the keys: no byte outside the slot's buffer is read or
// written (the buffer is exactly a slot's size, under the address sanitizer)
// and the length stays within 0..65,534.
//
// Input: one byte choosing the command (the edit views in their rows' order,
// each ended by Enter and, where its row lets it, by Ctrl+Enter; then Reverse,
// Mirror, Mix into the sound and into the other slot, and Echo followed by Cut),
// two bytes of length, a run of key bytes (ended by 0xFF) moving the markers
// from their start positions, then the sound's bytes (repeated to fill the
// length).
#include "program/edit/editview.h"
#include "program/edit/mix.h"
#include "program/edit/operations.h"
#include "program/edit/reverse.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The keys the edit views know, and a few they ignore.
constexpr int16_t keyChoices[] = {keyUp,  keyDown,     keyLeft,      keyRight, keyHome,
                                  keyEnd, keyCtrlLeft, keyCtrlRight, ' ',      'x'};

// The commands past the edit views work on the bytes alone, at Echo's markers
// (its row has every marker but Cut's).
enum class ByteCommand : uint8_t { none, reverse, mirror, mixIntoSound, mixIntoOther, echoThenCut };

struct Choice {
    EditCommand view;
    int16_t endKey = keyEnter;
    ByteCommand bytes = ByteCommand::none;
};

// From the rows, so that a new edit view is fuzzed once it has its row.
std::vector<Choice> makeChoices() {
    std::vector<Choice> choices;
    for (uint8_t c = 0; c < static_cast<uint8_t>(EditCommand::count); ++c) {
        const EditCommandRow& row = editCommandRow(static_cast<EditCommand>(c));
        choices.push_back({row.command});
        if (row.ctrlEnterEnds) choices.push_back({row.command, keyCtrlEnter});
    }
    for (ByteCommand bytes : {ByteCommand::reverse, ByteCommand::mirror, ByteCommand::mixIntoSound,
                              ByteCommand::mixIntoOther, ByteCommand::echoThenCut})
        choices.push_back({EditCommand::echo, keyEnter, bytes});
    return choices;
}
const std::vector<Choice> choices = makeChoices();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Choice& choice = choices[data[0] % choices.size()];
    const int32_t length = int32_t(data[1] | (data[2] << 8)) % (maxLength + 1);
    size_t at = 3;

    const EditCommandRow& row = editCommandRow(choice.view);
    EditMarkers m = row.start;
    for (; at < size && data[at] != 0xFF; ++at)
        moveEditMarkers(row, m, keyChoices[data[at] % (sizeof keyChoices / sizeof keyChoices[0])]);
    ++at;

    SampleSlot slot;
    slot.buffer = static_cast<uint8_t*>(std::malloc(slotBufferSize));
    std::memset(slot.buffer, silenceByte, slotBufferSize);
    if (at < size)
        for (int32_t i = 0; i <= length; ++i) slot.buffer[i] = data[at + size_t(i) % (size - at)];
    slot.length = length;
    slot.loaded = 1;

    // Mix's other slot: the same bytes, a length from the cursor.
    SampleSlot other;
    other.buffer = static_cast<uint8_t*>(std::malloc(slotBufferSize));
    std::memcpy(other.buffer, slot.buffer, slotBufferSize);
    other.length = columnToIndex(m.cursorX, length) % (maxLength + 1);

    switch (choice.bytes) {
    case ByteCommand::none: applyEditCommand(choice.view, slot, m, choice.endKey); break;
    case ByteCommand::reverse: reverseBytes(slot.buffer, slot.length); break;
    case ByteCommand::mirror: mirrorSound(slot); break;
    case ByteCommand::mixIntoSound: mixSounds(slot, other, slot); break;
    case ByteCommand::mixIntoOther: mixSounds(other, slot, other); break;
    case ByteCommand::echoThenCut:
        applyEditCommand(EditCommand::echo, slot, m, keyEnter);
        applyCut(slot, m.cursorX, 632);
        break;
    }
    if (other.length < 0 || other.length > maxLength) __builtin_trap();
    if (slot.length < 0 || slot.length > maxLength) __builtin_trap();
    std::free(slot.buffer);
    std::free(other.buffer);
    return 0;
}
