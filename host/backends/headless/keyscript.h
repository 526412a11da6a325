// SPDX-License-Identifier: GPL-2.0-or-later
// Key scripts of the headless runner: the keys a user would press, as text.
//
// Tokens are separated by white space; "#" starts a comment to the end of the
// line (inside a quoted text it is typed). A token is one of:
//   - a single printable ASCII character: that key ("#" only as byte:23);
//   - a key name: Left Right Up Down Home End PgUp PgDn Ins Del F1..F12 Enter
//     Esc Tab ShiftTab Backspace Space Ctrl+Left Ctrl+Right Ctrl+Home Ctrl+End
//     Ctrl+Enter Ctrl+A..Ctrl+Z Alt+A..Alt+Z Alt+0..Alt+9 (case as written);
//   - "text": each character typed, UTF-8 turned into code page bytes (a
//     character the code page lacks is an error); the text ends at the next
//     double quote on the same line, which must end the token;
//   - byte:NN: the hex code NN (one or two digits) as one ordinary key;
//   - snap:NAME: a snapshot NAME.pgm, taken when the program next asks for a
//     key after the keys before it (NAME: no "/", not "." or "..");
//   - wait:MS: MS milliseconds (1 to 3600000) of emulated time pass, from when
//     the program next asks for a key, before that key comes.
// Extended keys give two raw reads, 0 and then the PC scan code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KeyScriptSnap {
    std::string name;
    size_t keysBefore; // raw reads that come before it in the script
};

struct KeyScriptWait {
    uint32_t milliseconds;
    size_t keysBefore; // raw reads that come before it in the script
};

struct KeyScript {
    std::vector<uint8_t> keys; // raw reads, in order
    std::vector<KeyScriptSnap> snaps;
    std::vector<KeyScriptWait> waits;
};

struct KeyScriptError {
    int line = 0;      // 1-based line where the bad token starts
    std::string token; // the token as written
    std::string why;
};

// False, with the first bad token in `error`, when the script has one.
bool parseKeyScript(const std::string& text, KeyScript& script, KeyScriptError& error);
