// SPDX-License-Identifier: GPL-2.0-or-later
// Key scripts of the headless runner: any text either parses into keys and
// snapshots that fit together, or is refused naming a line of the text.
#include "host/backends/headless/keyscript.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KeyScript script;
    KeyScriptError error;
    if (!parseKeyScript(text, script, error)) {
        const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        if (error.line < 1 || error.line > lines) __builtin_trap();
        return 0;
    }
    size_t before = 0;
    for (const KeyScriptSnap& snap : script.snaps) {
        if (snap.keysBefore < before || snap.keysBefore > script.keys.size()) __builtin_trap();
        if (snap.name.empty() || snap.name.find('/') != std::string::npos || snap.name == "." || snap.name == "..")
            __builtin_trap();
        before = snap.keysBefore;
    }
    return 0;
}
