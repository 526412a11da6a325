// SPDX-License-Identifier: GPL-2.0-or-later
// Key "9": the current slot's bytes to outputPort, each after tuning + 1 counting steps.
// The speed that makes, as emulated time, is given here too, so that whatever
// must match playback's pace (the converter's byte rate) takes it from the
// same place as playback's own loop.
#pragma once
#include <cstdint>

#include "program/dos/timing.h"

void playSound();

// Counting steps of the delay before each byte: tuning + 1, none for a
// negative tuning (the loop's test fails at once).
constexpr int32_t countingSteps(int32_t tuning) { return tuning < 0 ? 0 : tuning + 1; }

// Emulated time from one byte played to the next on the emulated machine: the
// delay, then the write.
inline uint64_t bytePeriodNanoseconds(int32_t tuning) {
    const MachineCosts costs = machineCosts();
    return uint64_t(countingSteps(tuning)) * costs.stepNs + costs.writeNs;
}

// Bytes a second that playback sends at this tuning (64: about 11,001 on the
// default machine).
inline double byteRate(int32_t tuning) { return 1e9 / double(bytePeriodNanoseconds(tuning)); }
