// The settings file as a hand editor could leave it: whatever it holds, the
// directory taken fits the program's 20 characters, and what the program
// writes back reads back as the same values. (The tuning is bounded after the
// scan, by the start-up that reads the file.)
#include "core/settings.h"
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int16_t tuning = 64;
    uint16_t port = 0x378;
    std::string directory;
    scanSettings(text, tuning, port, directory);
    if (directory.size() > 20) __builtin_trap();

    const std::string written = formatSettings(tuning, port, directory);
    int16_t tuningAgain = 64;
    uint16_t portAgain = 0x378;
    std::string directoryAgain;
    scanSettings(written, tuningAgain, portAgain, directoryAgain);
    if (tuningAgain != tuning || portAgain != port || directoryAgain != directory) __builtin_trap();
    return 0;
}
