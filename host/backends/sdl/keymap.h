// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard of a DOS PC, made from SDL's key and text events.
//
// A press reaches the program as the BIOS would have delivered it: one byte
// for an ordinary key, or 0 and then the PC scan code for an extended key.
// SDL reports a press twice for printable keys (a key-down and then a text
// event); printable characters are taken from the text event so that the
// user's layout, Shift, AltGr and dead keys work, and every other key from the
// key-down, whose own text event (Alt+A gives "a" too) is then dropped. So a
// press gives exactly one key, and a held key repeats like any other press.
//
// Everything here is pure: no display is needed, and the tests feed events
// made by hand.
#pragma once
#include <SDL.h>
#include <cstdint>
#include <string>

enum class KeyAction : uint8_t {
    awaitText,        // a printable key (or one that gives nothing): its text event carries it
    send,             // the key-down gives `bytes`; its text event is dropped
    drop,             // nothing for the program, and its text event is dropped
    toggleFullScreen, // Alt+Enter: for the window only
    // Right Alt with a letter or digit: Alt+key when the text event brings the
    // key's own character; another character, or none (a dead key), means the
    // layout took the key as AltGr (SDL reports AltGr as Right Alt on many
    // layouts).
    altUnlessAltGr,
};

struct MappedKey {
    KeyAction action = KeyAction::awaitText;
    uint8_t count = 0; // 1 for an ordinary byte, 2 for 0 + scan code
    uint8_t bytes[2] = {};
    uint32_t ownCodePoint = 0; // altUnlessAltGr: the key's unshifted character
};

// The key-down of `key` (SDL's layout-aware code), at the physical `scancode`,
// with the modifier state `mod` (SDL_Keymod bits).
MappedKey mapKeyDown(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod);

// Typed text (UTF-8) as DOS code page bytes. Control characters and
// characters the code page lacks are dropped.
std::string mapText(const char* utf8);

// Pairs each key-down with the text event SDL sends right after it. Feed it
// every event in order; it appends the program's bytes to `keys` and returns
// true when the window should toggle full screen.
// Call finishKeyEvents when SDL's queue has been emptied: a Right Alt press
// whose text never came is then a dead key of AltGr, and gives nothing.
struct KeyPairing {
    bool dropNextText = false; // the last event was a key-down handled on its own
    MappedKey pending;         // an altUnlessAltGr press waiting for its text
    bool hasPending = false;
};
bool translateKeyEvent(const SDL_Event& event, KeyPairing& pairing, std::string& keys);
void finishKeyEvents(KeyPairing& pairing, std::string& keys);
