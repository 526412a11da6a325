// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/machine/dac.h"
#include "program/dos/port.h"
#include <soxr.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>

namespace {

constexpr uint64_t ticksPerSample = 1'000'000'000; // positions count ns x rate, so one sample is 1e9 ticks
constexpr int oversampling = 2;                    // internal steps a sample
constexpr uint64_t ticksPerStep = ticksPerSample / oversampling;
constexpr double lowPassHz = 9000;
constexpr double dcBlockerHz = 20;
constexpr double pi = 3.14159265358979323846;
// The held levels are integrated over this many boxes of a step each (a
// B-spline of this degree): at only twice the output rate it takes that many
// to keep what folds back below -80 dB. Their droop in the audible band is
// made good by a short symmetric FIR at the steps, fitted to the whole
// chain's response (within 0.06 dB of the analog model up to 20.4 kHz).
constexpr int splineDegree = 8;
constexpr double boostNear = -1.148261, boostFar = 0.207406; // taps 1 and 2 steps from the centre
constexpr double boostCentre = 1 - 2 * (boostNear + boostFar);
// The decimator answers early (its filter is minimum phase but aligned on its
// peak), by more than the spline and the boost lag behind; its output is kept
// this many samples later, so that nothing is heard before the write that
// causes it (the first sound then comes at least 44 us after its write).
constexpr size_t causalDelaySamples = 2;
constexpr size_t decimatorChunk = 512; // steps filtered and handed to the decimator at once (256 samples)
// Changes of the input wait in a ring until their steps are filtered, which
// happens a chunk at a time: room for a chunk and the steps one write reaches.
constexpr size_t changeRing = 1024;
static_assert(changeRing >= decimatorChunk + splineDegree + 1 && (changeRing & (changeRing - 1)) == 0);

double signalOf(uint8_t level) { return (double(level) - 128.0) / 128.0; }

uint64_t ticksOf(const DacOutput& dac, uint64_t ns) {
    return ns <= dac.originNs ? 0 : (ns - dac.originNs) * uint64_t(dac.rate);
}

// When the output stage lets go of a byte written at `ns`: it sounds until
// the next one; if none comes, for as long as it took to arrive, which is the
// sound's own byte period. A byte that starts a sound (the output was silent)
// has none to go by.
uint64_t releaseAfterWrite(bool startsASound, uint64_t lastWriteNs, uint64_t ns) {
    uint64_t hold = startsASound ? dacFirstHoldNs : ns - std::min(ns, lastWriteNs);
    return ns + std::min(hold, dacMaxHoldNs);
}

// The uniform B-spline basis of degree splineDegree, as polynomials in how
// far into its step a change falls: part j (the step it falls in, then the
// ones after) is splineBasis[k][j] x^k summed, over the degree's factorial.
// Built once by the Cox-de Boor recursion in whole numbers, so exact.
constexpr int splineParts = splineDegree + 1; // the step a change falls in and the splineDegree after it
struct SplineBasis {
    double coefficient[splineDegree + 1][splineParts]; // [power][part]
};
constexpr SplineBasis makeSplineBasis() {
    // M[j][k]: the coefficient of x^k of (order - 1)! times the cardinal
    // B-spline of the current order at j + x.
    int64_t m[splineDegree + 1][splineDegree + 1] = {{1}};
    for (int order = 1; order <= splineDegree; ++order) {
        // M_(o+1)(t) = (t M_o(t) + (o + 1 - t) M_o(t - 1)) / o, at t = j + x;
        // the 1/o is gathered into the factorial.
        int64_t next[splineDegree + 1][splineDegree + 1] = {};
        for (int j = 0; j <= order; ++j) {
            for (int k = 0; k < order; ++k) {
                const int64_t here = j < order ? m[j][k] : 0, before = j > 0 ? m[j - 1][k] : 0;
                next[j][k] += j * here + (order + 1 - j) * before; // the constant parts of t and o + 1 - t
                next[j][k + 1] += here - before;                   // their parts in x
            }
        }
        for (int j = 0; j <= splineDegree; ++j)
            for (int k = 0; k <= splineDegree; ++k) m[j][k] = next[j][k];
    }
    int64_t factorial = 1;
    for (int o = 2; o <= splineDegree; ++o) factorial *= o;
    SplineBasis basis{};
    for (int j = 0; j <= splineDegree; ++j)
        for (int k = 0; k <= splineDegree; ++k) basis.coefficient[k][j] = double(m[j][k]) / double(factorial);
    return basis;
}
constexpr SplineBasis splineBasis = makeSplineBasis();
static_assert(splineBasis.coefficient[splineDegree][0] * 40320 == 1); // the first part is x^8 / 8!

// The parts at splinePhases + 1 evenly spaced places in a step, and the
// rise to the next place: a change between two places takes its parts on the
// straight line between them, within 3e-7 of the polynomials (under a hundredth of
// the output's last bit for a full swing), for a fraction of their cost.
constexpr int splinePhases = 512;

} // namespace

struct SplineRow {
    double part[splineParts];
    double rise[splineParts];
};

namespace {

const SplineRow* splineTable() {
    static const std::vector<SplineRow> table = [] {
        auto at = [](double x, int j) {
            double sum = 0;
            for (int k = splineDegree; k >= 0; --k) sum = sum * x + splineBasis.coefficient[k][j];
            return sum;
        };
        std::vector<SplineRow> rows(splinePhases);
        for (int i = 0; i < splinePhases; ++i) {
            for (int j = 0; j < splineParts; ++j) {
                const double here = at(double(i) / splinePhases, j), next = at(double(i + 1) / splinePhases, j);
                rows[size_t(i)].part[j] = here;
                rows[size_t(i)].rise[j] = next - here;
            }
        }
        return rows;
    }();
    return table.data();
}

// The input moves to `value` at tick `at` (not before the first step still
// to filter). Integrated over splineDegree boxes of a step each, the change
// reaches the step it falls in and the splineDegree after it, in parts that
// add up to it.
[[gnu::always_inline]] inline void moveInput(DacOutput& dac, double value, uint64_t at) {
    const double change = value - dac.held;
    dac.held = value;
    const uint64_t n = std::max(at / ticksPerStep, dac.stepsDone);
    at = std::max(at, n * ticksPerStep);
    // How far into the step's places the new value begins: the step's ticks
    // it covers, in (0, 1] of a step, as places from 0 to splinePhases.
    constexpr double perPlace = double(splinePhases) / double(ticksPerStep);
    const double place = double((n + 1) * ticksPerStep - at) * perPlace;
    const int row = std::min(int(place), splinePhases - 1);
    const double along = place - row;
    const SplineRow& r = dac.spline[row];
    double* ring = dac.changes.data();
    constexpr uint64_t mask = changeRing - 1;
#pragma GCC unroll 16
    for (int j = 0; j < splineParts; ++j) ring[(n + uint64_t(j)) & mask] += change * (r.part[j] + along * r.rise[j]);
    dac.steadyFrom = n + splineDegree + 1;
}

// Steps through the decimator, each block it gives handed to `take`; at the
// end of a sound also what it still holds.
template <typename Take>
void runDecimator(soxr* decimator, const float* in, size_t left, bool endOfSound, Take&& take) {
    // A pass gives at most a block; more comes in further passes.
    auto pass = [&](const float* input, size_t length, size_t& used) {
        float block[decimatorChunk / oversampling + 512];
        size_t made = 0;
        soxr_process(decimator, input, length, &used, block, std::size(block), &made);
        take(static_cast<const float*>(block), made);
        return made;
    };
    while (left > 0) {
        size_t used = 0;
        size_t made = pass(in, left, used);
        if (used == 0 && made == 0) break; // it takes nothing more
        in += used;
        left -= used;
    }
    if (endOfSound) {
        size_t used = 0;
        while (pass(nullptr, 0, used) > 0) {}
    }
}

// Halves away from 0, as std::round does, without the call into libm; in
// single precision, which holds every level exactly, four at a time.
inline int16_t rounded(float sample) {
    const float scaled = sample * float(dacFullScale);
    const float held = std::clamp(scaled + std::copysign(0.49999997f, scaled), -32767.0f, 32767.0f);
    return int16_t(held); // toward 0, as the half added needs
}

// Decimator output as 16-bit samples.
void appendRounded(const float* from, size_t count, std::vector<int16_t>& out) {
    const size_t at = out.size();
    out.resize(at + count); // written in place, not pushed one by one
    int16_t* to = out.data() + at;
    // Blocks of a fixed length, which the compiler vectorizes at -O2; the rest one by one.
    constexpr size_t block = 64;
    size_t i = 0;
    for (; i + block <= count; i += block)
        for (size_t k = 0; k < block; ++k) to[i + k] = rounded(from[i + k]);
    for (; i < count; ++i) to[i] = rounded(from[i]);
}

// The boost, in place on `count` steps of a buffer of decimatorChunk: each is
// made of itself, the two before and the two after, so it comes out two steps
// late; `past` holds the four steps before these, oldest first. A pass of its
// own, where it vectorizes.
void boost(float* steps, size_t count, float* past) {
    // Always the whole buffer (what lies past `count` is never handed on): a
    // loop of fixed length is what the compiler vectorizes at -O2. In single
    // precision, four at a time: its rounding stays below -120 dB.
    constexpr float centre = float(boostCentre), near = float(boostNear), far = float(boostFar);
    float spread[decimatorChunk + 4];
    std::copy(past, past + 4, spread);
    std::copy(steps, steps + decimatorChunk, spread + 4);
    for (size_t i = 0; i < decimatorChunk; ++i)
        steps[i] = centre * spread[i + 2] + near * (spread[i + 1] + spread[i + 3]) + far * (spread[i] + spread[i + 4]);
    std::copy(spread + count, spread + count + 4, past);
}

// Everything filtered so far goes to the decimator; at the end of a sound it
// also gives out what it still holds.
void decimate(DacOutput& dac, bool endOfSound) {
    const float* in = dac.steps.data();
    size_t left = dac.stepsWaiting;
    dac.stepsWaiting = 0;
    if (!dac.decimator) {
        // No decimator could be made: silence, with every sample still counted
        // (a sound always ends on a whole sample).
        dac.decimated.insert(dac.decimated.end(), left / oversampling, 0.0f);
        std::copy(in + left / oversampling * oversampling, in + left, dac.steps.data());
        dac.stepsWaiting = left % oversampling;
        return;
    }
    boost(dac.steps.data(), left, dac.past);
    runDecimator(dac.decimator.get(), in, left, endOfSound, [&](const float* block, size_t made) {
        dac.decimated.insert(dac.decimated.end(), block, block + made);
    });
}

// The internal steps complete by `tick`: the integrated input, the DC
// blocker and the low-pass. The state lives in locals meanwhile, as this runs
// for every step.
void filterUntil(DacOutput& dac, uint64_t tick) {
    const uint64_t lastStep = tick / ticksPerStep;
    while (dac.stepsDone < lastStep) {
        const uint64_t end = std::min(lastStep, dac.stepsDone + (decimatorChunk - dac.stepsWaiting));
        const double dcStep = dac.released ? 0.0 : 1.0 - dac.dcPole; // let go: the rest stays put
        const double b1 = dac.b1, b2 = dac.b2, a1 = dac.a1, a2 = dac.a2, held = dac.held;
        double input = dac.input, rest = dac.rest, z1 = dac.z1, z2 = dac.z2;
        const double keep = 1.0 - dcStep;
        const uint64_t steadyFrom = dac.steadyFrom;
        double* ring = dac.changes.data();
        float* out = dac.steps.data() + dac.stepsWaiting;
        // Arranged so that each step waits for the one before only through a
        // product and a sum (the other terms are ready by then).
        auto filterStep = [&](uint64_t n, bool steady) {
            double& due = ring[n & (changeRing - 1)];
            input += due;
            due = 0;
            if (steady) input = held; // every change is in: exactly what it was heading for
            const double blocked = input - rest;
            rest = keep * rest + dcStep * input;
            const double y = z1;
            z1 = (b1 * blocked + z2) - a1 * y;
            z2 = b2 * blocked - a2 * y;
            *out++ = float(y);
        };
        uint64_t n = dac.stepsDone;
        if (steadyFrom > n && steadyFrom <= end) {
            for (; n + 1 < steadyFrom; ++n) filterStep(n, false);
            filterStep(n++, true);
        }
        for (; n < end; ++n) filterStep(n, false);
        dac.input = input;
        dac.rest = rest;
        dac.z1 = z1;
        dac.z2 = z2;
        dac.stepsWaiting += size_t(end - dac.stepsDone);
        dac.stepsDone = end;
        if (dac.stepsWaiting == decimatorChunk) decimate(dac, false);
    }
}

// Hands out what the decimator gave, up to the sample before `endSample`.
void handOut(DacOutput& dac, uint64_t endSample, std::vector<int16_t>& out) {
    if (dac.samplesDone < endSample) {
        const size_t count = size_t(
            std::min<uint64_t>(endSample - dac.samplesDone, dac.decimated.size() - dac.decimatedRead));
        appendRounded(dac.decimated.data() + dac.decimatedRead, count, out);
        dac.decimatedRead += count;
        dac.samplesDone += count;
    }
    if (dac.decimatedRead == dac.decimated.size()) {
        dac.decimated.clear();
        dac.decimatedRead = 0;
    } else if (dac.decimatedRead > 4096) {
        dac.decimated.erase(dac.decimated.begin(), dac.decimated.begin() + std::ptrdiff_t(dac.decimatedRead));
        dac.decimatedRead = 0;
    }
}

// The output has settled: the sound's last samples come out. What the
// decimator gives beyond this point is the silence that follows, counted as
// such from here on.
void endSound(DacOutput& dac, std::vector<int16_t>& out) {
    decimate(dac, true);
    handOut(dac, dac.stepsDone / oversampling, out);
    dac.decimated.clear();
    dac.decimatedRead = 0;
    dac.input = dac.held = dac.rest;
    std::fill(dac.changes.begin(), dac.changes.end(), 0.0);
    dac.z1 = dac.z2 = 0; // rung out long since: nothing left but denormals to come
    std::fill(std::begin(dac.past), std::end(dac.past), 0.0f);
    dac.quiet = true;
    dac.decimatorSpent = dac.decimator != nullptr; // made ready again when the next sound starts
}

// Renders up to `target` ticks. Events due before it happen on the way (one
// at `target` itself waits: a write there comes first).
[[gnu::noinline]] void renderUntil(DacOutput& dac, uint64_t target, std::vector<int16_t>& out) {
    while (!dac.quiet) {
        if (!dac.released) {
            if (dac.releaseTick >= target) break; // within a sound, as almost always
            // The output stage lets go: its input returns to the DC blocker's rest.
            filterUntil(dac, dac.releaseTick);
            moveInput(dac, dac.rest, dac.releaseTick);
            dac.released = true;
            continue;
        }
        const uint64_t settled = ticksOf(dac, dacSettledNs(dac)) / ticksPerSample * ticksPerSample;
        if (settled > target) break;
        filterUntil(dac, settled);
        endSound(dac, out);
    }
    if (dac.quiet) {
        // Exact silence, a whole sample at a time; a write starts the next
        // sound in the sample it falls in.
        const uint64_t endSample = target / ticksPerSample;
        if (dac.samplesDone < endSample) out.insert(out.end(), endSample - dac.samplesDone, int16_t(0));
        dac.samplesDone = std::max(dac.samplesDone, endSample);
        dac.stepsDone = dac.samplesDone * oversampling;
        return;
    }
    // Filtered a chunk at a time, which is when the samples come out.
    if (target / ticksPerStep - dac.stepsDone >= decimatorChunk) filterUntil(dac, target);
    if (dac.decimatedRead < dac.decimated.size()) handOut(dac, dac.stepsDone / oversampling, out);
}

// A port write at emulated time `ns` (dacWrite, and each of a run's).
// It runs for every byte: kept inline, with the rare work out of line.
[[gnu::always_inline]] inline void takeWrite(DacOutput& dac, uint64_t ns, uint16_t port, uint8_t value,
                                             std::vector<int16_t>& out) {
    const uint64_t tick = ticksOf(dac, ns);
    // Inside a sound nothing is due before most writes: no release, no chunk
    // to filter, nothing to hand out.
    const bool nothingDue = !dac.quiet && !dac.released && dac.releaseTick >= tick &&
                            tick / ticksPerStep - dac.stepsDone < decimatorChunk &&
                            dac.decimatedRead == dac.decimated.size();
    if (!nothingDue) renderUntil(dac, tick, out);
    if (!dacListensAt(port)) return;
    dac.releaseNs = releaseAfterWrite(dac.quiet, dac.lastWriteNs, ns);
    dac.releaseTick = ticksOf(dac, dac.releaseNs);
    if (dac.quiet) {
        // A new sound. The decimator starts a few samples back, in the silence
        // already handed out, so that it knows the past it answers early from;
        // its output is kept that much later, and begins where silence ends.
        if (dac.decimatorSpent) soxr_clear(dac.decimator.get());
        dac.decimatorSpent = false;
        std::fill_n(dac.steps.begin(), causalDelaySamples * oversampling, 0.0f);
        dac.stepsWaiting = causalDelaySamples * oversampling;
        dac.decimated.clear();
        dac.decimatedRead = 0;
        dac.quiet = false;
    } else if (dac.released) {
        filterUntil(dac, tick); // the DC blocker's rest stays put up to here
    }
    moveInput(dac, signalOf(value), tick);
    dac.level = value;
    dac.written = true;
    dac.released = false;
    dac.lastWriteNs = ns;
}

} // namespace

void DacDecimatorRelease::operator()(soxr* decimator) const { soxr_delete(decimator); }

// ---- the renderer ----------------------------------------------------------

void dacStart(DacOutput& dac, int rate) {
    dac = DacOutput{};
    dac.rate = (rate >= 1000 && rate <= 1000000) ? rate : dacDefaultRate;
    const double internalRate = double(dac.rate) * oversampling;
    const double step = 1.0 / internalRate;

    dac.dcPole = std::exp(-2.0 * pi * dcBlockerHz * step);

    // The analog Butterworth low-pass, exact at the steps for an input held
    // over each step: poles at e^(pT), the step response kept at every step.
    const double w = 2.0 * pi * lowPassHz;
    const std::complex<double> p = w * std::complex<double>(-1.0, 1.0) / std::sqrt(2.0);
    const std::complex<double> c = (w * w / (p - std::conj(p))) / p; // step response 1 + 2 Re(c e^(pt))
    const std::complex<double> pole = std::exp(p * step);
    dac.a1 = -2.0 * pole.real();
    dac.a2 = std::norm(pole);
    const double q = 2.0 * (c * std::conj(pole)).real();
    dac.b1 = 1.0 + dac.a1 - q;
    dac.b2 = dac.a2 + q;

    // Flat to 0.85 of the output's Nyquist frequency (20.4 kHz at 48 kHz),
    // nothing above it left to fold back; minimum phase, so nothing rings
    // before a write.
    // Single precision in and out: the engine of this quality computes in it
    // (taking doubles, it would round them itself), so the samples are the same.
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ | SOXR_MINIMUM_PHASE, 0);
    quality.passband_end = 0.85;
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8; // small blocks: samples trail the writes by a few ms only
    runtime.log2_large_dft_size = 8;
    soxr_error_t error = nullptr;
    dac.decimator.reset(soxr_create(internalRate, dac.rate, 1, &error, &io, &quality, &runtime));
    dac.steps.resize(decimatorChunk);
    dac.changes.resize(changeRing);
    dac.spline = splineTable();
}

void dacRenderUntil(DacOutput& dac, uint64_t ns, std::vector<int16_t>& out) { renderUntil(dac, ticksOf(dac, ns), out); }

void dacWrite(DacOutput& dac, uint64_t ns, uint16_t port, uint8_t value, std::vector<int16_t>& out) {
    takeWrite(dac, ns, port, value, out);
}

uint64_t dacSettledNs(const DacOutput& dac) { return dac.written ? dac.releaseNs + dacRingOutNs : 0; }

void dacRestart(DacOutput& dac, uint64_t originNs) {
    if (!dac.quiet) {
        std::vector<int16_t> dropped;
        dac.released = true;
        endSound(dac, dropped);
    }
    dac.originNs = originNs;
    dac.samplesDone = 0;
    dac.stepsDone = 0;
    dac.releaseTick = ticksOf(dac, dac.releaseNs);
    if (dac.written && dac.releaseNs <= originNs) dac.released = true;
}

// ---- a whole run -----------------------------------------------------------

void dacRunStart(DacRun& run, uint64_t lastNs, int rate) {
    dacStart(run.dac, rate);
    run.endNs = lastNs;
    run.samples.clear();
    run.samples.reserve(
        size_t(double(std::min<uint64_t>(lastNs + dacTailNs, 3'600'000'000'000)) * 1e-9 * run.dac.rate) + 1);
}

void dacRunWrites(DacRun& run, const PortWriteRecord* writes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        takeWrite(run.dac, writes[i].timeNs, writes[i].port, writes[i].value, run.samples);
    if (count > 0) run.endNs = std::max(run.endNs, writes[count - 1].timeNs);
}

std::vector<int16_t> dacRunFinish(DacRun& run, uint64_t endNs) {
    dacRenderUntil(run.dac, std::max(endNs, run.endNs) + dacTailNs, run.samples);
    return std::move(run.samples);
}

std::vector<int16_t> renderDac(const std::vector<PortWriteRecord>& writes, uint64_t endNs, int rate) {
    DacRun run;
    dacRunStart(run, writes.empty() ? endNs : std::max(endNs, writes.back().timeNs), rate);
    dacRunWrites(run, writes.data(), writes.size());
    return dacRunFinish(run, endNs);
}

uint64_t dacSeparateSounds(std::vector<PortWriteRecord>& writes, const std::vector<size_t>& soundStarts) {
    uint64_t moved = 0;
    bool written = false; // the DAC's bookkeeping, as dacWrite keeps it
    uint64_t lastWriteNs = 0, releaseNs = 0;
    size_t nextStart = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        uint64_t t = writes[i].timeNs + moved;
        bool startsASound = false;
        while (nextStart < soundStarts.size() && soundStarts[nextStart] <= i)
            startsASound |= soundStarts[nextStart++] == i;
        if (startsASound && written && t < releaseNs + dacRingOutNs) {
            moved += releaseNs + dacRingOutNs - t;
            t = releaseNs + dacRingOutNs;
        }
        writes[i].timeNs = t;
        if (!dacListensAt(writes[i].port)) continue;
        // Settled, as the render finds it (to within a sample).
        releaseNs = releaseAfterWrite(!written || t >= releaseNs + dacRingOutNs, lastWriteNs, t);
        written = true;
        lastWriteNs = t;
    }
    return moved;
}
