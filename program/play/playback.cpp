// SPDX-License-Identifier: GPL-2.0-or-later
// Key "9": every byte of the current slot's sound goes to outputPort, each after
// its counting loop. The loop is the only timing there is, so it runs in full:
// each step is a delayStep() of the emulated processor, never skipped or folded.
#include "program/play/playback.h"
#include "program/model/state.h"
#include "program/dos/port.h"
#include "program/dos/timing.h"

void playSound() {
    SampleSlot& slot = currentSlotRecord();
    if (slot.loaded == 0) return;
    for (int32_t i = 0; i <= slot.length; ++i) {
        // Counting from 0 while the counter is at most tuning; 32 bits wide, so
        // even a hand-edited tuning of 32,767 lets the delay end.
        const int32_t steps = countingSteps(editor.tuning);
        for (int32_t counter = 0; counter < steps; ++counter) delayStep();
        writePort(editor.outputPort, slot.buffer[i]);
    }
}
