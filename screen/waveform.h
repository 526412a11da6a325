// SPDX-License-Identifier: GPL-2.0-or-later
// Draws a sound as a dot plot in a rectangle, with its label line 9 rows above.
#pragma once
#include <cstdint>

void drawWaveform(const uint8_t* samples, int32_t length, int16_t left, int16_t top, int16_t right, int16_t bottom,
                  uint8_t clearFirst, const char* label, uint8_t labelColour, uint8_t thin);

// Slot `slot` (1..3) in its panel of the main screen: the panel cleared, the
// sound drawn as fastDraw says, its name on the label line.
void drawSlotPanel(uint8_t slot);
