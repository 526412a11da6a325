// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/play/record.h"
#include "program/dos/capture.h"
#include "program/dos/dostext.h"
#include "program/dos/language.h"
#include "program/dos/graphics.h"
#include "program/dos/keyboard.h"
#include "program/dos/timing.h"
#include "program/model/state.h"
#include "program/model/undo.h"
#include "program/screen/widgets.h"
#include <cstdio>

namespace {

// Twelve characters of `!`..`z`, as the File menu's field takes them, so Save
// offers it as it stands.
constexpr const char* recordingName = "felvetel.raw";

constexpr int16_t countX = 518; // the byte count, after "Felvétel . . ."
constexpr int16_t levelX = 562; // the level of the bytes just come, to the frame's edge at 586
constexpr int16_t levelWidth = 24;


void showCount(int32_t count) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(count));
    setColor(1);
    for (int row = 188; row <= 195; ++row) line(countX, row, levelX - 1, row);
    setColor(0);
    outTextXY(countX, 188, text);
    setColor(1);
}

// How far the bytes just come stray from the silence, as a bar: a sound
// that is too quiet or clips shows before it is kept.
void showLevel(const uint8_t* bytes, int32_t from, int32_t to) {
    int peak = 0;
    for (int32_t i = from; i < to; ++i) {
        const int away = bytes[i] >= 128 ? bytes[i] - 128 : 128 - bytes[i];
        if (away > peak) peak = away;
    }
    const int16_t reach = static_cast<int16_t>(levelX + peak * levelWidth / 128);
    setColor(1);
    for (int row = 189; row <= 194; ++row) line(levelX, row, levelX + levelWidth, row);
    setColor(0);
    for (int row = 189; row <= 194; ++row) line(levelX, row, reach, row);
    setColor(1);
}

// No device, or it was refused: said until a key, and the slot stays as it was.
void showNoInput() {
    showStatusBar(shown(dos("Nincs hangbemenet !"))); // text: status line, Ctrl+R without a capture device (room 25)
    readRawKey();
}

} // namespace

void recordSound() {
    SampleSlot& slot = currentSlotRecord();
    if (!startCapture(editor.tuning)) {
        showNoInput();
        return;
    }
    beginSlotChange(editor.currentSlot);
    showStatusBar(shown(dos("Felvétel . . ."))); // text: status line, while Ctrl+R records (room 16)
    showCount(0);

    int32_t shown = 0;
    bool failed = false;
    for (;;) {
        const int32_t count = takeCapture(slot.buffer, slotBufferSize);
        if (count < 0) {
            failed = true;
            break;
        }
        if (count > shown) {
            showLevel(slot.buffer, shown, count);
            showCount(shown = count);
        }
        if (count >= slotBufferSize) break; // the slot's limit
        if (keyWaiting()) {
            readKey(); // any key stops it, and is used up
            break;
        }
        waitMicroseconds(capturePollMicroseconds);
    }
    const int32_t count = stopCapture(slot.buffer, slotBufferSize);
    if (count <= 0) {
        cancelSlotChange();
        if (failed) showNoInput();
        return;
    }
    slot.length = count - 1;
    slot.loaded = 1;
    slot.name = recordingName;
    endSlotChange();
    slot.redraw = 1;
}
