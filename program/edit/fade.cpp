// SPDX-License-Identifier: GPL-2.0-or-later
// "7": a straight loudness ramp from the cursor. Each byte's gain comes from
// its index in five stages (r, x, t, u, g); the roundings to single precision
// and the 16-bit wraps sit exactly where the DOS program had them, since they
// decide bytes: near the cursor the gain can exceed 156/154, and on very short
// sounds u wraps into gains far above 1.
#include "program/edit/commands.h"
#include "program/edit/operations.h"
#include "program/edit/scaling.h"

void runFade() { runEditMode(EditCommand::fade); }

namespace {

// A quotient of two small integers, rounded to single precision (r and t).
float singleQuotient(int32_t numerator, int32_t denominator) {
    return static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
}

// t is 0 at the cursor and 1 at the ramp's far end; u runs from 37 to 114 and
// the gain is (230 - 2u) / 154. Both u and the numerator keep 16 bits: far
// outside the ramp (t = -624 on a sound of length 1) they wrap, as they did.
float rampGain(float t) {
    const auto u = static_cast<int16_t>(static_cast<int32_t>(static_cast<double>(t) * 77.0 + 37.0));
    const auto numerator = static_cast<int16_t>(230 - u - u);
    return singleGain(numerator, 154.0);
}

// t, u and g depend on the byte only through x (0..625), which runs through
// its values in order: the gain is worked out again only when x changes.
struct RampStep {
    int16_t x = -1;
    float gain = 0.0f;
};

} // namespace

// A sound of length 0 keeps its byte in both directions (docs/FAITHFUL.md,
// "Fade of a sound of length 0").
void applyFadeOut(SampleSlot& slot, int16_t cursorX) {
    const int32_t length = slot.length;
    if (length == 0) return; // r would be 0 / 0: the only byte stays as it is
    RampStep step;
    for (int32_t i = columnToIndex(cursorX, length); i <= length; ++i) {
        const float r = singleQuotient(i, length);
        const auto x = static_cast<int16_t>(static_cast<double>(r) * 625.0);
        // The divisor is odd, never 0; negative for the cursor at 626..632.
        if (step.x != x) step = {x, rampGain(singleQuotient(x - cursorX, 625 - cursorX))};
        slot.buffer[i] = scaleAboutCentre(slot.buffer[i], step.gain);
    }
}

void applyFadeIn(SampleSlot& slot, int16_t cursorX) {
    const int32_t length = slot.length;
    if (length == 0) return; // as for the fade out
    int32_t start = columnToIndex(cursorX, length);
    if (start > length) start = length;
    RampStep step;
    for (int32_t i = start; i >= 0; --i) {
        const float r = singleQuotient(length - i, length);
        const auto x = static_cast<int16_t>(625.0 - static_cast<double>(r) * 625.0);
        if (step.x != x) step = {x, rampGain(singleQuotient(cursorX - x, cursorX))};
        slot.buffer[i] = scaleAboutCentre(slot.buffer[i], step.gain);
    }
}
