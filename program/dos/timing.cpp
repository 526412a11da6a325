// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/timing.h"
#include "program/dos/device.h"

namespace {
uint64_t clockNs = 0; // emulated time since the program started
MachineCosts costs = defaultMachine;
} // namespace

MachineCosts machineCosts() { return costs; }

void setMachineCosts(MachineCosts chosen) { costs = chosen; }

uint64_t emulatedNanoseconds() { return clockNs; }

void passWaitingTime(uint64_t nanoseconds) { clockNs += nanoseconds; }

void delayStep() { clockNs += costs.stepNs; }

void waitMicroseconds(uint32_t microseconds) {
    clockNs += uint64_t(microseconds) * 1000;
    deviceWait(microseconds);
}

// Shared with port.cpp: the cost of one fetch-and-write.
void advanceClockForPortWrite() { clockNs += costs.writeNs; }
