/*
 * Draws nothing and answers input calls at once with constants.
 */
#include "screen/widgets.h"
// STUB
void drawMainScreen() {}
void drawSlotMarkers(uint8_t) {}
void drawMarkerBox(int16_t, int16_t, int16_t) {}
// 1 means yes, whatever the message.
int16_t askYesNo(uint8_t) { return 1; }
void clearRect(int16_t, int16_t, int16_t, int16_t) {}
void showWorkingBox() {}
int16_t readKey() { return '0'; }
