// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/machine/periodmachine.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>

// Turns a setting into the costs of a step and a write, trying preset names before a plain number,
// and applies them through chooseMachine, which reports a refused setting with the list
// machineChoices builds from the same table.
bool parseMachine(std::string_view setting, MachineCosts& costs) {
    for (const MachinePreset& preset : machinePresets) {
        std::string_view name = preset.name;
        if (name.size() == setting.size() && strncasecmp(name.data(), setting.data(), name.size()) == 0) {
            costs = preset.costs;
            return true;
        }
    }
    uint64_t stepsPerSecond = 0;
    auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), stepsPerSecond);
    // from_chars stops at the first character that is no digit, so the end test refuses "20000x";
    // a number too big for 64 bits comes back as an error.
    if (setting.empty() || error != std::errc{} || end != setting.data() + setting.size() ||
        stepsPerSecond < machineMinStepsPerSecond || stepsPerSecond > machineMaxStepsPerSecond)
        return false;
    const double stepNs = 1e9 / double(stepsPerSecond);
    const double writePerStep = double(defaultMachine.writeNs) / double(defaultMachine.stepNs);
    // 1,000,000 steps a second gives 1,000 ns a step; the write is scaled from the unrounded step,
    // so rounding happens once.
    costs = {uint64_t(std::llround(stepNs)), uint64_t(std::llround(stepNs * writePerStep))};
    return true;
}

std::string machineChoices() {
    std::string text;
    for (const MachinePreset& preset : machinePresets) text += std::string(preset.name) + ", ";
    // Drops the ", " after the last name.
    text.resize(text.size() - 2);
    return text + " or counting steps a second (" + std::to_string(machineMinStepsPerSecond) + " to " +
           std::to_string(machineMaxStepsPerSecond) + ")";
}

void chooseMachine(const char* setting, const char* where) {
    if (!setting || !*setting) return;
    MachineCosts costs;
    if (parseMachine(setting, costs)) setMachineCosts(costs);
    else std::fprintf(stderr, "zummarix: %s must be %s, not %s\n", where, machineChoices().c_str(), setting);
}
