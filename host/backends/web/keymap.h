// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard of a DOS PC, made from the browser's keydown events.
//
// A press reaches the program as the BIOS would have delivered it, with the
// same bytes as the SDL window gives (host/backends/sdl/keymap.h): one byte for an
// ordinary key, or 0 and then the PC scan code for an extended key. The
// browser says in one event what SDL says in two: `code` is the physical key
// ("KeyA", "Numpad7", "ArrowLeft"), `key` what the user's layout, Shift,
// AltGr, Num Lock and dead keys made of it ("a", "Á", "Home", "Dead"). So a
// printable character comes from `key`, and Alt and Ctrl combinations fall
// back on the physical place where the layout has no Latin letter there.
//
// The page takes only the keys the program reads (a typed character, Enter,
// Esc, Tab, Backspace, the arrows, Home, End, Ctrl+Left, Ctrl+Right, Ctrl+Z,
// Ctrl+Y: one table in keymap.cpp) and cancels their default action (Tab
// moving the focus, Backspace going back, arrows scrolling). Every other key
// is the browser's: zoom, reload, find, print, Back. A lone Alt is cancelled
// too, though the program ignores it: Firefox would hand the next key to its
// menu bar.
//
// Pure: no browser is needed, and the tests make events by hand.
#pragma once
#include <cstdint>
#include <string_view>

struct WebKeyEvent {
    std::string_view code; // KeyboardEvent.code
    std::string_view key;  // KeyboardEvent.key, UTF-8
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool altGraph = false; // getModifierState("AltGraph")
};

struct WebKey {
    uint8_t count = 0; // 0 none, 1 an ordinary byte, 2 for 0 + scan code
    uint8_t bytes[2] = {};
    bool keepDefault = false;      // let the browser do what it does with the key
    bool toggleFullScreen = false; // Alt+Enter: the page's business, not the program's
};

WebKey mapWebKey(const WebKeyEvent& event); // what the page does with a keydown
WebKey pcKey(const WebKeyEvent& event);     // the bytes a PC gave for it, read or not

// The bits in which the page hands the modifiers over.
enum : int {
    webShift = 1,
    webCtrl = 2,
    webAlt = 4,
    webMeta = 8,
    webAltGraph = 16,
};
WebKeyEvent webKeyEvent(std::string_view code, std::string_view key, int modifierBits);
