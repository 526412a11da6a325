// SPDX-License-Identifier: GPL-2.0-or-later
// Port output: writing one byte to an I/O port address. The back end hands the
// byte, with its emulated time, to the emulated parallel-port DAC, which listens
// at 0x378 and 0x278 (and 0x220, 0x240, where a card would be); a write to any
// other port goes nowhere.
#pragma once
#include <cstdint>

void writePort(uint16_t port, uint8_t value);

// One write as the back ends see it.
struct PortWriteRecord {
    uint64_t timeNs; // emulated time of the write
    uint16_t port;
    uint8_t value;
};

constexpr bool dacListensAt(uint16_t port) { return port == 0x378 || port == 0x278 || port == 0x220 || port == 0x240; }
