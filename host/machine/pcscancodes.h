// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard's scan codes, as the BIOS gives them for the keys the
// program can meet: what the window's and the browser's key mappings turn
// their own key events into, so that both type exactly what a PC typed.
#pragma once
#include <cstdint>

// Alt+A ... Alt+Z: the scan code of each letter's key.
constexpr uint8_t altLetterCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, // N-Z
};

// F1-F12 plain, with Shift, with Ctrl, with Alt.
constexpr uint8_t functionKeyCodes[4][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

// The cursor block, columns Home, Up, PgUp, Left, Right, End, Down, PgDn,
// Ins, Del: plain (Shift changes nothing), with Ctrl, with Alt.
constexpr uint8_t navCodes[3][10] = {
    {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53},
    {0x77, 0x8D, 0x84, 0x73, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93},
    {0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3},
};

// A key as the BIOS hands it over: nothing (count 0), one byte, or 0 and a
// scan code.
struct PcKey {
    uint8_t count = 0;
    uint8_t bytes[2] = {};
};
constexpr PcKey pcByte(uint8_t b) { return {1, {b, 0}}; }
constexpr PcKey pcExtended(uint8_t scan) { return {2, {0, scan}}; }

// Alt with a key: `letter` ('a'..'z') and `digit` ('0'..'9') are what the key
// stands for on the user's layout (0 for none), `character` what it types.
constexpr PcKey altCombination(char letter, char digit, uint32_t character) {
    if (letter) return pcExtended(altLetterCodes[letter - 'a']);
    if (digit) return pcExtended(digit == '0' ? 0x81 : uint8_t(0x78 + (digit - '1')));
    if (character == '-') return pcExtended(0x82);
    if (character == '=') return pcExtended(0x83);
    return {};
}

// Ctrl with a key, the same way.
constexpr PcKey ctrlCombination(char letter, uint32_t character) {
    if (letter) return pcByte(uint8_t(letter - 'a' + 1));
    switch (character) {
    case '[': return pcByte(27);
    case '\\': return pcByte(28);
    case ']': return pcByte(29);
    case '6': return pcByte(30);
    case '-': return pcByte(31);
    case '2': return pcExtended(0x03); // the PC's NUL key
    default: return {};
    }
}
