// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes a DOS program reads from a key, as the key maps' tests write and
// show them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// An extended key: 0, then its scan code.
inline std::string ext(uint8_t scan) { return std::string(1, '\0') + char(scan); }
inline std::string one(uint8_t b) { return std::string(1, char(b)); }

// "00 4b " for ext(0x4B): what a failed comparison prints.
inline std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    return out;
}
