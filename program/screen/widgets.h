// SPDX-License-Identifier: GPL-2.0-or-later
// The main screen and the small screen routines everyone shares.
// None keeps state between calls; each leaves the drawing colour at 1 except
// drawMarkerBox, which leaves the colour it was given.
#pragma once
#include <cstdint>

// What the status line's yes-or-no bar asks: "Kiléphetek ?", "Végrehajthatom ?",
// and Save's "Levágjam a végét ?" before it would cut a long file.
enum class Question : uint8_t { quit, carryOut, cutEnd };

void drawMainScreen();              // on a freshly cleared screen
void drawSlotMarkers(uint8_t slot); // the current slot's box filled
void writeSlotLabel(uint8_t slot);  // " 1. minta : " again, as the main screen has it
void drawMarkerBox(int16_t x, int16_t y, int16_t colour);
int16_t askYesNo(Question question);  // 1 yes, 0 no
void showStatusBar(const char* text); // the white bar the questions stand in, with `text`
void clearRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void showWorkingBox(); // the "Dolgozom . . ." box
