// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL back end's sound: the emulated DAC heard through the default audio
// device. The window code calls these; writes come through devicePortWrite.
#pragma once
#include <cstdint>

void audioIdle(); // the program waits for a key: let the sound finish cleanly
// When the silent device is due to be let go (steady clock, ns), so a key
// wait can wake for it; UINT64_MAX when there is nothing to let go.
uint64_t audioReleaseDueNs();
void audioShutdown(); // closing down
