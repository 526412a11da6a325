// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/core/mainloop.h"
#include "program/core/settings.h"
#include "program/edit/commands.h"
#include "program/files/filemenu.h"
#include "program/intro/title.h"
#include "program/model/state.h"
#include "program/model/undo.h"
#include "program/dos/graphics.h"
#include "program/dos/keyboard.h"
#include "program/dos/language.h"
#include "program/dos/memory.h"
#include "program/play/playback.h"
#include "program/play/record.h"
#include "program/screen/waveform.h"
#include "program/screen/widgets.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// ---- The tuning slider ---------------------------------------------------------

constexpr int16_t knobRow = 114;

void moveKnob(int16_t columns, int16_t tuningChange) {
    putImage(editor.knobX, knobRow, editor.knobImage, xorPut);
    editor.knobX = static_cast<int16_t>(editor.knobX + columns);
    editor.tuning = static_cast<int16_t>(editor.tuning + tuningChange);
    putImage(editor.knobX, knobRow, editor.knobImage, xorPut);
}

// The title bar's word for the fast-drawing state, written over its start.
constexpr auto fastDrawOn = dos("be");  // text: title bar, the fast-drawing state, on (room 12)
constexpr auto fastDrawOff = dos("ki"); // text: title bar, the fast-drawing state, off (room 12)

// ---- A pass --------------------------------------------------------------------

// The screen as it was when the last command key was read, with the title-bar
// word and the current slot's heading written afresh.
void restoreScreen() {
    putImage(0, 0, editor.screenCopy, copyPut);
    const char* on = shown(fastDrawOn);
    const char* off = shown(fastDrawOff);
    const auto cells = static_cast<int16_t>(std::max(std::strlen(on), std::strlen(off)));
    clearRect(524, 4, static_cast<int16_t>(523 + 8 * cells), 12);
    outTextXY(524, 4, editor.fastDraw ? on : off);

    const SlotPlace& place = currentSlotPlace();
    const SampleSlot& slot = currentSlotRecord();
    clearRect(static_cast<int16_t>(place.x + 85), static_cast<int16_t>(place.y - 9),
              static_cast<int16_t>(place.x + 270), static_cast<int16_t>(place.y - 2));
    outTextXY(place.x + headingNameOffset, place.y - 9, headingName(slot.name).c_str());
    std::snprintf(editor.lengthText, sizeof editor.lengthText, "%d", static_cast<int>(slot.length));
    outTextXY(place.x + headingLengthOffset, place.y - 9, editor.lengthText);
}

void redrawMarkedSlots() {
    for (uint8_t s = 1; s <= 3; ++s) {
        SampleSlot& slot = editor.slots[s - 1];
        if (slot.redraw && slot.loaded) drawSlotPanel(s);
        slot.redraw = 0;
    }
}

void readCommandKey() {
    editor.lastKey = readKey();
    while (editor.lastKey == keyLeft || editor.lastKey == keyRight) {
        sliderStep(editor.lastKey);
        editor.lastKey = readKey();
    }
}

void saveScreen() { getImage(0, 0, 639, 199, editor.screenCopy); }

// The keys "2" to "9" do nothing on a slot that has never held a sound;
// Ctrl+R, like Load, fills any slot.
void dispatchCommand() {
    int16_t key = editor.lastKey;
    if (key == '1') runFileMenu();
    if (key == keyRecord) recordSound();
    if (!currentSlotRecord().loaded) return;
    if (key == '2') runVolume();
    if (key == '3') runMix();
    if (key == '4') runCut();
    if (key == '5') runReverse();
    if (key == '6') runMirror();
    if (key == '7') runFade();
    if (key == '8') runEcho();
    if (key == '9') playSound();
}

// ---- Undo and redo -------------------------------------------------------------

// Ctrl+Z and Ctrl+Y. The slot taken back or changed again is marked for the
// pass, which draws only loaded slots: one taken back to before its first
// sound is drawn empty here, panel and heading as start-up leaves them, into
// the copy the pass puts back.
void showSlotChange(uint8_t slotNumber) {
    if (slotNumber == 0 || editor.slots[slotNumber - 1].loaded) return;
    const SlotPlace& place = slotPlaces[slotNumber - 1];
    clearRect(place.x, place.y, place.right, place.bottom);
    clearRect(static_cast<int16_t>(place.x + 85), static_cast<int16_t>(place.y - 9),
              static_cast<int16_t>(place.x + 270), static_cast<int16_t>(place.y - 2));
    writeSlotLabel(slotNumber);
    saveScreen();
}

void runUndo() { showSlotChange(undoSlotChange()); }
void runRedo() { showSlotChange(redoSlotChange()); }

void exitPath() {
    clearUndoHistory();
    releaseBlock(editor.screenCopy);
    editor.screenCopy = nullptr;
    for (SampleSlot& slot : editor.slots) {
        releaseBlock(slot.buffer);
        slot.buffer = nullptr;
    }
    showFarewell();
    writeSettings();
}

} // namespace

void sliderStep(int16_t key) {
    if (key == keyLeft) {
        if (editor.tuning >= 2) moveKnob(-1, -2);
    } else {
        if (editor.tuning <= 254) moveKnob(1, 2);
    }
    std::snprintf(editor.tuningText, sizeof editor.tuningText, "%d", editor.tuning);
    setColor(0);
    for (int row = 114; row <= 121; ++row) line(591, row, 615, row);
    setColor(1);
    outTextXY(591, 114, editor.tuningText);
}

void runMainLoop() {
    for (;;) {
        // Selection-marker step: at the start and after every Tab.
        drawSlotMarkers(editor.currentSlot);
        saveScreen();
        if (editor.lastKey == '0') break;

        for (;;) {
            if (editor.lastKey != keyTab) restoreScreen();
            redrawMarkedSlots();
            readCommandKey();
            saveScreen();

            if (editor.lastKey == '0' && askYesNo(Question::quit) == 0) editor.lastKey = ' ';
            if (editor.lastKey == keyEnter) {
                editor.fastDraw = static_cast<uint8_t>(1 - editor.fastDraw);
                currentSlotRecord().redraw = 1;
            }
            dispatchCommand();
            if (editor.lastKey == keyUndo) runUndo();
            if (editor.lastKey == keyRedo) runRedo();
            if (editor.lastKey == keyTab) {
                editor.currentSlot = static_cast<uint8_t>(editor.currentSlot % 3 + 1);
                break;
            }
            if (editor.lastKey == '0') {
                exitPath();
                return;
            }
        }
    }
    exitPath();
}
