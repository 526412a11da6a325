// SPDX-License-Identifier: GPL-2.0-or-later
// The byte work of Reverse and Mirror, apart from their prompt so that it can
// be run on any slot directly.
#pragma once
#include <cstdint>
#include "program/model/state.h"

// Mirror takes sounds up to this length: twice it still fits the buffer.
constexpr int32_t longestMirrorable = 32766;

// Reverses buffer[0..length] in place.
void reverseBytes(uint8_t* buffer, int32_t length);

// Follows the slot's sound by its reversed copy, turning at index `length`,
// and doubles `length`. False, with nothing changed, for a sound longer than
// longestMirrorable. The redraw flag is left alone.
bool mirrorSound(SampleSlot& slot);
