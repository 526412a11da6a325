// The main screen and the small screen routines everyone shares.
// None keeps state between calls; each leaves the drawing colour at 1 except
// drawMarkerBox, which leaves the colour it was given.
#pragma once
#include <cstdint>

void drawMainScreen();                       // on a freshly cleared screen
void drawSlotMarkers(uint8_t slot);          // the current slot's box filled
void drawMarkerBox(int16_t x, int16_t y, int16_t colour);
int16_t askYesNo(uint8_t message);           // 0 "Kiléphetek", else "Végrehajthatom"; 1 yes, 0 no
void clearRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void showWorkingBox();                       // the "Dolgozom . . ." box
