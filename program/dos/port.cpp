// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/port.h"
#include "program/dos/device.h"
#include "program/dos/timing.h"

void advanceClockForPortWrite();

void writePort(uint16_t port, uint8_t value) {
    // The clock moves first, so the byte's timestamp already includes its own write cost.
    advanceClockForPortWrite();
    devicePortWrite(port, value, emulatedNanoseconds());
}
