// The emulated parallel-port DAC and the output stage behind it, turning the
// levels written to the port over emulated time into audio samples.
// Shared by the SDL back end (heard) and the headless runner (--wav).
//
// What it models:
// - The DAC listens at the ports dacListensAt() names (port.h). A write there
//   sets its level, held until the next write; before any write it is 128.
//   A write to any other port only moves time on.
// - Each output sample is the level averaged over the sample's own stretch of
//   emulated time (exact box integration over the held levels), so bytes
//   written faster than the output rate blend instead of aliasing.
// - A DC blocker of about 20 Hz (the amplifier's coupling capacitor) and a
//   2nd-order low-pass of about 9 kHz (the DAC's output stage) follow.
// - When the writes stop, the last byte sounds as long as the one before it
//   took to arrive (at most dacMaxHoldNs), then the amplifier lets go: the
//   output settles to exact silence within dacRingOutNs, with no thump and no
//   offset, although the DAC itself still holds its level (255 after a freshly
//   loaded sound). The next write brings it back.
// Only the emulated time stamps of the writes drive it, never the real clock,
// so a run renders to the same samples on every machine.
//
// Streaming use (SDL): dacStart once, then dacWrite for every port write with
// its emulated time; each call appends the samples that are complete by then.
// When the program goes idle, dacRenderUntil(dac, dacSettledNs(dac), out) gives
// the tail; dacRestart maps the next write to a new start of the stream, since
// the emulated time between two sounds is no real time.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/port.h"

constexpr int dacDefaultRate = 48000;
constexpr uint64_t dacFirstHoldNs = 100'000;   // the very first byte, with none before it to go by
constexpr uint64_t dacMaxHoldNs = 20'000'000;  // the longest a byte keeps sounding after the writes stop
constexpr uint64_t dacRingOutNs = 5'000'000;   // the low-pass dying away after the release
constexpr uint64_t dacTailNs = dacMaxHoldNs + dacRingOutNs; // always enough to reach silence
constexpr double dacFullScale = 24576.0;       // output for a step of 128 levels (headroom for overshoot)

// The whole state of one DAC and its output stage. Plain data: copy it freely.
struct DacOutput {
    int rate = dacDefaultRate;     // output samples a second
    uint64_t originNs = 0;         // emulated time where sample 0 of the stream begins
    uint64_t samplesDone = 0;      // whole samples handed out since the origin
    uint64_t positionTicks = 0;    // rendered so far, since the origin, in ns x rate
    uint8_t level = 128;           // what the DAC holds
    bool written = false;          // any write to the DAC yet
    uint64_t lastWriteNs = 0;      // emulated time of the DAC's last write
    uint64_t releaseNs = 0;        // when the output stage lets go of the held level
    bool released = false;         // let go: the output stage's input sits at rest
    double area = 0;               // this sample so far: the integral of (level - rest)
    double rest = 0;               // the DC blocker's slow average of the input
    double dcAlpha = 0;            // DC blocker's step toward the input each sample
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // low-pass, normalised biquad
    double z1 = 0, z2 = 0;         // low-pass state (transposed direct form II)
};

// A DAC at level 128 before any write, filters at rest, the stream starting at
// emulated time 0. A rate outside 1,000..1,000,000 is taken as dacDefaultRate.
void dacStart(DacOutput& dac, int rate = dacDefaultRate);

// Appends the samples that are complete by emulated time `ns` (none when the
// stream is already past it).
void dacRenderUntil(DacOutput& dac, uint64_t ns, std::vector<int16_t>& out);

// A port write at emulated time `ns`: renders up to it, then the DAC takes the
// value if it listens at `port`.
void dacWrite(DacOutput& dac, uint64_t ns, uint16_t port, uint8_t value, std::vector<int16_t>& out);

// Emulated time from which the output is silent until the next write; 0 when
// the DAC was never written.
uint64_t dacSettledNs(const DacOutput& dac);

// Starts the stream anew: its next sample begins at emulated time `originNs`.
// The filters keep their state, so call it once the output has settled.
void dacRestart(DacOutput& dac, uint64_t originNs);

// Renders a whole run's writes into mono 16-bit samples at `rate`: from
// emulated time 0 to `endNs` (or the last write, if later), then dacTailNs more
// for the sound to settle, as a user would hear it. The writes are in time
// order, as logged.
std::vector<int16_t> renderDac(const std::vector<PortWriteRecord>& writes, uint64_t endNs,
                               int rate = dacDefaultRate);
