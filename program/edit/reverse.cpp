// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/edit/commands.h"
#include "program/edit/reverse.h"
#include "program/model/undo.h"
#include "program/dos/graphics.h"
#include "program/screen/widgets.h"
#include <utility>

void reverseBytes(uint8_t* buffer, int32_t length) {
    // Up to and including length / 2: an even length swaps its middle byte
    // with itself.
    for (int32_t i = 0; i <= length / 2; ++i) std::swap(buffer[i], buffer[length - i]);
}

bool mirrorSound(SampleSlot& slot) {
    const int32_t length = slot.length;
    if (length > longestMirrorable) return false;
    // Reads from 0 up, writes from 2L down: they meet only at L.
    for (int32_t i = 0; i <= length; ++i) slot.buffer[2 * length - i] = slot.buffer[i];
    slot.length = 2 * length;
    return true;
}

namespace {

// The rectangle round the command's menu item and the prompt; both vanish as
// the main loop's copy goes back, whatever the answer.
bool confirmed(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    setColor(1);
    rectangle(left, top, right, bottom);
    const int16_t yes = askYesNo(Question::carryOut);
    putImage(0, 0, editor.screenCopy, copyPut);
    return yes != 0;
}

} // namespace

void runReverse() {
    SampleSlot& slot = currentSlotRecord();
    if (!slot.loaded) return;
    if (!confirmed(335, 166, 480, 178)) return; // round "5. Megfordítás"
    beginSlotChange(editor.currentSlot);
    reverseBytes(slot.buffer, slot.length);
    endSlotChange();
    slot.redraw = 1;
}

// Too long a sound is refused after the prompt, silently and unmarked.
void runMirror() {
    SampleSlot& slot = currentSlotRecord();
    if (!slot.loaded) return;
    if (!confirmed(485, 126, 620, 137)) return; // round "6. Tükrözés"
    beginSlotChange(editor.currentSlot);
    if (!mirrorSound(slot)) {
        cancelSlotChange(); // refused: no step
        return;
    }
    endSlotChange();
    slot.redraw = 1;
}
