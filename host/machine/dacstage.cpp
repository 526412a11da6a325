// SPDX-License-Identifier: GPL-2.0-or-later
// The DAC's output stage as an analog circuit heard through a perfect
// converter (dac.h says what it models): the held levels integrated exactly
// at twice the output rate, the DC blocker and the low-pass there, the boost
// that makes good the integration's droop, and libsoxr's decimation.
#include "host/machine/dac_private.h"
#include <soxr.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>

namespace {

constexpr double lowPassHz = 9000;
constexpr double dcBlockerHz = 20;
constexpr double pi = 3.14159265358979323846;
// The integration's droop in the audible band is made good by a short
// symmetric FIR at the steps, fitted to the whole chain's response (within
// 0.06 dB of the analog model up to 20.4 kHz).
constexpr double boostNear = -1.148261, boostFar = 0.207406; // taps 1 and 2 steps from the centre
constexpr double boostCentre = 1 - 2 * (boostNear + boostFar);
// The decimator answers early (its filter is minimum phase but aligned on its
// peak), by more than the spline and the boost lag behind; its output is kept
// this many samples later, so that nothing is heard before the write that
// causes it (the first sound then comes at least 44 us after its write).
constexpr size_t causalDelaySamples = 2;

// The uniform B-spline basis of degree dacSplineDegree, as polynomials in how
// far into its step a change falls: part j (the step it falls in, then the
// ones after) is splineBasis[k][j] x^k summed, over the degree's factorial.
// Built once by the Cox-de Boor recursion in whole numbers, so exact.
struct SplineBasis {
    double coefficient[dacSplineDegree + 1][dacSplineParts]; // [power][part]
};
constexpr SplineBasis makeSplineBasis() {
    // M[j][k]: the coefficient of x^k of (order - 1)! times the cardinal
    // B-spline of the current order at j + x.
    int64_t m[dacSplineDegree + 1][dacSplineDegree + 1] = {{1}};
    for (int order = 1; order <= dacSplineDegree; ++order) {
        // M_(o+1)(t) = (t M_o(t) + (o + 1 - t) M_o(t - 1)) / o, at t = j + x;
        // the 1/o is gathered into the factorial.
        int64_t next[dacSplineDegree + 1][dacSplineDegree + 1] = {};
        for (int j = 0; j <= order; ++j) {
            for (int k = 0; k < order; ++k) {
                const int64_t here = j < order ? m[j][k] : 0, before = j > 0 ? m[j - 1][k] : 0;
                next[j][k] += j * here + (order + 1 - j) * before; // the constant parts of t and o + 1 - t
                next[j][k + 1] += here - before;                   // their parts in x
            }
        }
        for (int j = 0; j <= dacSplineDegree; ++j)
            for (int k = 0; k <= dacSplineDegree; ++k) m[j][k] = next[j][k];
    }
    int64_t factorial = 1;
    for (int o = 2; o <= dacSplineDegree; ++o) factorial *= o;
    SplineBasis basis{};
    for (int j = 0; j <= dacSplineDegree; ++j)
        for (int k = 0; k <= dacSplineDegree; ++k) basis.coefficient[k][j] = double(m[j][k]) / double(factorial);
    return basis;
}
constexpr SplineBasis splineBasis = makeSplineBasis();
static_assert(splineBasis.coefficient[dacSplineDegree][0] * 40320 == 1); // the first part is x^8 / 8!

const DacSplineRow* splineTable() {
    static const std::vector<DacSplineRow> table = [] {
        auto at = [](double x, int j) {
            double sum = 0;
            for (int k = dacSplineDegree; k >= 0; --k) sum = sum * x + splineBasis.coefficient[k][j];
            return sum;
        };
        std::vector<DacSplineRow> rows(dacSplinePhases);
        for (int i = 0; i < dacSplinePhases; ++i) {
            for (int j = 0; j < dacSplineParts; ++j) {
                const double here = at(double(i) / dacSplinePhases, j), next = at(double(i + 1) / dacSplinePhases, j);
                rows[size_t(i)].part[j] = here;
                rows[size_t(i)].rise[j] = next - here;
            }
        }
        return rows;
    }();
    return table.data();
}

// Steps through the decimator, each block it gives handed to `take`; at the
// end of a sound also what it still holds.
template <typename Take>
void runDecimator(soxr* decimator, const float* in, size_t left, bool endOfSound, Take&& take) {
    // A pass gives at most a block; more comes in further passes.
    auto pass = [&](const float* input, size_t length, size_t& used) {
        float block[dacChunk / dacOversampling + 512];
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

// The boost, in place on `count` steps of a buffer of dacChunk: each is
// made of itself, the two before and the two after, so it comes out two steps
// late; `past` holds the four steps before these, oldest first. A pass of its
// own, where it vectorizes.
void boost(float* steps, size_t count, float* past) {
    // Always the whole buffer (what lies past `count` is never handed on): a
    // loop of fixed length is what the compiler vectorizes at -O2. In single
    // precision, four at a time: its rounding stays below -120 dB.
    constexpr float centre = float(boostCentre), near = float(boostNear), far = float(boostFar);
    float spread[dacChunk + 4];
    std::copy(past, past + 4, spread);
    std::copy(steps, steps + dacChunk, spread + 4);
    for (size_t i = 0; i < dacChunk; ++i)
        steps[i] = centre * spread[i + 2] + near * (spread[i + 1] + spread[i + 3]) + far * (spread[i] + spread[i + 4]);
    std::copy(spread + count, spread + count + 4, past);
}

// Everything filtered so far goes to the decimator; at the end of a sound it
// also gives out what it still holds.
void decimate(DacStage& stage, bool endOfSound) {
    const float* in = stage.steps.data();
    size_t left = stage.stepsWaiting;
    stage.stepsWaiting = 0;
    if (!stage.decimator) {
        // No decimator could be made: silence, with every sample still counted
        // (a sound always ends on a whole sample).
        stage.decimated.insert(stage.decimated.end(), left / dacOversampling, 0.0f);
        std::copy(in + left / dacOversampling * dacOversampling, in + left, stage.steps.data());
        stage.stepsWaiting = left % dacOversampling;
        return;
    }
    boost(stage.steps.data(), left, stage.past);
    runDecimator(stage.decimator.get(), in, left, endOfSound, [&](const float* block, size_t made) {
        stage.decimated.insert(stage.decimated.end(), block, block + made);
    });
}

} // namespace

void DacDecimatorRelease::operator()(soxr* decimator) const { soxr_delete(decimator); }

void dacStageStart(DacStage& stage, int rate) {
    stage = DacStage{};
    const double internalRate = double(rate) * dacOversampling;
    const double step = 1.0 / internalRate;

    stage.dcPole = std::exp(-2.0 * pi * dcBlockerHz * step);

    // The analog Butterworth low-pass, exact at the steps for an input held
    // over each step: poles at e^(pT), the step response kept at every step.
    const double w = 2.0 * pi * lowPassHz;
    const std::complex<double> p = w * std::complex<double>(-1.0, 1.0) / std::sqrt(2.0);
    const std::complex<double> c = (w * w / (p - std::conj(p))) / p; // step response 1 + 2 Re(c e^(pt))
    const std::complex<double> pole = std::exp(p * step);
    stage.a1 = -2.0 * pole.real();
    stage.a2 = std::norm(pole);
    const double q = 2.0 * (c * std::conj(pole)).real();
    stage.b1 = 1.0 + stage.a1 - q;
    stage.b2 = stage.a2 + q;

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
    stage.decimator.reset(soxr_create(internalRate, rate, 1, &error, &io, &quality, &runtime));
    stage.steps.resize(dacChunk);
    stage.changes.resize(dacChangeRing);
    stage.spline = splineTable();
}

// The integrated input, the DC blocker and the low-pass. The state lives in
// locals meanwhile, as this runs for every step.
void dacFilterUntil(DacStage& stage, uint64_t tick) {
    const uint64_t lastStep = tick / dacTicksPerStep;
    while (stage.stepsDone < lastStep) {
        const uint64_t end = std::min(lastStep, stage.stepsDone + (dacChunk - stage.stepsWaiting));
        const double dcStep = stage.released ? 0.0 : 1.0 - stage.dcPole; // let go: the rest stays put
        const double b1 = stage.b1, b2 = stage.b2, a1 = stage.a1, a2 = stage.a2, held = stage.held;
        double input = stage.input, rest = stage.rest, z1 = stage.z1, z2 = stage.z2;
        const double keep = 1.0 - dcStep;
        const uint64_t steadyFrom = stage.steadyFrom;
        double* ring = stage.changes.data();
        float* out = stage.steps.data() + stage.stepsWaiting;
        // Arranged so that each step waits for the one before only through a
        // product and a sum (the other terms are ready by then).
        auto filterStep = [&](uint64_t n, bool steady) {
            double& due = ring[n & (dacChangeRing - 1)];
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
        uint64_t n = stage.stepsDone;
        if (steadyFrom > n && steadyFrom <= end) {
            for (; n + 1 < steadyFrom; ++n) filterStep(n, false);
            filterStep(n++, true);
        }
        for (; n < end; ++n) filterStep(n, false);
        stage.input = input;
        stage.rest = rest;
        stage.z1 = z1;
        stage.z2 = z2;
        stage.stepsWaiting += size_t(end - stage.stepsDone);
        stage.stepsDone = end;
        if (stage.stepsWaiting == dacChunk) decimate(stage, false);
    }
}

void dacHandOut(DacStage& stage, uint64_t endSample, std::vector<int16_t>& out) {
    if (stage.samplesDone < endSample) {
        const size_t count = size_t(
            std::min<uint64_t>(endSample - stage.samplesDone, stage.decimated.size() - stage.decimatedRead));
        appendRounded(stage.decimated.data() + stage.decimatedRead, count, out);
        stage.decimatedRead += count;
        stage.samplesDone += count;
    }
    if (stage.decimatedRead == stage.decimated.size()) {
        stage.decimated.clear();
        stage.decimatedRead = 0;
    } else if (stage.decimatedRead > 4096) {
        stage.decimated.erase(stage.decimated.begin(), stage.decimated.begin() + std::ptrdiff_t(stage.decimatedRead));
        stage.decimatedRead = 0;
    }
}

// What the decimator gives beyond this point is the silence that follows,
// counted as such from here on.
void dacEndSound(DacStage& stage, std::vector<int16_t>& out) {
    decimate(stage, true);
    dacHandOut(stage, stage.stepsDone / dacOversampling, out);
    stage.decimated.clear();
    stage.decimatedRead = 0;
    stage.input = stage.held = stage.rest;
    std::fill(stage.changes.begin(), stage.changes.end(), 0.0);
    stage.z1 = stage.z2 = 0; // rung out long since: nothing left but denormals to come
    std::fill(std::begin(stage.past), std::end(stage.past), 0.0f);
    stage.quiet = true;
    stage.decimatorSpent = stage.decimator != nullptr; // made ready again when the next sound starts
}

void dacBeginSound(DacStage& stage) {
    if (stage.decimatorSpent) soxr_clear(stage.decimator.get());
    stage.decimatorSpent = false;
    // Its output is kept that much later, and begins where silence ends.
    std::fill_n(stage.steps.begin(), causalDelaySamples * dacOversampling, 0.0f);
    stage.stepsWaiting = causalDelaySamples * dacOversampling;
    stage.decimated.clear();
    stage.decimatedRead = 0;
    stage.quiet = false;
}
