// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/sdl/keymap.h"
#include "host/machine/pcscancodes.h"
#include "program/dos/dostext.h"

namespace {

// ---- The cursor block: columns of navCodes (pcscancodes.h) -------------------

enum NavKey { navHome, navUp, navPgUp, navLeft, navRight, navEnd, navDown, navPgDn, navIns, navDel, navNone };

NavKey greyNavKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_HOME: return navHome;
    case SDLK_UP: return navUp;
    case SDLK_PAGEUP: return navPgUp;
    case SDLK_LEFT: return navLeft;
    case SDLK_RIGHT: return navRight;
    case SDLK_END: return navEnd;
    case SDLK_DOWN: return navDown;
    case SDLK_PAGEDOWN: return navPgDn;
    case SDLK_INSERT: return navIns;
    case SDLK_DELETE: return navDel;
    default: return navNone;
    }
}

// The keypad's cursor meaning, used when it does not type digits.
NavKey keypadNavKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_KP_7: return navHome;
    case SDLK_KP_8: return navUp;
    case SDLK_KP_9: return navPgUp;
    case SDLK_KP_4: return navLeft;
    case SDLK_KP_6: return navRight;
    case SDLK_KP_1: return navEnd;
    case SDLK_KP_2: return navDown;
    case SDLK_KP_3: return navPgDn;
    case SDLK_KP_0: return navIns;
    case SDLK_KP_PERIOD: return navDel;
    default: return navNone;
    }
}

bool isKeypadDigitKey(SDL_Keycode key) { return keypadNavKey(key) != navNone || key == SDLK_KP_5; }

// ---- Results ---------------------------------------------------------------

MappedKey byte(uint8_t b) { return {KeyAction::send, 1, {b, 0}, 0}; }
MappedKey extended(uint8_t scan) { return {KeyAction::send, 2, {0, scan}, 0}; }
MappedKey nothing() { return {KeyAction::drop, 0, {0, 0}, 0}; }
MappedKey fromText() { return {}; }

// The letter a key stands for: the layout's letter, or, on layouts without
// Latin letters, the letter printed at that place on a US keyboard.
char letterOf(SDL_Keycode key, SDL_Scancode scancode) {
    if (key >= 'a' && key <= 'z') return char(key);
    bool layoutCharacter = !(key & SDLK_SCANCODE_MASK);
    if (layoutCharacter && key >= 0x80 && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return char('a' + (scancode - SDL_SCANCODE_A));
    return 0;
}

// The digit of a key of the top row: the layout's digit, or the place of the
// key where the top row types something else unshifted (AZERTY, Hungarian ö).
char digitOf(SDL_Keycode key, SDL_Scancode scancode) {
    if (key >= '0' && key <= '9') return char(key);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return char('1' + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0) return '0';
    return 0;
}

MappedKey fromPc(PcKey k) {
    return k.count ? MappedKey{KeyAction::send, k.count, {k.bytes[0], k.bytes[1]}, 0} : nothing();
}

MappedKey altKey(SDL_Keycode key, SDL_Scancode scancode) {
    return fromPc(altCombination(letterOf(key, scancode), digitOf(key, scancode), uint32_t(key)));
}

MappedKey ctrlKey(SDL_Keycode key, SDL_Scancode scancode) {
    return fromPc(ctrlCombination(letterOf(key, scancode), uint32_t(key)));
}

// ---- Text ------------------------------------------------------------------

// Decodes one UTF-8 character at p; returns its length (1 for a stray byte,
// with code point 0 so that it is dropped).
int decodeUtf8(const unsigned char* p, uint32_t& cp) {
    unsigned char b = p[0];
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b >= 0x80 && b < 0xC0) {
        cp = 0;
        return 1;
    }
    cp = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0Fu : extra == 1 ? b & 0x1Fu : b;
    for (int k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            cp = 0;
            return k;
        }
        cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    return 1 + extra;
}

uint32_t asciiLower(uint32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp; }

// True when `text` is the single character `own` (letters in either case):
// what a plain Right Alt leaves in the text event.
bool textIsOwnCharacter(const char* text, uint32_t own) {
    if (!*text) return true;
    uint32_t cp = 0;
    int n = decodeUtf8(reinterpret_cast<const unsigned char*>(text), cp);
    return text[n] == 0 && own != 0 && asciiLower(cp) == asciiLower(own);
}

void appendBytes(std::string& keys, const MappedKey& m) {
    keys.append(reinterpret_cast<const char*>(m.bytes), m.count);
}

} // namespace

MappedKey mapKeyDown(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod) {
    bool shift = mod & KMOD_SHIFT;
    bool ctrl = mod & KMOD_CTRL;
    bool alt = mod & KMOD_ALT;
    // AltGr: reported as the Mode key, or as Ctrl+Alt by some layouts and tools.
    bool altGr = (mod & KMOD_MODE) || (ctrl && alt);
    bool withAlt = alt && !altGr;
    bool withCtrl = ctrl && !altGr;

    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (withAlt) return {KeyAction::toggleFullScreen, 0, {0, 0}, 0};
        return byte(withCtrl ? 10 : 13);
    case SDLK_ESCAPE: return byte(27);
    case SDLK_TAB:
        if (shift) return extended(0x0F);
        return withCtrl || withAlt ? nothing() : byte(9);
    case SDLK_BACKSPACE:
        if (withAlt) return nothing();
        return byte(withCtrl ? 127 : 8);
    case SDLK_SPACE: return withCtrl || withAlt ? byte(' ') : fromText();
    default: break;
    }

    if (key >= SDLK_F1 && key <= SDLK_F12) {
        int row = withAlt ? 3 : withCtrl ? 2 : shift ? 1 : 0;
        return extended(functionKeyCodes[row][key - SDLK_F1]);
    }

    if (NavKey nav = greyNavKey(key); nav != navNone) return extended(navCodes[withAlt ? 2 : withCtrl ? 1 : 0][nav]);

    if (isKeypadDigitKey(key)) {
        // Num Lock and Shift each flip the keypad between digits and cursor keys.
        bool digits = bool(mod & KMOD_NUM) != shift;
        if (digits) return withCtrl || withAlt ? nothing() : fromText();
        NavKey nav = keypadNavKey(key);
        if (nav == navNone || withAlt) return nothing(); // keypad 5; Alt+keypad codes are not supported
        return extended(navCodes[withCtrl ? 1 : 0][nav]);
    }

    if (withAlt) {
        MappedKey m = altKey(key, scancode);
        bool rightAltOnly = (mod & KMOD_RALT) && !(mod & KMOD_LALT);
        if (rightAltOnly && !(key & SDLK_SCANCODE_MASK)) {
            m.action = KeyAction::altUnlessAltGr;
            m.ownCodePoint = uint32_t(key);
        }
        return m;
    }
    if (withCtrl) return ctrlKey(key, scancode);
    return fromText();
}

std::string mapText(const char* utf8) {
    std::string out;
    auto p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t cp = 0;
        p += decodeUtf8(p, cp);
        if (cp < 0x20 || cp == 0x7F) continue;
        if (uint8_t b = codePageByte(cp)) out += char(b);
    }
    return out;
}

// A Right Alt press with no text at all was AltGr on a dead key (a plain
// Alt always brings the key's own character): as a DOS keyboard driver did,
// it gives the program nothing, and the layout's composed character comes
// with the next key.
void finishKeyEvents(KeyPairing& pairing, std::string&) { pairing.hasPending = false; }

bool translateKeyEvent(const SDL_Event& event, KeyPairing& pairing, std::string& keys) {
    if (event.type == SDL_TEXTINPUT) {
        if (pairing.hasPending) {
            pairing.hasPending = false;
            if (textIsOwnCharacter(event.text.text, pairing.pending.ownCodePoint)) appendBytes(keys, pairing.pending);
            else keys += mapText(event.text.text);
        } else if (!pairing.dropNextText) {
            keys += mapText(event.text.text);
        }
        pairing.dropNextText = false;
        return false;
    }

    // The text of a press comes right behind its key-down; anything else in
    // between means there was none.
    finishKeyEvents(pairing, keys);
    pairing.dropNextText = false;
    if (event.type != SDL_KEYDOWN) return false;

    const SDL_Keysym& k = event.key.keysym;
    MappedKey m = mapKeyDown(k.sym, k.scancode, k.mod);
    switch (m.action) {
    case KeyAction::awaitText: break;
    case KeyAction::send:
        appendBytes(keys, m);
        pairing.dropNextText = true;
        break;
    case KeyAction::drop: pairing.dropNextText = true; break;
    case KeyAction::toggleFullScreen: pairing.dropNextText = true; return !event.key.repeat;
    case KeyAction::altUnlessAltGr:
        pairing.pending = m;
        pairing.hasPending = true;
        break;
    }
    return false;
}
