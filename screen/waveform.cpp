#include "screen/waveform.h"
// STUB
void drawWaveform(const uint8_t*, int32_t, int16_t, int16_t, int16_t, int16_t, uint8_t, const char*, uint8_t, uint8_t) {}
