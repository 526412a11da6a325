// SPDX-License-Identifier: GPL-2.0-or-later
// Mix's byte work, apart from its prompt and drawing so that it can be run on
// any slots directly.
#pragma once
#include "program/model/state.h"

// Fills `result` from `first` and `second` (slots 1 and 2 in the program):
// below the shorter length each byte is 127 - (a + b), wrapped to 8 bits; from
// there up to the longer length the longer sound's bytes, unmixed. On equal
// lengths `second` counts as the shorter, so the last byte is `first`'s.
// `result` takes the longer length, silence (127) past it, the loaded flag and
// the name "mix"; its redraw flag is left alone. Reads and writes at index i
// only, so `result` may be one of the other two.
void mixSounds(const SampleSlot& first, const SampleSlot& second, SampleSlot& result);
