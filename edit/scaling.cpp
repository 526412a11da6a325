#include "edit/scaling.h"

// The build has floating-point contraction off: a fused multiply-add here
// would skip the rounding of b * g and change some bytes from one machine to
// the next.

float singleGain(int32_t numerator, double denominator) {
    return static_cast<float>(static_cast<double>(numerator) / denominator);
}

int32_t scaleAboutCentreValue(uint8_t b, float gain) {
    const double g = gain;
    const double v = static_cast<double>(b) * g + (127.0 - g * 127.0);
    // Rounded to single precision first: 120.99999991 becomes 121.0 there.
    return static_cast<int32_t>(static_cast<float>(v));
}
