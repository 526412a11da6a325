// The SDL back end's sound: the emulated DAC heard through the default audio
// device. The window code calls these; writes come through devicePortWrite.
#pragma once

void audioIdle();     // the program waits for a key: let the sound finish cleanly
void audioShutdown(); // closing down
