// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/files/fieldeditor.h"

#include "program/model/state.h"
#include "program/dos/graphics.h"
#include "program/dos/keyboard.h"

char fieldCharacter(int rawKey, uint8_t acceptRule) {
    // A raw code of 200 becomes -56 here and so fails every range test below.
    auto key = static_cast<int8_t>(rawKey);
    if (acceptRule == hexDigitKeys) {
        if (key >= '0' && key <= '9') return static_cast<char>(key);
        if (key >= 'A' && key <= 'F') return static_cast<char>(key);
        if (key >= 'a' && key <= 'f') return static_cast<char>(key - 'a' + 'A');
        return 0;
    }
    // A space, code 32, falls just short of the range, so no field accepts one.
    return (key >= 33 && key <= 122) ? static_cast<char>(key) : 0;
}

// Draws in the current colour, so the caller must have set it.
static void drawCursorMark(int16_t column) { outTextXY(column, 187, "<"); }

void editField(std::string& text, int16_t maxChars, uint8_t acceptRule, const char* prompt, int16_t promptX,
               int16_t textX, int16_t areaRight) {
    setColor(1);
    // Fills the bar in colour 1, covering whatever the status line showed before.
    for (int row = 185; row <= 196; ++row) line(366, row, 590, row);
    // Taken before the frame is drawn, so it holds only the bar: in the fields
    // that reach column 588 each redraw wipes the frame's right edge.
    if (editor.fieldAreaImage) getImage(textX, 187, areaRight, 195, editor.fieldAreaImage);

    // Colour 0 is still set on return; the File menu's commands go back to 1 themselves.
    setColor(0);
    rectangle(368, 186, 588, 196);
    outTextXY(promptX, 187, prompt);
    outTextXY(textX, 187, text.c_str());
    drawCursorMark(static_cast<int16_t>(textX + 8 * static_cast<int>(text.size())));

    // Switched off again at Enter, the loop's only way out.
    textEntry(true);
    for (;;) {
        int key = readRawKey();
        if (key == keyEnter) {
            textEntry(false);
            return;
        }
        auto n = static_cast<int>(text.size());
        char typed = fieldCharacter(key, acceptRule);
        // `n` is still the length before this key; in a full field the character is dropped.
        if (n < maxChars && typed) text.push_back(typed);
        if (key == keyBackspace && n > 0) text.pop_back();
        n = static_cast<int>(text.size());
        // Wipes the old text and mark first, or a shortened text would leave its last character
        // showing.
        if (editor.fieldAreaImage) putImage(textX, 187, editor.fieldAreaImage, copyPut);
        outTextXY(textX, 187, text.c_str());
        // One cell further right than when the field opened, as it always was.
        drawCursorMark(static_cast<int16_t>(textX + 8 + 8 * n));
    }
}

// "378" goes 3, 3 * 16 + 7 = 55, 55 * 16 + 8 = 888, which is 0x378. Empty text gives 0.
uint16_t parseHex(const std::string& digits) {
    uint16_t value = 0;
    for (char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        // A character that is no hex digit still shifts the value, counting as 0.
        value = static_cast<uint16_t>(value * 16u + digit);
    }
    return value;
}
