// The emulated parallel-port DAC and the output stage behind it, turning the
// levels written to the port over emulated time into audio samples.
// Shared by the SDL back end (heard) and the headless runner (--wav).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PortWriteRecord;

// Renders a whole run's writes (only those to ports the DAC listens at) into
// mono 16-bit samples at `rate`, up to `endNs`, and writes them as a WAV file.
bool writeDacWav(const std::string& path, const std::vector<PortWriteRecord>& writes, uint64_t endNs,
                 int rate = 48000);
