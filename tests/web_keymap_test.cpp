// SPDX-License-Identifier: GPL-2.0-or-later
// The browser back end's keyboard: KeyboardEvent's code and key in, the bytes
// a DOS program reads out. Events are made by hand, so no browser is needed.
#include <gtest/gtest.h>
#include "program/dos/dostext.h"
#include "host/backends/web/keymap.h"
#include "tests/keymap_test_support.h"
#include <string>
#ifdef ZX_HAVE_SDL_KEYMAP
#include "host/backends/sdl/keymap.h"
#endif

namespace {

// The length comes from count and not from a terminator, so a zero byte inside a key's bytes is
// kept. A string built from the pointer alone would stop at it.
std::string bytesOf(const WebKey& k) { return std::string(reinterpret_cast<const char*>(k.bytes), k.count); }

// Short names keep each table row on one line. They are bit flags, so a row can join two with |,
// as in ctrl | shift.
constexpr int shift = webShift, ctrl = webCtrl, alt = webAlt, meta = webMeta, altGraph = webAltGraph;

// One keydown and what it must give. code names the key by its place on the board, key is what the
// layout makes of it: KeyY with "z" is a QWERTZ press.
struct PressCase {
    const char* what;
    const char* code;
    const char* key;
    int modifiers;
    // An empty string means the press must give no bytes at all. It is a std::string and not a
    // char pointer so that a zero byte can be part of the expectation.
    std::string expected;
};

// Each row is one keydown as the browser reports it, and the bytes a PC gave
// for that press (the page passes on only those the program reads).
TEST(WebKeymap, EachPressGivesTheBytesOfAPcKeyboard) {
    // Rows follow a few sums that help when adding one. Ctrl with a letter gives its place in the
    // alphabet: a is 1, r is 18, z is 26. F1 to F10 run on from 0x3B, so F5 is 0x3B + 4 = 0x3F and
    // F10 is 0x3B + 9 = 0x44. Alt with a digit runs from 0x78 for 1, and 0 comes after 9, so Alt+0
    // is 0x78 + 9 = 0x81.
    const PressCase cases[] = {
        {"letter", "KeyA", "a", 0, "a"},
        {"shifted letter", "KeyA", "A", shift, "A"},
        {"digit", "Digit7", "7", 0, "7"},
        {"space", "Space", " ", 0, " "},
        {"Enter", "Enter", "Enter", 0, one(13)},
        {"keypad Enter", "NumpadEnter", "Enter", 0, one(13)},
        {"Ctrl+Enter", "Enter", "Enter", ctrl, one(10)},
        {"Esc", "Escape", "Escape", 0, one(27)},
        {"Tab", "Tab", "Tab", 0, one(9)},
        {"Shift+Tab", "Tab", "Tab", shift, ext(0x0F)},
        {"Backspace", "Backspace", "Backspace", 0, one(8)},
        {"Ctrl+Backspace", "Backspace", "Backspace", ctrl, one(127)},
        {"Alt+Backspace gives nothing", "Backspace", "Backspace", alt, ""},
        {"Left", "ArrowLeft", "ArrowLeft", 0, ext(0x4B)},
        {"Right", "ArrowRight", "ArrowRight", 0, ext(0x4D)},
        {"Up", "ArrowUp", "ArrowUp", 0, ext(0x48)},
        {"Down", "ArrowDown", "ArrowDown", 0, ext(0x50)},
        {"Home", "Home", "Home", 0, ext(0x47)},
        {"End", "End", "End", 0, ext(0x4F)},
        {"Del", "Delete", "Delete", 0, ext(0x53)},
        {"Shift+Left is still Left", "ArrowLeft", "ArrowLeft", shift, ext(0x4B)},
        {"Ctrl+Left", "ArrowLeft", "ArrowLeft", ctrl, ext(0x73)},
        {"Ctrl+Right", "ArrowRight", "ArrowRight", ctrl, ext(0x74)},
        {"Alt+Left (the browser's Back)", "ArrowLeft", "ArrowLeft", alt, ext(0x9B)},
        {"F1", "F1", "F1", 0, ext(0x3B)},
        {"F5 (the browser's reload)", "F5", "F5", 0, ext(0x3F)},
        {"F10", "F10", "F10", 0, ext(0x44)},
        {"Shift+F1", "F1", "F1", shift, ext(0x54)},
        {"Alt+F4", "F4", "F4", alt, ext(0x6B)},
        {"Ctrl+A", "KeyA", "a", ctrl, one(1)},
        {"Ctrl+Z", "KeyZ", "z", ctrl, one(26)},
        {"Ctrl+R, the recording", "KeyR", "r", ctrl, one(18)},
        {"Ctrl+Shift+C", "KeyC", "C", ctrl | shift, one(3)},
        {"Ctrl+digit gives nothing", "Digit1", "1", ctrl, ""},
        {"Ctrl+2 is the PC's NUL key", "Digit2", "2", ctrl, ext(0x03)},
        {"Ctrl+Space", "Space", " ", ctrl, " "},
        {"Alt+A", "KeyA", "a", alt, ext(0x1E)},
        {"Alt+Shift+A", "KeyA", "A", alt | shift, ext(0x1E)},
        {"Alt+1", "Digit1", "1", alt, ext(0x78)},
        {"Alt+0", "Digit0", "0", alt, ext(0x81)},
        {"Alt+minus", "Minus", "-", alt, ext(0x82)},
        {"Alt+comma gives nothing", "Comma", ",", alt, ""},
        // Layouts: the letter the user sees decides; without Latin letters, the place.
        {"Alt+Z on a QWERTZ keyboard", "KeyY", "z", alt, ext(0x2C)},
        {"Alt with a Cyrillic letter", "KeyQ", "й", alt, ext(0x10)},
        {"Alt+1 on AZERTY (the key types &)", "Digit1", "&", alt, ext(0x78)},
        {"Ctrl with a Cyrillic letter", "KeyA", "ф", ctrl, one(1)},
        // The browser applies Num Lock and Shift to the keypad itself.
        {"keypad 4, Num Lock off", "Numpad4", "ArrowLeft", 0, ext(0x4B)},
        {"keypad 4, Num Lock on", "Numpad4", "4", 0, "4"},
        {"Ctrl+keypad 6", "Numpad6", "ArrowRight", ctrl, ext(0x74)},
        {"Alt+keypad 6 is not supported", "Numpad6", "ArrowRight", alt, ""},
        {"Ctrl+keypad digit gives nothing", "Numpad6", "6", ctrl, ""},
        {"keypad 5, Num Lock off", "Numpad5", "Clear", 0, ""},
        {"keypad Del", "NumpadDecimal", "Delete", 0, ext(0x53)},
        {"keypad plus", "NumpadAdd", "+", 0, "+"},
        // Accented letters arrive as their code page bytes; others the page lacks give nothing.
        {"é", "Semicolon", "é", 0, one(0x82)},
        {"Á", "Quote", "Á", shift, one(0x8F)},
        {"ő is not in the code page", "BracketLeft", "ő", 0, ""},
        {"a dead key gives nothing yet", "Equal", "Dead", 0, ""},
        {"the key after it brings the letter", "KeyE", "é", 0, one(0x82)},
        // AltGr: its own modifier on Linux and macOS, Ctrl+Alt on Windows.
        {"AltGr + q types backslash", "KeyQ", "\\", altGraph, "\\"},
        {"AltGr + v types @ (Windows: Ctrl+Alt)", "KeyV", "@", ctrl | alt | altGraph, "@"},
        {"Ctrl+Alt as AltGr without the flag", "KeyQ", "@", ctrl | alt, "@"},
        {"AltGr + Left is Left", "ArrowLeft", "ArrowLeft", altGraph, ext(0x4B)},
        // Keys the PC's program never sees.
        {"Shift alone", "ShiftLeft", "Shift", shift, ""},
        {"Caps Lock", "CapsLock", "CapsLock", 0, ""},
        {"Meta+A", "KeyA", "a", meta, ""},
        {"media key", "AudioVolumeUp", "AudioVolumeUp", 0, ""},
        {"input method at work", "KeyA", "Process", 0, ""},
        {"an unidentified key", "", "Unidentified", 0, ""},
    };
    // pcKey is asked here, so the page's choice of keys plays no part: F5 and Alt+Left give bytes
    // in this table, though the next test leaves both to the browser. EXPECT_EQ goes on after a
    // failure, so one run shows every wrong row, named by what.
    for (const PressCase& c : cases)
        EXPECT_EQ(hex(bytesOf(pcKey(webKeyEvent(c.code, c.key, c.modifiers)))), hex(c.expected)) << c.what;
}

// No bytes are listed in these rows. For a taken key the loop compares them with pcKey's, which
// the table above has pinned down.
struct TakenCase {
    const char* what;
    const char* code;
    const char* key;
    int modifiers;
    bool taken; // the program gets its bytes, and the browser's action is cancelled
};

// What the page takes from the browser: the keys the program reads, and no
// other (the browser keeps its zoom, reload, find, print, Back).
TEST(WebKeymap, ThePageTakesOnlyTheKeysTheProgramReads) {
    // The letter decides which Ctrl keys are taken, by the same rule as above: KeyY typing "z"
    // counts as Ctrl+Z, and KeyZ typing "я" does too, by its place. Shift changes the answer for
    // some keys only: Shift+Right is taken, while Shift+Tab and Ctrl+Shift+Z stay with the
    // browser.
    const TakenCase cases[] = {
        {"a letter", "KeyA", "a", 0, true},
        {"a shifted letter", "KeyA", "A", shift, true},
        {"a digit", "Digit5", "5", 0, true},
        {"Space", "Space", " ", 0, true},
        {"an accented letter", "Semicolon", "é", 0, true},
        {"AltGr + q types backslash", "KeyQ", "\\", altGraph, true},
        {"Enter", "Enter", "Enter", 0, true},
        {"Ctrl+Enter", "Enter", "Enter", ctrl, true},
        {"keypad Enter", "NumpadEnter", "Enter", 0, true},
        {"Esc", "Escape", "Escape", 0, true},
        {"Tab", "Tab", "Tab", 0, true},
        {"Backspace", "Backspace", "Backspace", 0, true},
        {"Left", "ArrowLeft", "ArrowLeft", 0, true},
        {"Shift+Right", "ArrowRight", "ArrowRight", shift, true},
        {"Up", "ArrowUp", "ArrowUp", 0, true},
        {"Down", "ArrowDown", "ArrowDown", 0, true},
        {"keypad 4, Num Lock off", "Numpad4", "ArrowLeft", 0, true},
        {"Home", "Home", "Home", 0, true},
        {"End", "End", "End", 0, true},
        {"Ctrl+Left", "ArrowLeft", "ArrowLeft", ctrl, true},
        {"Ctrl+Right", "ArrowRight", "ArrowRight", ctrl, true},
        {"Ctrl+Z", "KeyZ", "z", ctrl, true},
        {"Ctrl+Y", "KeyY", "y", ctrl, true},
        {"Ctrl+Z on a QWERTZ keyboard", "KeyY", "z", ctrl, true},
        {"Ctrl+Z with a Cyrillic letter", "KeyZ", "я", ctrl, true},
        {"Ctrl+R, the recording (not reload)", "KeyR", "r", ctrl, true},
        // The browser's.
        {"Ctrl+= (zoom in)", "Equal", "=", ctrl, false},
        {"Ctrl+- (zoom out)", "Minus", "-", ctrl, false},
        {"Ctrl+0 (zoom reset)", "Digit0", "0", ctrl, false},
        {"Ctrl++ (zoom in, shifted)", "Equal", "+", ctrl | shift, false},
        {"F5 (reload)", "F5", "F5", 0, false},
        {"Ctrl+F (find)", "KeyF", "f", ctrl, false},
        {"Ctrl+P (print)", "KeyP", "p", ctrl, false},
        {"Ctrl+L (the address)", "KeyL", "l", ctrl, false},
        {"Alt+Left (Back)", "ArrowLeft", "ArrowLeft", alt, false},
        {"Alt+Right (Forward)", "ArrowRight", "ArrowRight", alt, false},
        {"Ctrl+H (history), though the PC read it as Backspace", "KeyH", "h", ctrl, false},
        {"Ctrl+Shift+Z", "KeyZ", "Z", ctrl | shift, false},
        {"Ctrl+Shift+I (the developer tools)", "KeyI", "I", ctrl | shift, false},
        {"Shift+Tab (the focus back)", "Tab", "Tab", shift, false},
        {"Ctrl+Tab", "Tab", "Tab", ctrl, false},
        {"Ctrl+Space", "Space", " ", ctrl, false},
        {"Ctrl+Backspace", "Backspace", "Backspace", ctrl, false},
        {"Alt+Backspace", "Backspace", "Backspace", alt, false},
        {"Alt+F (a menu)", "KeyF", "f", alt, false},
        {"Alt+1 (the first tab)", "Digit1", "1", alt, false},
        {"F1", "F1", "F1", 0, false},
        {"F11 (full screen)", "F11", "F11", 0, false},
        {"F12 (the developer tools)", "F12", "F12", 0, false},
        {"PgDn (scrolls the page)", "PageDown", "PageDown", 0, false},
        {"Ctrl+Home", "Home", "Home", ctrl, false},
        {"Del", "Delete", "Delete", 0, false},
        {"keypad 5, Num Lock off", "Numpad5", "Clear", 0, false},
        {"a character the code page lacks", "KeyE", "€", altGraph, false},
        {"Meta+Q", "KeyQ", "q", meta, false},
        {"Shift alone", "ShiftLeft", "Shift", shift, false},
        {"a dead key, so it can compose", "Equal", "Dead", 0, false},
    };
    for (const TakenCase& c : cases) {
        // mapWebKey is the page's decision, where pcKey is the plain translation. Both get the
        // same event.
        WebKey k = mapWebKey(webKeyEvent(c.code, c.key, c.modifiers));
        // For these rows the two results must be opposites. Bytes together with keepDefault would
        // let one press act twice, in the program and in the browser; neither of them would
        // swallow the key. The presses that are meant to be swallowed have tests of their own
        // below.
        EXPECT_EQ(k.count > 0, c.taken) << c.what;
        EXPECT_EQ(k.keepDefault, !c.taken) << c.what;
        // Only taken rows are compared. For the others pcKey may well have bytes where mapWebKey
        // has none: F5 gives ext(0x3F) there and a count of 0 here.
        if (c.taken) {
            EXPECT_EQ(hex(bytesOf(k)), hex(bytesOf(pcKey(webKeyEvent(c.code, c.key, c.modifiers))))) << c.what;
        }
    }
}

// Firefox hands the key after a lone Alt to its menu bar: the page cancels
// the Alt, and the program still sees nothing of it.
TEST(WebKeymap, ALoneAltIsCancelledAndGivesNothing) {
    // The alt flag is set because a browser already counts the modifier as held in the keydown of
    // the Alt key itself.
    for (const char* code : {"AltLeft", "AltRight"}) {
        WebKey k = mapWebKey(webKeyEvent(code, "Alt", alt));
        // No bytes and no default action together: this pair of results is what sets a lone Alt
        // apart from the rows of the table above, where a key without bytes goes back to the
        // browser.
        EXPECT_EQ(k.count, 0) << code;
        EXPECT_FALSE(k.keepDefault) << code;
    }
    // The code is AltRight here as well, so only the key, "AltGraph" instead of "Alt", tells the
    // two apart. AltGr must stay with the browser, which needs it to compose characters.
    EXPECT_TRUE(mapWebKey(webKeyEvent("AltRight", "AltGraph", altGraph)).keepDefault);
}

// Alt+Enter has a third result, toggleFullScreen. The count of 0 keeps the press from the program,
// and the cleared keepDefault keeps it from the browser.
TEST(WebKeymap, AltEnterTogglesFullScreenAndReachesNoOne) {
    WebKey k = mapWebKey(webKeyEvent("Enter", "Enter", alt));
    EXPECT_TRUE(k.toggleFullScreen);
    EXPECT_EQ(k.count, 0);
    EXPECT_FALSE(k.keepDefault);
    // The flag must come from Alt and not from Enter: plain Enter and Ctrl with the keypad's Enter
    // are ordinary keys that give bytes.
    EXPECT_FALSE(mapWebKey(webKeyEvent("Enter", "Enter", 0)).toggleFullScreen);
    EXPECT_FALSE(mapWebKey(webKeyEvent("NumpadEnter", "Enter", ctrl)).toggleFullScreen);
}

// Runs a whole text through pcKey and compares it with what dos() makes of the same text, so the
// keyboard and the program's own messages must agree on every accented letter in it.
TEST(WebKeymap, TypedCharactersBecomeCodePageBytes) {
    // This literal and the one in the next line must stay the same, or the comparison at the end
    // means nothing.
    const char* text = "Hangolás üzemmód ÁÖé";
    std::string dosBytes = dos("Hangolás üzemmód ÁÖé").c_str();
    // One character at a time, as the browser's `key` carries them.
    std::string typed;
    for (const char* p = text; *p;) {
        // Finds a character's length from its first UTF-8 byte: below 0x80 it is one byte, from
        // 0xC0 up it starts a longer one. Two is enough for this text, where é is C3 A9. A
        // character such as €, which takes three bytes, would be cut in the middle, so it can't be
        // added without changing this line.
        int n = (static_cast<unsigned char>(*p) >= 0xC0) ? 2 : 1;
        // The code stays KeyA for every character, even the space and the accented letters. With
        // no modifier held the bytes must come from key alone.
        typed += bytesOf(pcKey(webKeyEvent("KeyA", std::string_view(p, size_t(n)), 0)));
        p += n;
    }
    EXPECT_EQ(hex(typed), hex(dosBytes));
}

#ifdef ZX_HAVE_SDL_KEYMAP
// The same physical press in the window and on the page gives the same bytes.
TEST(WebKeymap, ExtendedAndControlKeysAreTheWindowsBytes) {
    // The same modifier in each back end's own notation, so one loop can drive both.
    struct Modifier {
        int web;
        uint16_t sdl;
    };
    // One modifier at a time, never two together. SDL tells left from right, and the left key
    // stands for both here.
    const Modifier modifierSets[] = {{0, KMOD_NONE}, {shift, KMOD_LSHIFT}, {ctrl, KMOD_LCTRL}, {alt, KMOD_LALT}};
    // Gives the window's bytes in the form bytesOf gives the page's. Any action other than send
    // becomes an empty string, so a key that neither side passes on compares as equal.
    auto sdlBytes = [](SDL_Keycode key, SDL_Scancode scancode, uint16_t mod) {
        MappedKey m = mapKeyDown(key, scancode, mod);
        return m.action == KeyAction::send ? std::string(reinterpret_cast<const char*>(m.bytes), m.count)
                                           : std::string();
    };
    // Counts the comparisons made, for the check at the end.
    int compared = 0;
    for (const Modifier& mod : modifierSets) {
        // SDL numbers F1 to F12 without a gap, both as key codes and as scan codes, so adding f -
        // 1 reaches each of them. The browser uses the same name for code and key, so name is
        // passed twice.
        for (int f = 1; f <= 12; ++f) {
            std::string name = "F" + std::to_string(f);
            EXPECT_EQ(hex(bytesOf(pcKey(webKeyEvent(name, name, mod.web)))),
                      hex(sdlBytes(SDLK_F1 + f - 1, SDL_Scancode(SDL_SCANCODE_F1 + f - 1), mod.sdl)))
                << name << " modifiers " << mod.web;
            ++compared;
        }
        // The navigation keys also have one name for code and key. Their SDL codes are written out
        // because they follow no order that could be counted through.
        struct Nav {
            const char* name;
            SDL_Keycode key;
            SDL_Scancode scancode;
        };
        const Nav navs[] = {
            {"Home", SDLK_HOME, SDL_SCANCODE_HOME},         {"ArrowUp", SDLK_UP, SDL_SCANCODE_UP},
            {"PageUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP},   {"ArrowLeft", SDLK_LEFT, SDL_SCANCODE_LEFT},
            {"ArrowRight", SDLK_RIGHT, SDL_SCANCODE_RIGHT}, {"End", SDLK_END, SDL_SCANCODE_END},
            {"ArrowDown", SDLK_DOWN, SDL_SCANCODE_DOWN},    {"PageDown", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN},
            {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT},   {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE},
        };
        for (const Nav& n : navs) {
            EXPECT_EQ(hex(bytesOf(pcKey(webKeyEvent(n.name, n.name, mod.web)))),
                      hex(sdlBytes(n.key, n.scancode, mod.sdl)))
                << n.name << " modifiers " << mod.web;
            ++compared;
        }
        // Letters and digits are compared only under Ctrl and Alt. Typed text has an event of its
        // own in SDL, apart from the key press that mapKeyDown is given.
        if (mod.web == ctrl || mod.web == alt) {
            for (char c = 'a'; c <= 'z'; ++c) {
                // Taking 32 away turns an ASCII small letter into its capital: 'a' is 97, 'A' is
                // 65, so the code is "KeyA" while the key stays "a".
                std::string code = std::string("Key") + char(c - 32), key(1, c);
                EXPECT_EQ(hex(bytesOf(pcKey(webKeyEvent(code, key, mod.web)))),
                          hex(sdlBytes(c, SDL_Scancode(SDL_SCANCODE_A + (c - 'a')), mod.sdl)))
                    << code << " modifiers " << mod.web;
                ++compared;
            }
            for (char d = '0'; d <= '9'; ++d) {
                std::string code = std::string("Digit") + d, key(1, d);
                // SDL's scan codes run 1 to 9 and then 0, so 0 needs its own case. Counting back
                // from SDL_SCANCODE_1 would land on the letter Z.
                auto scancode = d == '0' ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + (d - '1'));
                EXPECT_EQ(hex(bytesOf(pcKey(webKeyEvent(code, key, mod.web)))), hex(sdlBytes(d, scancode, mod.sdl)))
                    << code << " modifiers " << mod.web;
                ++compared;
            }
        }
        // The three arrays run in parallel: index k must mean the same key in all of them.
        const char* named[][2] = {{"Enter", "Enter"}, {"Escape", "Escape"}, {"Backspace", "Backspace"}};
        const SDL_Keycode namedKeys[] = {SDLK_RETURN, SDLK_ESCAPE, SDLK_BACKSPACE};
        const SDL_Scancode namedCodes[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE};
        for (int k = 0; k < 3; ++k) {
            // This skipped press is the - 1 in the total below.
            if (mod.web == alt && k == 0) continue; // Alt+Enter: full screen in both
            EXPECT_EQ(hex(bytesOf(pcKey(webKeyEvent(named[k][0], named[k][1], mod.web)))),
                      hex(sdlBytes(namedKeys[k], namedCodes[k], mod.sdl)))
                << named[k][0] << " modifiers " << mod.web;
            ++compared;
        }
    }
    // Fails if a loop is cut short or a key is added without counting it. Each of the 4 modifier
    // sets has 12 function, 10 navigation and 3 named keys, 100 in all, less the skipped one; Ctrl
    // and Alt add 26 letters and 10 digits each. That makes 99 + 72 = 171.
    EXPECT_EQ(compared, 4 * (12 + 10 + 3) - 1 + 2 * (26 + 10)); // every press above was compared
}
#endif

} // namespace
