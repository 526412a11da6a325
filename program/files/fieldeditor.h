// SPDX-License-Identifier: GPL-2.0-or-later
// The one-line field editor of the File menu, in the status line. It reads raw
// keys, so an extended key arrives as 0 and then its scan code, and the scan
// code types itself when it is an accepted character (Left types "K").
// There is no way to cancel: Enter ends the field with whatever it shows.
#pragma once
#include <cstdint>
#include <string>

// Which keys a field takes.
enum : uint8_t {
    printableKeys = 0, // codes 33 ("!") to 122 ("z")
    hexDigitKeys = 1,  // 0-9, A-F, a-f, stored in upper case
};

// Does the field take this raw key? Returns the character to append, or 0.
// Keys are compared as signed bytes, so nothing above 127 is ever taken.
char fieldCharacter(int rawKey, uint8_t acceptRule);

// Edits `text` in place until Enter. At most `maxChars` characters can be
// typed (a longer text only shrinks); the area from (textX,187) to
// (areaRight,195) is kept in editor.fieldAreaImage.
void editField(std::string& text, int16_t maxChars, uint8_t acceptRule, const char* prompt, int16_t promptX,
               int16_t textX, int16_t areaRight);

// The Output port field's text read as hexadecimal, first character most
// significant, kept to 16 bits.
uint16_t parseHex(const std::string& digits);
