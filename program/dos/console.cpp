// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/console.h"
#include "program/dos/dostext.h"
#include <cstdio>
#include <string>

// Looks up the code point of each byte up to the NUL, collects the UTF-8 and writes it out in one
// piece.
void consoleWrite(const char* dosText) {
    std::string utf8;
    for (const char* p = dosText; *p; ++p) {
        uint32_t cp = codePointOf(static_cast<uint8_t>(*p));
        if (cp < 0x80) utf8 += char(cp);
        else if (cp < 0x800) {
            utf8 += char(0xC0 | (cp >> 6));
            utf8 += char(0x80 | (cp & 0x3F));
        } else {
            // Three bytes are enough, since the table's highest code point is U+25A0, which
            // becomes E2 96 A0.
            utf8 += char(0xE0 | (cp >> 12));
            utf8 += char(0x80 | ((cp >> 6) & 0x3F));
            utf8 += char(0x80 | (cp & 0x3F));
        }
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}
