// SPDX-License-Identifier: GPL-2.0-or-later
// The period machine's processor, as a setting of the machine: what one
// counting step of playback's delay and one fetch-and-write cost in emulated
// time. The back ends choose it (ZUMMARIX_MACHINE for the window, --machine
// for the runner and the converter, ?machine= for the page); the program only
// ever sees the emulated clock move (timing.h).
//
// A setting is a preset's name ("8088", "286", "386", "486", "default",
// case-insensitive) or a number of counting steps a second. The presets' costs
// come from the published cycle counts of the loop's instructions on each
// processor (docs/FAITHFUL.md derives them); "default" is the machine every
// earlier version emulated, tuning 64 about 11,000 bytes a second.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "program/dos/timing.h"

struct MachinePreset {
    const char* name;
    const char* processor; // as a user would name the machine
    uint64_t hertz;        // its clock; 0 for a preset given in nanoseconds
    int stepCycles;        // one counting step: INC word [bp-2]; CMP [bp-2],si; JLE taken
    int writeCycles;       // the rest of a byte: counter reset, exit test, LODSB, OUT DX,AL, LOOP
    MachineCosts costs;    // the cycles at the clock, to the nearest nanosecond
};

constexpr uint64_t cyclesToNanoseconds(int cycles, uint64_t hertz) {
    return (uint64_t(cycles) * 1'000'000'000 + hertz / 2) / hertz;
}

constexpr MachinePreset machinePreset(const char* name, const char* processor, uint64_t hertz, int stepCycles,
                                      int writeCycles) {
    return {name,       processor,   hertz,
            stepCycles, writeCycles, {cyclesToNanoseconds(stepCycles, hertz), cyclesToNanoseconds(writeCycles, hertz)}};
}

inline constexpr MachinePreset machinePresets[] = {
    machinePreset("8088", "8088 at 4.77 MHz", 4'772'727, 70, 101),
    machinePreset("286", "80286 at 12 MHz", 12'000'000, 24, 40),
    machinePreset("386", "80386DX at 33 MHz", 33'333'333, 21, 48),
    machinePreset("486", "80486DX2 at 66 MHz", 66'666'667, 8, 35),
    {"default", "the emulated machine of earlier versions", 0, 0, 0, defaultMachine},
};

// A number of steps a second keeps the default machine's ratio of a write to
// a step. Outside this range it is refused; the range starts above every
// number of four digits, so that "8086" is never taken for a speed.
constexpr uint64_t machineMinStepsPerSecond = 10'000;
constexpr uint64_t machineMaxStepsPerSecond = 100'000'000;

// The costs a setting names; false when it names none (then `costs` is left).
bool parseMachine(std::string_view setting, MachineCosts& costs);

// What a setting may be, for messages: "8088, 286, 386, 486, default or ...".
std::string machineChoices();

// For a back end that reads the setting off the machine (ZUMMARIX_MACHINE, the
// page's ?machine=): no setting leaves the default; one that names no machine
// is one line on stderr, "zummarix: WHERE must be ..., not ...", and leaves
// the default too.
void chooseMachine(const char* setting, const char* where);
