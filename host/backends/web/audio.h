// SPDX-License-Identifier: GPL-2.0-or-later
// The browser back end's sound: the emulated DAC (the same render as the
// window's) heard through Web Audio. A playback's port writes are collected
// as the program makes them and handed to the page's audio worklet, which
// renders them through the DAC on the audio thread (host/backends/common/dacstream,
// built into the worklet's own module, host/backends/web/dacworklet.cpp); the
// program then waits until the sound has played, so it spends as long on a
// sound as the sound lasts and a stall of the page's thread leaves no gap.
// Where the page has no worklet, the sound is rendered here and handed over
// as samples.
#pragma once

void audioIdle();     // the program waits for a key: the sound plays to its end first
void audioShutdown(); // the program has ended
