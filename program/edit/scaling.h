// SPDX-License-Identifier: GPL-2.0-or-later
// The one rule by which Volume, Fade and Echo change a byte b with a gain g:
// v = b * g + (127 - g * 127) evaluated in double precision (exact: g has a
// 24-bit mantissa), rounded to single precision, truncated toward zero, and the
// low 8 bits kept. Nothing is clipped: 370 is stored as 114, -114 as 142.
#pragma once
#include <cstdint>

// The gain as the commands hold it: a quotient rounded to single precision.
float singleGain(int32_t numerator, double denominator);

// The scaled value before its low 8 bits are taken (Echo adds it to a byte).
int32_t scaleAboutCentreValue(uint8_t b, float gain);

inline uint8_t scaleAboutCentre(uint8_t b, float gain) {
    return static_cast<uint8_t>(static_cast<uint32_t>(scaleAboutCentreValue(b, gain)) & 0xFFu);
}
