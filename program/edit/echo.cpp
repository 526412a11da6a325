// SPDX-License-Identifier: GPL-2.0-or-later
// "8": a copy of the sound, scaled about 127 by the level markers' gain, added
// one delay later. The pass runs forward over the bytes it changes, so an echo
// landing inside the old sound is read again as a source and echoed once more:
// a repeating, decaying echo.
#include "program/edit/commands.h"
#include "program/edit/operations.h"
#include "program/edit/scaling.h"

void runEcho() { runEditMode(EditCommand::echo); }

// Echoes are written only below this index, and the sound grows at most to it:
// the buffer's last byte never receives one (docs/FAITHFUL.md, "Echo stops at
// index 65,533").
constexpr int32_t echoLimit = maxLength;

void applyEcho(SampleSlot& slot, int16_t upper, int16_t lower, int16_t cursorX) {
    const float gain = singleGain(static_cast<int16_t>(lower - upper), 154.0);
    const int32_t length = slot.length;
    const int32_t delay = columnToIndex(cursorX, length);
    uint8_t* const sound = slot.buffer;

    for (int32_t i = 0; i <= length; ++i) {
        const int32_t j = i + delay;
        if (j >= echoLimit) break; // so is every later one
        // Already echoed when i >= delay; 0 < gain < 1 keeps a within 1..253.
        const int32_t a = scaleAboutCentreValue(sound[i], gain);
        // Past the old end the echo lands on silence, whatever the buffer holds.
        const int32_t e = j <= length ? sound[j] : 127;
        // The sum less 128: silence meeting the echo of silence gives 126.
        sound[j] = static_cast<uint8_t>(a + e + 128);
    }
    slot.length = length + delay < echoLimit ? length + delay : echoLimit;
}
