// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/port.h"
#include "platform/device.h"
#include "platform/timing.h"

void advanceClockForPortWrite();

void writePort(uint16_t port, uint8_t value) {
    // Advance first: the time read below then includes this write's own step.
    advanceClockForPortWrite();
    devicePortWrite(port, value, emulatedNanoseconds());
}
