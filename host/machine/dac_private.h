// SPDX-License-Identifier: GPL-2.0-or-later
// Inside the DAC: the state of its output stage and what its three files
// give one another. Only the DAC's own files include it (dac*.cpp beside it;
// tools/check-layers.sh holds them to that): everything else sees dac.h.
//   dacstage.cpp  the output stage: integration, filters, boost, decimator
//   dac.cpp       the stream: writes, releases, silence between sounds
//   dacrun.cpp    a whole run's writes rendered at once (export, --wav)
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/machine/dac.h"

constexpr uint64_t dacTicksPerSample = 1'000'000'000; // positions count ns x rate, so one sample is 1e9 ticks
constexpr int dacOversampling = 2;                    // internal steps a sample
constexpr uint64_t dacTicksPerStep = dacTicksPerSample / dacOversampling;
// The held levels are integrated over this many boxes of a step each (a
// B-spline of this degree): at only twice the output rate it takes that many
// to keep what folds back below -80 dB.
constexpr int dacSplineDegree = 8;
constexpr int dacSplineParts = dacSplineDegree + 1; // the step a change falls in and the dacSplineDegree after it
// The parts at dacSplinePhases + 1 evenly spaced places in a step, and the
// rise to the next place: a change between two places takes its parts on the
// straight line between them, within 3e-7 of the polynomials (under a
// hundredth of the output's last bit for a full swing), for a fraction of
// their cost.
constexpr int dacSplinePhases = 512;
constexpr size_t dacChunk = 512; // steps filtered and handed to the decimator at once (256 samples)
// Changes of the input wait in a ring until their steps are filtered, which
// happens a chunk at a time: room for a chunk and the steps one write reaches.
constexpr size_t dacChangeRing = 1024;
static_assert(dacChangeRing >= dacChunk + dacSplineDegree + 1 && (dacChangeRing & (dacChangeRing - 1)) == 0);

struct soxr; // libsoxr's resampler
struct DacDecimatorRelease {
    void operator()(soxr* decimator) const;
};

// The integration's parts at one place in a step.
struct DacSplineRow {
    double part[dacSplineParts];
    double rise[dacSplineParts];
};

// Everything a DAC holds besides its rate and its origin (DacOutput's).
struct DacStage {
    uint64_t samplesDone = 0;              // samples handed out since the origin
    uint64_t stepsDone = 0;                // internal steps (2 a sample) filtered since the origin
    uint8_t level = 128;                   // what the DAC holds
    bool written = false;                  // any write to the DAC yet
    uint64_t lastWriteNs = 0;              // emulated time of the DAC's last write
    uint64_t releaseNs = 0;                // when the output stage lets go of the held level
    uint64_t releaseTick = 0;              // the same, counted as the stream's positions
    bool released = true;                  // let go (or never taken): the input sits at the DC blocker's rest
    bool quiet = true;                     // settled, decimator idle: exact silence until the next write
    double held = 0;                       // the input the output stage is heading for
    std::vector<double> changes;           // changes of the integrated input due at steps not yet filtered (a ring)
    const DacSplineRow* spline = nullptr;  // how a change spreads over the steps, by where in its step it falls
    uint64_t steadyFrom = 0;               // the step from which the input is `held` (every change in)
    double input = 0;                      // the integrated input at the last step filtered
    double rest = 0;                       // the DC blocker's slow average of the input
    double dcPole = 0;                     // the DC blocker's pole at the internal rate
    double b1 = 0, b2 = 0, a1 = 0, a2 = 0; // the low-pass at the internal rate (b0 is 0)
    double z1 = 0, z2 = 0;                 // low-pass state (transposed direct form II)
    float past[4] = {};                    // the last four steps filtered, oldest first, for the boost
    std::vector<float> steps;              // filtered, for the decimator: room for a chunk
    size_t stepsWaiting = 0;               // how many of them it has not had yet
    std::vector<float> decimated;          // decimator output, not yet handed out
    size_t decimatedRead = 0;              // the first of those not yet handed out
    std::unique_ptr<soxr, DacDecimatorRelease> decimator; // null only if it could not be made: silence
    bool decimatorSpent = false;                          // it has ended a sound and must be cleared before the next
};

// ---- the output stage (dacstage.cpp) ----------------------------------------------

// Filters at rest, the decimator made for `rate` (a rate dacStart checked).
void dacStageStart(DacStage& stage, int rate);

// The internal steps complete by `tick`; a full chunk goes to the decimator.
void dacFilterUntil(DacStage& stage, uint64_t tick);

// Hands out what the decimator gave, up to the sample before `endSample`.
void dacHandOut(DacStage& stage, uint64_t endSample, std::vector<int16_t>& out);

// The output has settled: the sound's last samples come out, and the stage
// is at rest for the next.
void dacEndSound(DacStage& stage, std::vector<int16_t>& out);

// The decimator made ready for a new sound, which begins in the silence
// already handed out so that it knows the past it answers early from.
void dacBeginSound(DacStage& stage);

// The input moves to `value` at tick `at` (not before the first step still
// to filter). Integrated over dacSplineDegree boxes of a step each, the
// change reaches the step it falls in and the dacSplineDegree after it, in
// parts that add up to it. Here, so that the write path takes it inline.
[[gnu::always_inline]] inline void dacMoveInput(DacStage& stage, double value, uint64_t at) {
    const double change = value - stage.held;
    stage.held = value;
    const uint64_t n = std::max(at / dacTicksPerStep, stage.stepsDone);
    at = std::max(at, n * dacTicksPerStep);
    // How far into the step's places the new value begins: the step's ticks
    // it covers, in (0, 1] of a step, as places from 0 to dacSplinePhases.
    constexpr double perPlace = double(dacSplinePhases) / double(dacTicksPerStep);
    const double place = double((n + 1) * dacTicksPerStep - at) * perPlace;
    const int row = std::min(int(place), dacSplinePhases - 1);
    const double along = place - row;
    const DacSplineRow& r = stage.spline[row];
    double* ring = stage.changes.data();
    constexpr uint64_t mask = dacChangeRing - 1;
#pragma GCC unroll 16
    for (int j = 0; j < dacSplineParts; ++j) ring[(n + uint64_t(j)) & mask] += change * (r.part[j] + along * r.rise[j]);
    stage.steadyFrom = n + dacSplineDegree + 1;
}

// ---- the stream (dac.cpp) ---------------------------------------------------------

// When the output stage lets go of a byte written at `ns`: it sounds until
// the next one; if none comes, for as long as it took to arrive (the sound's
// own byte period). A byte that starts a sound has none to go by.
inline uint64_t dacReleaseAfterWrite(bool startsASound, uint64_t lastWriteNs, uint64_t ns) {
    uint64_t hold = startsASound ? dacFirstHoldNs : ns - std::min(ns, lastWriteNs);
    return ns + std::min(hold, dacMaxHoldNs);
}

// dacWrite for each of `count` writes in turn, the write path inline.
void dacWriteAll(DacOutput& dac, const PortWriteRecord* writes, size_t count, std::vector<int16_t>& out);
