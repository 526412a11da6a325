// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL back end's keyboard: SDL's events in, the bytes a DOS program
// reads out. Events are made by hand, so no display is needed.
#ifdef ZX_HAVE_SDL_KEYMAP
#include <gtest/gtest.h>
#include "program/dos/dostext.h"
#include "host/backends/sdl/keymap.h"
#include "tests/keymap_test_support.h"
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

SDL_Event down(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event up(SDL_Keycode key, SDL_Scancode scancode) {
    SDL_Event e = down(key, scancode);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    return e;
}

// Runs events through the pairing as the window's event pump does (the queue
// is emptied at the end) and returns the program's bytes.
std::string keysFrom(std::initializer_list<SDL_Event> events) {
    KeyPairing pairing;
    std::string keys;
    for (const SDL_Event& e : events) translateKeyEvent(e, pairing, keys);
    finishKeyEvents(pairing, keys);
    return keys;
}

constexpr uint16_t lAlt = KMOD_LALT, rAlt = KMOD_RALT, ctrl = KMOD_LCTRL, shift = KMOD_LSHIFT;

struct PressCase {
    const char* what;
    std::initializer_list<SDL_Event> events;
    std::string expected;
};

// Each row is one press (or a short run of them) as SDL reports it, with the
// text event SDL sends behind the key-down where it sends one.
TEST(SdlKeymap, EachPressGivesTheBytesOfAPcKeyboard) {
    const PressCase cases[] = {
        {"letter", {down('a', SDL_SCANCODE_A), text("a"), up('a', SDL_SCANCODE_A)}, "a"},
        {"shifted letter", {down('a', SDL_SCANCODE_A, shift), text("A")}, "A"},
        {"digit", {down('7', SDL_SCANCODE_7), text("7")}, "7"},
        {"space", {down(' ', SDL_SCANCODE_SPACE), text(" ")}, " "},
        {"Enter", {down(SDLK_RETURN, SDL_SCANCODE_RETURN)}, one(13)},
        {"keypad Enter", {down(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER)}, one(13)},
        {"Ctrl+Enter", {down(SDLK_RETURN, SDL_SCANCODE_RETURN, ctrl)}, one(10)},
        {"Esc", {down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, one(27)},
        {"Tab", {down(SDLK_TAB, SDL_SCANCODE_TAB)}, one(9)},
        {"Shift+Tab", {down(SDLK_TAB, SDL_SCANCODE_TAB, shift)}, ext(0x0F)},
        {"Backspace", {down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)}, one(8)},
        {"Left", {down(SDLK_LEFT, SDL_SCANCODE_LEFT)}, ext(0x4B)},
        {"Right", {down(SDLK_RIGHT, SDL_SCANCODE_RIGHT)}, ext(0x4D)},
        {"Up", {down(SDLK_UP, SDL_SCANCODE_UP)}, ext(0x48)},
        {"Down", {down(SDLK_DOWN, SDL_SCANCODE_DOWN)}, ext(0x50)},
        {"Home", {down(SDLK_HOME, SDL_SCANCODE_HOME)}, ext(0x47)},
        {"End", {down(SDLK_END, SDL_SCANCODE_END)}, ext(0x4F)},
        {"PgUp", {down(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP)}, ext(0x49)},
        {"PgDn", {down(SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN)}, ext(0x51)},
        {"Ins", {down(SDLK_INSERT, SDL_SCANCODE_INSERT)}, ext(0x52)},
        {"Del", {down(SDLK_DELETE, SDL_SCANCODE_DELETE)}, ext(0x53)},
        {"Shift+Left is still Left", {down(SDLK_LEFT, SDL_SCANCODE_LEFT, shift)}, ext(0x4B)},
        {"Ctrl+Left", {down(SDLK_LEFT, SDL_SCANCODE_LEFT, ctrl)}, ext(0x73)},
        {"Ctrl+Right", {down(SDLK_RIGHT, SDL_SCANCODE_RIGHT, ctrl)}, ext(0x74)},
        {"Ctrl+Home", {down(SDLK_HOME, SDL_SCANCODE_HOME, ctrl)}, ext(0x77)},
        {"Ctrl+End", {down(SDLK_END, SDL_SCANCODE_END, ctrl)}, ext(0x75)},
        {"F1", {down(SDLK_F1, SDL_SCANCODE_F1)}, ext(0x3B)},
        {"F7", {down(SDLK_F7, SDL_SCANCODE_F7)}, ext(0x41)},
        {"F10", {down(SDLK_F10, SDL_SCANCODE_F10)}, ext(0x44)},
        {"F11", {down(SDLK_F11, SDL_SCANCODE_F11)}, ext(0x85)},
        {"F12", {down(SDLK_F12, SDL_SCANCODE_F12)}, ext(0x86)},
        {"Shift+F1", {down(SDLK_F1, SDL_SCANCODE_F1, shift)}, ext(0x54)},
        {"Alt+F4", {down(SDLK_F4, SDL_SCANCODE_F4, lAlt)}, ext(0x6B)},
        {"Ctrl+A", {down('a', SDL_SCANCODE_A, ctrl)}, one(1)},
        {"Ctrl+Z", {down('z', SDL_SCANCODE_Z, ctrl)}, one(26)},
        {"Ctrl+Shift+C", {down('c', SDL_SCANCODE_C, ctrl | shift)}, one(3)},
        {"Ctrl+Backspace", {down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, ctrl)}, one(127)},
        {"Ctrl+digit gives nothing, not its text", {down('1', SDL_SCANCODE_1, ctrl), text("1")}, ""},
        // The text SDL sends behind an Alt press must not double it.
        {"Alt+A drops its text", {down('a', SDL_SCANCODE_A, lAlt), text("a")}, ext(0x1E)},
        {"Alt+1", {down('1', SDL_SCANCODE_1, lAlt), text("1")}, ext(0x78)},
        {"Alt+9", {down('9', SDL_SCANCODE_9, lAlt)}, ext(0x80)},
        {"Alt+0", {down('0', SDL_SCANCODE_0, lAlt)}, ext(0x81)},
        {"Alt+comma gives nothing", {down(',', SDL_SCANCODE_COMMA, lAlt), text(",")}, ""},
        // Layouts: the letter the user sees decides; without Latin letters, the place.
        {"Alt+Z on a QWERTZ keyboard", {down('z', SDL_SCANCODE_Y, lAlt)}, ext(0x2C)},
        {"Alt with a Cyrillic letter", {down(0x0439, SDL_SCANCODE_Q, lAlt)}, ext(0x10)},
        {"Alt+1 on AZERTY (the key types &)", {down('&', SDL_SCANCODE_1, lAlt)}, ext(0x78)},
        {"Ctrl with a Cyrillic letter", {down(0x0444, SDL_SCANCODE_A, ctrl)}, one(1)},
        // The keypad follows Num Lock, and Shift turns it round.
        {"keypad 4, Num Lock off", {down(SDLK_KP_4, SDL_SCANCODE_KP_4)}, ext(0x4B)},
        {"keypad 4, Num Lock on", {down(SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NUM), text("4")}, "4"},
        {"Shift+keypad 4, Num Lock on", {down(SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NUM | shift)}, ext(0x4B)},
        {"keypad 9, Num Lock off", {down(SDLK_KP_9, SDL_SCANCODE_KP_9)}, ext(0x49)},
        {"Ctrl+keypad 6", {down(SDLK_KP_6, SDL_SCANCODE_KP_6, ctrl)}, ext(0x74)},
        {"keypad 5, Num Lock off", {down(SDLK_KP_5, SDL_SCANCODE_KP_5)}, ""},
        // Accented letters arrive as their code page bytes; others the page lacks are dropped.
        {"é", {down(0xE9, SDL_SCANCODE_SEMICOLON), text("é")}, one(0x82)},
        {"Á", {down(0xE1, SDL_SCANCODE_APOSTROPHE, shift), text("Á")}, one(0x8F)},
        {"ő is not in the code page", {down(0x151, SDL_SCANCODE_LEFTBRACKET), text("ő")}, ""},
        {"dead key then e", {down(SDLK_UNKNOWN, SDL_SCANCODE_EQUALS), down('e', SDL_SCANCODE_E), text("é")}, one(0x82)},
        {"text without a key-down (input method)", {text("öx")}, one(0x94) + "x"},
        // AltGr: as the Mode key, as Ctrl+Alt, or as a plain Right Alt whose text tells.
        {"AltGr (Mode) + q types backslash", {down('q', SDL_SCANCODE_Q, KMOD_MODE), text("\\")}, "\\"},
        {"Ctrl+Alt + q types @", {down('q', SDL_SCANCODE_Q, ctrl | lAlt), text("@")}, "@"},
        {"Right Alt + q whose text is backslash", {down('q', SDL_SCANCODE_Q, rAlt), text("\\")}, "\\"},
        {"Right Alt + a whose text is ä", {down('a', SDL_SCANCODE_A, rAlt), text("ä")}, one(0x84)},
        {"Right Alt + q whose text is q", {down('q', SDL_SCANCODE_Q, rAlt), text("q")}, ext(0x10)},
        {"Right Alt + Shift + q whose text is Q", {down('q', SDL_SCANCODE_Q, rAlt | shift), text("Q")}, ext(0x10)},
        // With no text at all it was AltGr on a dead key: nothing, and the composed character follows.
        {"Right Alt + 2 without text (AltGr dead key)", {down('2', SDL_SCANCODE_2, rAlt)}, ""},
        {"Right Alt + q, then b", {down('q', SDL_SCANCODE_Q, rAlt), down('b', SDL_SCANCODE_B), text("b")}, "b"},
        {"AltGr dead key, then e composed",
         {down('9', SDL_SCANCODE_9, rAlt), down('e', SDL_SCANCODE_E), text("é")},
         one(0x82)},
        {"AltGr dead key, then space", {down('2', SDL_SCANCODE_2, rAlt), down(' ', SDL_SCANCODE_SPACE), text("ˇ")}, ""},
        {"Right Alt + comma whose text is comma", {down(',', SDL_SCANCODE_COMMA, rAlt), text(",")}, ""},
        {"Right Alt + Left", {down(SDLK_LEFT, SDL_SCANCODE_LEFT, rAlt)}, ext(0x9B)},
        // Repeat: a held key is a run of presses, each counted once.
        {"held Right",
         {down(SDLK_RIGHT, SDL_SCANCODE_RIGHT), down(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true),
          down(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true), up(SDLK_RIGHT, SDL_SCANCODE_RIGHT)},
         ext(0x4D) + ext(0x4D) + ext(0x4D)},
        {"held a", {down('a', SDL_SCANCODE_A), text("a"), down('a', SDL_SCANCODE_A, 0, true), text("a")}, "aa"},
        {"held Alt+K",
         {down('k', SDL_SCANCODE_K, lAlt), text("k"), down('k', SDL_SCANCODE_K, lAlt, true), text("k")},
         ext(0x25) + ext(0x25)},
        // Order is kept across kinds of keys.
        {"mixed run",
         {down('2', SDL_SCANCODE_2), text("2"), down(SDLK_UP, SDL_SCANCODE_UP), down(SDLK_RETURN, SDL_SCANCODE_RETURN),
          down('i', SDL_SCANCODE_I), text("i")},
         "2" + ext(0x48) + one(13) + "i"},
    };
    for (const PressCase& c : cases) EXPECT_EQ(hex(keysFrom(c.events)), hex(c.expected)) << c.what;
}

TEST(SdlKeymap, AltLettersAndDigitsGiveTheirPcScanCodes) {
    const char* letters = "qwertyuiopasdfghjklzxcvbnm";
    const uint8_t codes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                             0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (int i = 0; i < 26; ++i) {
        char l = letters[i];
        auto sc = SDL_Scancode(SDL_SCANCODE_A + (l - 'a'));
        MappedKey m = mapKeyDown(l, sc, KMOD_LALT);
        ASSERT_EQ(m.action, KeyAction::send) << l;
        EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(m.bytes), m.count)), hex(ext(codes[i]))) << "Alt+" << l;
    }
    for (int d = 0; d <= 9; ++d) {
        auto sc = d == 0 ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + d - 1);
        MappedKey m = mapKeyDown('0' + d, sc, KMOD_RALT | KMOD_LALT);
        EXPECT_EQ(m.count, 2);
        EXPECT_EQ(m.bytes[1], d == 0 ? 0x81 : 0x78 + d - 1) << "Alt+" << d;
    }
}

TEST(SdlKeymap, AltEnterTogglesFullScreenAndReachesNoOne) {
    KeyPairing pairing;
    std::string keys;
    EXPECT_TRUE(translateKeyEvent(down(SDLK_RETURN, SDL_SCANCODE_RETURN, lAlt), pairing, keys));
    EXPECT_FALSE(translateKeyEvent(text("\r"), pairing, keys));
    // Holding the keys must not flicker between window and full screen.
    EXPECT_FALSE(translateKeyEvent(down(SDLK_RETURN, SDL_SCANCODE_RETURN, lAlt, true), pairing, keys));
    EXPECT_FALSE(translateKeyEvent(down(SDLK_RETURN, SDL_SCANCODE_RETURN), pairing, keys));
    finishKeyEvents(pairing, keys);
    EXPECT_EQ(hex(keys), hex(one(13))); // only the plain Enter afterwards
}

TEST(SdlKeymap, TypedTextBecomesCodePageBytes) {
    struct Case {
        const char* utf8;
        std::string expected;
    };
    const Case cases[] = {
        {"Hangolás", dos("Hangolás").c_str()},
        {"Köszönjük", dos("Köszönjük").c_str()},
        {"ÁÖüíó", dos("ÁÖüíó").c_str()},
        {"a€b", "ab"},        // the page lacks the euro sign
        {"x\x7fy\ty", "xyy"}, // control characters are not typed
        {"a\x80"
         "b\xc3",
         "ab"}, // broken UTF-8 loses only its broken bytes
        {"\xc3(", "("},
        {"°", one(0xF8)},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(mapText(c.utf8)), hex(c.expected)) << c.utf8;
}

} // namespace
#endif
