// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated parallel-port DAC and the output stage behind it, turning the
// levels written to the port over emulated time into audio samples.
// One render for everything that plays a sound: the SDL back end (heard), the
// headless runner (--wav) and the converter's export.
//
// What it models, as an analog circuit heard through a perfect converter:
// - The DAC listens at the ports dacListensAt() names (port.h). A write there
//   sets its level, held until the next write; before any write it is 128.
//   A write to any other port only moves time on.
// - The held levels go through a DC blocker of about 20 Hz (the amplifier's
//   coupling capacitor) and a 2nd-order Butterworth low-pass of about 9 kHz
//   (the DAC's output stage), both with the responses of the analog parts.
// - Up to 20 kHz (at output rates below 48 kHz, up to 0.43 of the rate) the
//   output follows that model to within 0.2 dB, including
//   the images the sample-and-hold itself puts there at slow tunings. What the
//   model puts above the output's Nyquist frequency is removed before it can
//   fold back: every alias stays below -70 dB of its source at every tuning.
//   The output stage lags the writes by about 0.1 ms, as the analog parts do,
//   and nothing of a write is heard before it.
// - Headroom: dacFullScale is chosen so that at 48 kHz no byte stream can
//   clip, the worst being a full swing after a long hold at one end (the DC
//   blocker then doubles it) with the filters' overshoot on top. The render
//   is linear; nothing is limited. (At lower rates the output's own band cuts
//   into the low-pass's and rings more: below 44.1 kHz the loudest streams
//   can reach full scale, where samples are clamped.)
// - When the writes stop, the last byte sounds as long as the one before it
//   took to arrive (at most dacMaxHoldNs), then the amplifier lets go: the
//   output settles to exact silence within dacRingOutNs, with no thump and no
//   offset, although the DAC itself still holds its level (255 after a freshly
//   loaded sound). The next write brings it back.
// Only the emulated time stamps of the writes drive it, never the real clock,
// so a run renders to the same samples every time.
//
// Inside: the held levels are integrated exactly at twice the output rate (a
// B-spline of degree 8, eight boxes deep, which keeps every alias below -80 dB
// of its source in the audible band), filtered there, the boxes' droop made
// good by a 5-tap FIR, and decimated by libsoxr with a steep minimum-phase
// low-pass. Three files: the output stage (dacstage.cpp), the stream of writes
// (dac.cpp) and the whole run (dacrun.cpp), sharing dac_private.h.
//
// Streaming use (SDL): dacStart once, then dacWrite for every port write with
// its emulated time; each call appends the samples that are ready by then,
// which trail the writes by up to 10 ms while a sound plays. When the
// program goes idle, dacRenderUntil(dac, dacSettledNs(dac), out) gives the
// rest of the sound and its tail; dacRestart maps the next write to a new
// start of the stream, since the emulated time between two sounds is no real
// time. Writes and the times given are in time order.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "program/dos/port.h"

constexpr int dacDefaultRate = 48000;
constexpr uint64_t dacFirstHoldNs = 100'000;                // a byte that starts a sound, with none before it to go by
constexpr uint64_t dacMaxHoldNs = 20'000'000;               // the longest a byte keeps sounding after the writes stop
constexpr uint64_t dacRingOutNs = 5'000'000;                // the output stage dying away after the release
constexpr uint64_t dacTailNs = dacMaxHoldNs + dacRingOutNs; // always enough to reach silence
constexpr double dacFullScale = 13100.0;                    // output for a step of 128 levels (headroom for any stream)

struct DacStage; // the output stage's state (dac_private.h, the DAC's own)
struct DacStageRelease {
    void operator()(DacStage* stage) const;
};

// One DAC and its output stage. It owns its state: move it, do not copy it.
struct DacOutput {
    int rate = dacDefaultRate;                        // output samples a second
    uint64_t originNs = 0;                            // emulated time where sample 0 of the stream begins
    std::unique_ptr<DacStage, DacStageRelease> stage; // made by dacStart
};

// A DAC at level 128 before any write, filters at rest, the stream starting at
// emulated time 0. A rate outside 1,000..1,000,000 is taken as dacDefaultRate.
void dacStart(DacOutput& dac, int rate = dacDefaultRate);

// Renders up to emulated time `ns` and appends the samples ready by then
// (none when the stream is already past it). Once the output has settled,
// every sample complete by `ns` is out.
void dacRenderUntil(DacOutput& dac, uint64_t ns, std::vector<int16_t>& out);

// A port write at emulated time `ns`: renders up to it, then the DAC takes the
// value if it listens at `port`.
void dacWrite(DacOutput& dac, uint64_t ns, uint16_t port, uint8_t value, std::vector<int16_t>& out);

// Emulated time from which the output is silent until the next write; 0 when
// the DAC was never written.
uint64_t dacSettledNs(const DacOutput& dac);

// Starts the stream anew: its next sample begins at emulated time `originNs`.
// The filters keep their state, so call it once the output has settled (what
// has not been handed out by then is dropped).
void dacRestart(DacOutput& dac, uint64_t originNs);

// Renders a whole run's writes into mono 16-bit samples at `rate`: from
// emulated time 0 to `endNs` (or the last write, if later), then dacTailNs more
// for the sound to settle, as a user would hear it. The writes are in time
// order, as logged.
std::vector<int16_t> renderDac(const std::vector<PortWriteRecord>& writes, uint64_t endNs, int rate = dacDefaultRate);

// renderDac with the writes handed over in pieces, so that a long run need not
// be held whole: dacRunStart (with the time of the last write, if known, so
// that the samples' room is made at once), dacRunWrites for each piece in
// order, dacRunFinish with the run's end. The samples are renderDac's.
struct DacRun {
    DacOutput dac;
    std::vector<int16_t> samples;
    uint64_t endNs = 0; // the latest time known of the run
};
void dacRunStart(DacRun& run, uint64_t lastNs, int rate = dacDefaultRate);
void dacRunWrites(DacRun& run, const PortWriteRecord* writes, size_t count);
std::vector<int16_t> dacRunFinish(DacRun& run, uint64_t endNs);

// A run's writes laid out as a listener hears them. No emulated time passes
// while the program waits for a key, so a sound played right after another
// would begin before that one has died away; the window's audio plays it only
// once the first has settled, and so does this: the writes from each index in
// `soundStarts` (the first write after a wait for a key, ascending) on are
// moved later until the sound before has settled, if it has not. Gives how
// far the last write moved, by which the end of the run moves too.
uint64_t dacSeparateSounds(std::vector<PortWriteRecord>& writes, const std::vector<size_t>& soundStarts);
