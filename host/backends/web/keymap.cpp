// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/web/keymap.h"
#include "host/machine/pcscancodes.h"
#include "program/dos/dostext.h"
#include <string>

namespace {

// ---- The cursor block ---------------------------------------------------------

// The browser's names of its keys, in the order of navCodes' columns
// (pcscancodes.h).
constexpr std::string_view navNames[10] = {"Home", "ArrowUp",   "PageUp",   "ArrowLeft", "ArrowRight",
                                           "End",  "ArrowDown", "PageDown", "Insert",    "Delete"};

int navColumn(std::string_view key) {
    for (int k = 0; k < 10; ++k)
        if (key == navNames[k]) return k;
    return -1;
}

// ---- Results -------------------------------------------------------------------

WebKey byte(uint8_t b) { return {1, {b, 0}, false, false}; }
WebKey extended(uint8_t scan) { return {2, {0, scan}, false, false}; }
WebKey swallowed() { return {}; }                      // nothing for the program, nor for the page
WebKey passedOn() { return {0, {0, 0}, true, false}; } // nothing for the program; the browser's
WebKey fullScreen() { return {0, {0, 0}, false, true}; }

WebKey keepingDefault(WebKey k) {
    k.keepDefault = true;
    return k;
}

// ---- The key's character ------------------------------------------------------

// The code point when `key` is one character (a named key such as "Enter" is
// several); 0 otherwise.
uint32_t singleCharacter(std::string_view key) {
    if (key.empty()) return 0;
    auto b = static_cast<unsigned char>(key[0]);
    size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (length == 0 || key.size() != length) return 0;
    uint32_t cp = length == 1 ? b : length == 2 ? b & 0x1Fu : length == 3 ? b & 0x0Fu : b & 0x07u;
    for (size_t k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(key[k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return cp;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The letter a key stands for: the layout's letter, or, on layouts without
// Latin letters, the letter printed at that place on a US keyboard.
char letterOf(uint32_t character, std::string_view code) {
    if (character >= 'a' && character <= 'z') return char(character);
    if (character >= 'A' && character <= 'Z') return char(character + 32);
    if (character >= 0x80 && code.size() == 4 && startsWith(code, "Key") && code[3] >= 'A' && code[3] <= 'Z')
        return char(code[3] + 32);
    return 0;
}

// The digit of a key of the top row: the layout's digit, or the place of the
// key where the top row types something else (AZERTY, Shift, Hungarian ö).
char digitOf(uint32_t character, std::string_view code) {
    if (character >= '0' && character <= '9') return char(character);
    if (code.size() == 6 && startsWith(code, "Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
    return 0;
}

WebKey fromPc(PcKey k) { return k.count ? WebKey{k.count, {k.bytes[0], k.bytes[1]}, false, false} : swallowed(); }

WebKey altKey(uint32_t character, std::string_view code) {
    return fromPc(altCombination(letterOf(character, code), digitOf(character, code), character));
}

WebKey ctrlKey(uint32_t character, std::string_view code) {
    return fromPc(ctrlCombination(letterOf(character, code), character));
}

int functionKeyNumber(std::string_view code) {
    if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return 0;
    int n = 0;
    for (char c : code.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 ? n : 0;
}

// ---- The keys the program reads ------------------------------------------------

// What each part of the program compares keys with (the main loop, the edit
// views, the File menu and its fields, the prompts, the title): a typed
// character, and these. Every other key is left to the browser, its zoom,
// reload, find and Back among them; the program never sees it.
enum class Held : uint8_t { nothing, ctrl };
struct ProgramKey {
    std::string_view key; // KeyboardEvent.key; a letter in lower case
    Held held;
    bool shiftToo; // also with Shift, which changes nothing on the PC
};
// clang-format off
constexpr ProgramKey programKeys[] = {
    {"Enter",      Held::nothing, true},  {"Enter",      Held::ctrl, true},
    {"Escape",     Held::nothing, true},  {"Tab",        Held::nothing, false},
    {"Backspace",  Held::nothing, true},
    {"ArrowUp",    Held::nothing, true},  {"ArrowDown",  Held::nothing, true},
    {"ArrowLeft",  Held::nothing, true},  {"ArrowRight", Held::nothing, true},
    {"Home",       Held::nothing, true},  {"End",        Held::nothing, true},
    {"ArrowLeft",  Held::ctrl,    true},  {"ArrowRight", Held::ctrl,    true},
    {"z",          Held::ctrl,    false}, {"y",          Held::ctrl,    false}, // undo, redo
    {"r",          Held::ctrl,    false},                                        // record
};
// clang-format on

bool programReads(std::string_view key, char letter, bool withCtrl, bool withAlt, bool shift) {
    if (withAlt) return false;
    for (const ProgramKey& k : programKeys) {
        if ((k.held == Held::ctrl) != withCtrl || (shift && !k.shiftToo)) continue;
        if (k.key == key || (letter && k.key.size() == 1 && k.key[0] == letter)) return true;
    }
    return false;
}

} // namespace

WebKey mapWebKey(const WebKeyEvent& e) {
    if (e.key == "Alt" && !e.ctrl && !e.meta) return swallowed(); // see keymap.h
    WebKey k = pcKey(e);
    if (k.toggleFullScreen) return k;
    if (k.count == 0) return passedOn();
    bool altGr = e.altGraph || (e.ctrl && e.alt);
    bool withCtrl = e.ctrl && !altGr, withAlt = e.alt && !altGr;
    uint32_t character = singleCharacter(e.key);
    bool typed = character >= 0x20 && character != 0x7F && !withCtrl && !withAlt;
    if (typed || programReads(e.key, letterOf(character, e.code), withCtrl, withAlt, e.shift)) return k;
    return passedOn();
}

WebKey pcKey(const WebKeyEvent& e) {
    // AltGr: reported as its own modifier, or as Ctrl+Alt (Windows does that).
    bool altGr = e.altGraph || (e.ctrl && e.alt);
    bool withAlt = e.alt && !altGr;
    bool withCtrl = e.ctrl && !altGr;
    std::string_view key = e.key;
    uint32_t character = singleCharacter(key);
    bool keypad = startsWith(e.code, "Numpad");

    // The system's own combinations.
    if (e.meta) return passedOn();

    if (key == "Enter") {
        if (withAlt) return fullScreen();
        return byte(withCtrl ? 10 : 13);
    }
    if (key == "Escape") return byte(27);
    if (key == "Tab") {
        // Ctrl+Tab and Alt+Tab switch tabs and windows; the PC gave nothing.
        if (withCtrl || withAlt) return passedOn();
        return e.shift ? extended(0x0F) : byte(9);
    }
    if (key == "Backspace") {
        if (withAlt) return swallowed();
        return byte(withCtrl ? 127 : 8);
    }
    if (character == ' ' && (withCtrl || withAlt)) return byte(' ');

    if (int f = functionKeyNumber(e.code)) {
        int row = withAlt ? 3 : withCtrl ? 2 : e.shift ? 1 : 0;
        WebKey k = extended(functionKeyCodes[row][f - 1]);
        // F11 (full screen) and F12 (the developer tools) stay the browser's
        // too: the PC's DOS read never returned them anyway.
        return f >= 11 ? keepingDefault(k) : k;
    }

    if (int nav = navColumn(key); nav >= 0) {
        // The browser has applied Num Lock and Shift to the keypad already.
        if (keypad) {
            if (withAlt) return swallowed(); // Alt+keypad codes are not supported
            return extended(navCodes[withCtrl ? 1 : 0][nav]);
        }
        return extended(navCodes[withAlt ? 2 : withCtrl ? 1 : 0][nav]);
    }
    if (keypad && key == "Clear") return swallowed(); // keypad 5 without Num Lock
    if (keypad && character >= '0' && character <= '9' && (withCtrl || withAlt)) return swallowed();

    if (character != 0 && character >= 0x20 && character != 0x7F) {
        if (withAlt) return altKey(character, e.code);
        if (withCtrl) {
            // Ctrl+Shift+letter: the program gets its control code as in the
            // window, and the browser keeps its tools (Ctrl+Shift+I, J, C).
            WebKey k = ctrlKey(character, e.code);
            return e.shift && letterOf(character, e.code) ? keepingDefault(k) : k;
        }
        if (uint8_t b = codePageByte(character)) return byte(b);
        return swallowed(); // a character the code page lacks
    }

    // Modifiers on their own, dead keys (their character comes with the next
    // press), input methods, and keys a PC did not have.
    return passedOn();
}

WebKeyEvent webKeyEvent(std::string_view code, std::string_view key, int modifierBits) {
    WebKeyEvent e;
    e.code = code;
    e.key = key;
    e.shift = modifierBits & webShift;
    e.ctrl = modifierBits & webCtrl;
    e.alt = modifierBits & webAlt;
    e.meta = modifierBits & webMeta;
    e.altGraph = modifierBits & webAltGraph;
    return e;
}
