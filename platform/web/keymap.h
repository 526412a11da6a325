// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard of a DOS PC, made from the browser's keydown events.
//
// A press reaches the program as the BIOS would have delivered it, with the
// same bytes as the SDL window gives (platform/sdl/keymap.h): one byte for an
// ordinary key, or 0 and then the PC scan code for an extended key. The
// browser says in one event what SDL says in two: `code` is the physical key
// ("KeyA", "Numpad7", "ArrowLeft"), `key` what the user's layout, Shift,
// AltGr, Num Lock and dead keys made of it ("a", "Á", "Home", "Dead"). So a
// printable character comes from `key`, and Alt and Ctrl combinations fall
// back on the physical place where the layout has no Latin letter there.
//
// The page must not keep the program's keys for itself: every key that gives
// the program bytes has its default action cancelled (Tab moving the focus,
// Backspace or Alt+Left going back, F5 reloading, arrows scrolling), except
// the few the browser keeps (see keepDefault).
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

WebKey mapWebKey(const WebKeyEvent& event);

// The bits in which the page hands the modifiers over.
enum : int {
    webShift = 1,
    webCtrl = 2,
    webAlt = 4,
    webMeta = 8,
    webAltGraph = 16,
};
WebKeyEvent webKeyEvent(std::string_view code, std::string_view key, int modifierBits);
