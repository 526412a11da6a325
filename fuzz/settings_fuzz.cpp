// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file as a hand editor could leave it: whatever it holds, the
// directory taken fits the program's 20 characters, and what the program
// writes back reads back as the same values. (The tuning is bounded after the
// scan, by the start-up that reads the file.)
#include "program/core/settings.h"
#include "program/model/state.h"
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int16_t tuning = defaultTuning;
    uint16_t port = defaultOutputPort;
    std::string directory;
    scanSettings(text, tuning, port, directory);
    if (directory.size() > maxDirectoryChars) __builtin_trap();

    const std::string written = formatSettings(tuning, port, directory);
    int16_t tuningAgain = defaultTuning;
    uint16_t portAgain = defaultOutputPort;
    std::string directoryAgain;
    scanSettings(written, tuningAgain, portAgain, directoryAgain);
    if (tuningAgain != tuning || portAgain != port || directoryAgain != directory) __builtin_trap();
    return 0;
}
