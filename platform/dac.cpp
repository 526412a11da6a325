#include "platform/dac.h"
#include "platform/port.h"
#include <algorithm>
#include <cmath>

namespace {

constexpr double ticksPerSample = 1e9; // positions count ns x rate, so one sample is 1e9 ticks
constexpr double lowPassHz = 9000;
constexpr double dcBlockerHz = 20;
constexpr double pi = 3.14159265358979323846;

double signalOf(uint8_t level) { return (double(level) - 128.0) / 128.0; }

uint64_t ticksOf(const DacOutput& dac, uint64_t ns) {
    return ns <= dac.originNs ? 0 : (ns - dac.originNs) * uint64_t(dac.rate);
}

// One output sample from the integral gathered over its interval.
int16_t emitSample(DacOutput& dac) {
    // The integral already counts level - rest, so this is the DC blocker's output.
    double blocked = dac.area / ticksPerSample;
    dac.area = 0;
    dac.rest += dac.dcAlpha * blocked;

    double y = dac.b0 * blocked + dac.z1;
    dac.z1 = dac.b1 * blocked - dac.a1 * y + dac.z2;
    dac.z2 = dac.b2 * blocked - dac.a2 * y;
    // Ringing out towards zero would end in denormals, slow on every host.
    if (std::fabs(dac.z1) < 1e-30) dac.z1 = 0;
    if (std::fabs(dac.z2) < 1e-30) dac.z2 = 0;

    double scaled = std::round(y * dacFullScale);
    return int16_t(std::clamp(scaled, -32767.0, 32767.0));
}

} // namespace

// ---- the renderer ----------------------------------------------------------

void dacStart(DacOutput& dac, int rate) {
    dac = DacOutput{};
    dac.rate = (rate >= 1000 && rate <= 1000000) ? rate : dacDefaultRate;

    dac.dcAlpha = 1.0 - std::exp(-2.0 * pi * dcBlockerHz / dac.rate);

    // Butterworth (Q = 1/sqrt 2) by the bilinear transform, kept below Nyquist.
    double cutoff = std::min(lowPassHz, 0.45 * dac.rate);
    double w0 = 2.0 * pi * cutoff / dac.rate;
    double alpha = std::sin(w0) / std::sqrt(2.0);
    double cosw = std::cos(w0);
    double a0 = 1.0 + alpha;
    dac.b0 = (1.0 - cosw) / 2.0 / a0;
    dac.b1 = (1.0 - cosw) / a0;
    dac.b2 = dac.b0;
    dac.a1 = -2.0 * cosw / a0;
    dac.a2 = (1.0 - alpha) / a0;
}

void dacRenderUntil(DacOutput& dac, uint64_t ns, std::vector<int16_t>& out) {
    const uint64_t target = ticksOf(dac, ns);
    const uint64_t release = ticksOf(dac, dac.releaseNs);
    while (dac.positionTicks < target) {
        if (!dac.released && dac.written && release <= dac.positionTicks) dac.released = true;
        const uint64_t sampleEnd = (dac.samplesDone + 1) * uint64_t(ticksPerSample);
        uint64_t end = std::min(target, sampleEnd);
        if (!dac.released && dac.written && release > dac.positionTicks) end = std::min(end, release);
        // Once released, the input sits at the DC blocker's rest and adds nothing.
        if (!dac.released) dac.area += (signalOf(dac.level) - dac.rest) * double(end - dac.positionTicks);
        dac.positionTicks = end;
        if (end == sampleEnd) {
            out.push_back(emitSample(dac));
            ++dac.samplesDone;
        }
    }
}

void dacWrite(DacOutput& dac, uint64_t ns, uint16_t port, uint8_t value, std::vector<int16_t>& out) {
    dacRenderUntil(dac, ns, out);
    if (!dacListensAt(port)) return;
    // A byte sounds until the next one; if none comes, for as long as this one
    // took to arrive, which is the sound's own byte period.
    uint64_t hold = dac.written ? ns - std::min(ns, dac.lastWriteNs) : dacFirstHoldNs;
    dac.level = value;
    dac.written = true;
    dac.released = false;
    dac.lastWriteNs = ns;
    dac.releaseNs = ns + std::min(hold, dacMaxHoldNs);
}

uint64_t dacSettledNs(const DacOutput& dac) { return dac.written ? dac.releaseNs + dacRingOutNs : 0; }

void dacRestart(DacOutput& dac, uint64_t originNs) {
    dac.originNs = originNs;
    dac.samplesDone = 0;
    dac.positionTicks = 0;
    dac.area = 0;
    if (dac.written && dac.releaseNs <= originNs) dac.released = true;
}

// ---- a whole run -----------------------------------------------------------

std::vector<int16_t> renderDac(const std::vector<PortWriteRecord>& writes, uint64_t endNs, int rate) {
    DacOutput dac;
    dacStart(dac, rate);
    std::vector<int16_t> samples;
    for (const PortWriteRecord& w : writes) {
        dacWrite(dac, w.timeNs, w.port, w.value, samples);
        endNs = std::max(endNs, w.timeNs);
    }
    dacRenderUntil(dac, endNs + dacTailNs, samples);
    return samples;
}
