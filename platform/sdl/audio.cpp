// STUB
#include "platform/sdl/audio.h"
#include "platform/device.h"
void audioIdle() {}
void audioShutdown() {}
void devicePortWrite(uint16_t, uint8_t, uint64_t) {}
