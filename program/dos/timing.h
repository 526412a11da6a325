// SPDX-License-Identifier: GPL-2.0-or-later
// Time as the program sees it: an emulated clock, advanced only by what the
// period machine would have spent time on, so every run of the same keys takes
// the same emulated time on any host.
// - waitMicroseconds: the BIOS wait service. The SDL back end also sleeps on a
//   running real-time schedule (the frame stays visible); headless does not.
// - delayStep: one counting step of playback's busy-wait loop. It really runs:
//   every call advances the emulated clock by one step of the period processor.
// - writePort (port.h) advances the clock by the cost of fetching and writing.
#pragma once
#include <cstdint>

void waitMicroseconds(uint32_t microseconds);
void delayStep();
uint64_t emulatedNanoseconds();
// For a back end: time that passed while the program sat waiting for a key
// (the runner's wait:, which a blocking read must not skip).
void passWaitingTime(uint64_t nanoseconds);

// Costs of the emulated processor, in nanoseconds: a counting step, and the
// fetch and write of a byte with the rest of its loop.
struct MachineCosts {
    uint64_t stepNs;
    uint64_t writeNs;
};

// The machine emulated unless the back end chooses another (periodmachine.h):
// tuning 64 plays about 11,000 bytes a second, 0 about 388,000, 256 about 2,800.
constexpr uint64_t delayStepNanoseconds = 1380;
constexpr uint64_t portWriteNanoseconds = 1200;
constexpr MachineCosts defaultMachine{delayStepNanoseconds, portWriteNanoseconds};

MachineCosts machineCosts();
void setMachineCosts(MachineCosts costs);
