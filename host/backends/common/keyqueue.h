// SPDX-License-Identifier: GPL-2.0-or-later
// The keys a back end has taken in and the program has not read yet, oldest
// first, as the BIOS hands them over (an extended key is 0 and its scan code).
// The back end appends to `bytes`; keyWaiting and readRawKey take from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct KeyQueue {
    std::string bytes;    // the program's keys, oldest first
    size_t readIndex = 0; // next byte of `bytes` to hand out

    bool available() const { return readIndex < bytes.size(); }
    size_t waiting() const { return bytes.size() - readIndex; }

    int take() {
        auto b = static_cast<uint8_t>(bytes[readIndex++]);
        if (readIndex == bytes.size()) {
            bytes.clear();
            readIndex = 0;
        }
        return b;
    }
};
