#include "play/playback.h"
// STUB
void playSound() {}
