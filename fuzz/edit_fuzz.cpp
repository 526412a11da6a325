// SPDX-License-Identifier: GPL-2.0-or-later
// The editing commands on any sound, of any length, at any marker positions a
// user can reach with the keys: no byte outside the slot's buffer is read or
// written (the buffer is exactly a slot's size, under the address sanitizer)
// and the length stays within 0..65,534.
//
// Input: one byte choosing the command, two bytes of length, a run of key
// bytes (ended by 0xFF) moving the markers from their start positions, then
// the sound's bytes (repeated to fill the length).
#include "edit/editview.h"
#include "edit/mix.h"
#include "edit/operations.h"
#include "edit/reverse.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The keys the edit views know, and a few they ignore.
constexpr int16_t keyChoices[] = {keyUp,  keyDown,     keyLeft,      keyRight, keyHome,
                                  keyEnd, keyCtrlLeft, keyCtrlRight, ' ',      'x'};

// The edit view whose start markers each choice of command begins from; the
// byte commands past 4 use the cursor's (Echo's row has every marker but Cut's).
constexpr EditCommand viewOf[] = {EditCommand::cut,  EditCommand::volume, EditCommand::fade, EditCommand::fade,
                                  EditCommand::echo, EditCommand::echo,   EditCommand::echo, EditCommand::echo,
                                  EditCommand::echo, EditCommand::echo};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t command = data[0] % 10;
    const int32_t length = int32_t(data[1] | (data[2] << 8)) % (maxLength + 1);
    size_t at = 3;

    EditMarkers m = editCommandRow(viewOf[command]).start;
    for (; at < size && data[at] != 0xFF; ++at) {
        const int16_t key = keyChoices[data[at] % (sizeof keyChoices / sizeof keyChoices[0])];
        if (command == 0) moveCutCursors(m, key);
        else {
            moveLevelMarkers(m, key);
            movePositionCursor(m, key);
        }
    }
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

    switch (command) {
    case 0: applyCut(slot, m.leftCursor, m.rightCursor); break;
    case 1: applyVolume(slot, m.upper, m.lower); break;
    case 2: applyFadeOut(slot, m.cursorX); break;
    case 3: applyFadeIn(slot, m.cursorX); break;
    case 4: applyEcho(slot, m.upper, m.lower, m.cursorX); break;
    case 5: reverseBytes(slot.buffer, slot.length); break;
    case 6: mirrorSound(slot); break;
    case 7: mixSounds(slot, other, slot); break;
    case 8: mixSounds(other, slot, other); break;
    default:
        applyEcho(slot, m.upper, m.lower, m.cursorX);
        applyCut(slot, m.cursorX, 632);
        break;
    }
    if (other.length < 0 || other.length > maxLength) __builtin_trap();
    if (slot.length < 0 || slot.length > maxLength) __builtin_trap();
    std::free(slot.buffer);
    std::free(other.buffer);
    return 0;
}
