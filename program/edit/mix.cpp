// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/edit/commands.h"
#include "program/edit/mix.h"
#include "program/model/undo.h"
#include "program/dos/graphics.h"
#include "program/screen/waveform.h"
#include "program/screen/widgets.h"
#include <algorithm>

void mixSounds(const SampleSlot& first, const SampleSlot& second, SampleSlot& result) {
    const bool firstLonger = first.length >= second.length; // a tie counts slot 2 the shorter
    const SampleSlot& longer = firstLonger ? first : second;
    const int32_t shorterLength = firstLonger ? second.length : first.length;
    const int32_t mixLength = longer.length;
    // The sum inverted about the centre (127 - a - b, not a + b - 127), and the
    // shorter sound's own last byte left out: both as they always were (see
    // docs/FAITHFUL.md).
    for (int32_t i = 0; i <= mixLength; ++i) {
        if (i < shorterLength)
            result.buffer[i] = static_cast<uint8_t>(127 - static_cast<uint8_t>(first.buffer[i] + second.buffer[i]));
        else result.buffer[i] = longer.buffer[i];
    }
    result.length = mixLength;
    // Nothing of slot 3's earlier sound is left past the end.
    std::fill(result.buffer + mixLength + 1, result.buffer + slotBufferSize, silenceByte);
    result.loaded = 1;
    result.name = "mix";
}

// Slots 1 and 2 need not hold sounds: only the current slot's flag is tested.
void runMix() {
    if (!currentSlotRecord().loaded) return;
    setColor(1);
    rectangle(335, 146, 480, 157); // round "3. Összemásolás"
    const int16_t yes = askYesNo(Question::carryOut);
    putImage(0, 0, editor.screenCopy, copyPut);
    if (!yes) return;

    SampleSlot& mix = editor.slots[2];
    beginSlotChange(3);
    mixSounds(editor.slots[0], editor.slots[1], mix);
    endSlotChange();
    drawSlotPanel(3);
    // Slot 3 need not be current, so no redraw flag would bring it back: the
    // new panel goes into the copy the main loop puts back.
    getImage(0, 0, 639, 199, editor.screenCopy);
}
