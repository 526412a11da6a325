// The browser back end's sound: the emulated DAC (machine/dac.h, the same
// render as the window's) heard through Web Audio. Port writes arrive through
// devicePortWrite with their emulated times; the DAC renders up to each one
// and the samples go to the page, which plays them in order (an AudioWorklet,
// or scheduled buffers where there is none). The writer paces itself against
// the audio clock, as the window paces against SDL's queue, so the program
// spends as long on a sound as the sound lasts.
#pragma once

void audioIdle();     // the program waits for a key: let the sound finish cleanly
void audioShutdown(); // the program has ended
