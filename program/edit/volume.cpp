// SPDX-License-Identifier: GPL-2.0-or-later
// Volume ("2"): every byte rescaled about 127 by the level markers' distance
// over the reference lines' 80 rows. The length never changes.
#include "program/edit/commands.h"
#include "program/edit/operations.h"
#include "program/edit/scaling.h"

void runVolume() { runEditMode(EditCommand::volume); }

// The factor is one of k / 20 for k = 1..38, exactly 1.0 at the start rows.
// Loud bytes wrap around instead of being clipped.
void applyVolume(SampleSlot& slot, int16_t upper, int16_t lower) {
    const float factor = singleGain(lower - upper, 80.0);
    for (int32_t i = 0; i <= slot.length; ++i) slot.buffer[i] = scaleAboutCentre(slot.buffer[i], factor);
}
