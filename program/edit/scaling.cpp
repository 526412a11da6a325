// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/edit/scaling.h"

// Every step before the rounding to single precision is exact in double
// precision (a byte times a 24-bit gain, and 127 times it), so an evaluation
// in a wider format gives the same v. The build has floating-point
// contraction off all the same: a fused multiply-add must never be what
// decides a rounding here. The one rounding that matters is the cast to float.

float singleGain(int32_t numerator, double denominator) {
    return static_cast<float>(static_cast<double>(numerator) / denominator);
}

int32_t scaleAboutCentreValue(uint8_t b, float gain) {
    const double g = gain;
    const double v = static_cast<double>(b) * g + (127.0 - g * 127.0);
    // Rounded to single precision first: 120.99999991 becomes 121.0 there.
    return static_cast<int32_t>(static_cast<float>(v));
}
