// SPDX-License-Identifier: GPL-2.0-or-later
// Draws a sound as a dot plot in a rectangle, with its label line 9 rows above.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A heading: the name at x+100, the length at x+200 (the main loop) or x+210
// (the waveform view). The name's place ends where the length begins.
constexpr int16_t headingNameOffset = 100;
constexpr int16_t headingLengthOffset = 200;
constexpr std::size_t headingNameCells = (headingLengthOffset - headingNameOffset) / 8;

// A name as its heading shows it: whole when it fits its twelve cells, else
// cut to eleven and a mark. A name with a folder keeps its end, the file's
// own name, behind "«"; any other keeps its start, before "»".
std::string headingName(const std::string& name);

void drawWaveform(const uint8_t* samples, int32_t length, int16_t left, int16_t top, int16_t right, int16_t bottom,
                  uint8_t clearFirst, const char* label, uint8_t labelColour, uint8_t thin);

// Slot `slot` (1..3) in its panel of the main screen: the panel cleared, the
// sound drawn as fastDraw says, its name on the label line.
void drawSlotPanel(uint8_t slot);
