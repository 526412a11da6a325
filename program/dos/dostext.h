// SPDX-License-Identifier: GPL-2.0-or-later
// Texts of the program are written readably in UTF-8 in the source and turned
// into the DOS code page (437, with Á at 0x8F) at compile time:
//     outTextXY(340, 114, dos("Hangolás").c_str());
// A character the code page lacks stops the build.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dostext_detail {
// Unicode code point -> code page byte, 0 when the page lacks it.
constexpr uint8_t toCodePage(uint32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    // The code page's table, four to a line.
    // clang-format off
    switch (cp) {
    case 0xC7: return 0x80; case 0xFC: return 0x81; case 0xE9: return 0x82; case 0xE2: return 0x83;
    case 0xE4: return 0x84; case 0xE0: return 0x85; case 0xE5: return 0x86; case 0xE7: return 0x87;
    case 0xEA: return 0x88; case 0xEB: return 0x89; case 0xE8: return 0x8A; case 0xEF: return 0x8B;
    case 0xEE: return 0x8C; case 0xEC: return 0x8D; case 0xC4: return 0x8E; case 0xC1: return 0x8F;
    case 0xC9: return 0x90; case 0xE6: return 0x91; case 0xC6: return 0x92; case 0xF4: return 0x93;
    case 0xF6: return 0x94; case 0xF2: return 0x95; case 0xFB: return 0x96; case 0xF9: return 0x97;
    case 0xFF: return 0x98; case 0xD6: return 0x99; case 0xDC: return 0x9A; case 0xA2: return 0x9B;
    case 0xA3: return 0x9C; case 0xA5: return 0x9D; case 0xE1: return 0xA0; case 0xED: return 0xA1;
    case 0xF3: return 0xA2; case 0xFA: return 0xA3; case 0xF1: return 0xA4; case 0xD1: return 0xA5;
    case 0xAB: return 0xAE; case 0xBB: return 0xAF; case 0xB0: return 0xF8;
    default: return 0;
    }
    // clang-format on
}
} // namespace dostext_detail

// A NUL-terminated text in the DOS code page; size() counts DOS characters.
template <std::size_t N> struct DosText {
    char bytes[N] = {};
    std::size_t count = 0;
    constexpr const char* c_str() const { return bytes; }
    constexpr std::size_t size() const { return count; }
};

template <std::size_t N> consteval DosText<N> dos(const char (&utf8)[N]) {
    DosText<N> out;
    std::size_t i = 0;
    while (i + 1 < N) {
        auto b = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = b;
        int extra = 0;
        if (b >= 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if (b >= 0x80) throw "stray UTF-8 continuation byte";
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        uint8_t c = dostext_detail::toCodePage(cp);
        if (c == 0) throw "character missing from the DOS code page";
        out.bytes[out.count++] = static_cast<char>(c);
    }
    out.bytes[out.count] = 0;
    return out;
}

// Run-time inverse for the host side (terminal output, key scripts): the code
// page byte of a code point, 0 when there is none; and the code point of a byte.
uint8_t codePageByte(uint32_t codePoint);
uint32_t codePointOf(uint8_t dosByte);
