// The emulated DAC's output as a listener gets it: length, pitch, filtering,
// no thump after a sound.
#include <gtest/gtest.h>
#include "platform/dac.h"
#include "platform/headless/headless.h"
#include "platform/timing.h"
#include "headless_run.h"
#include <algorithm>
#include <cmath>

namespace {

constexpr double rate = 48000;
constexpr double pi = 3.14159265358979323846;

// Time between two bytes of a sound at this tuning, as the emulated machine
// takes it (a negative tuning counts no step at all).
uint64_t bytePeriodNs(int tuning) {
    return uint64_t(std::max(tuning + 1, 0)) * delayStepNanoseconds + portWriteNanoseconds;
}

// The writes a playback of `bytes` makes, the first one period after `startNs`.
std::vector<PortWriteRecord> played(const std::vector<uint8_t>& bytes, int tuning, uint64_t startNs = 0,
                                    uint16_t port = 0x378) {
    std::vector<PortWriteRecord> writes;
    uint64_t t = startNs;
    for (uint8_t b : bytes) {
        t += bytePeriodNs(tuning);
        writes.push_back({t, port, b});
    }
    return writes;
}

std::vector<uint8_t> squareWave(int halfPeriodBytes, int periods, uint8_t low = 0, uint8_t high = 255) {
    std::vector<uint8_t> bytes;
    for (int p = 0; p < periods; ++p) {
        bytes.insert(bytes.end(), halfPeriodBytes, low);
        bytes.insert(bytes.end(), halfPeriodBytes, high);
    }
    return bytes;
}

std::vector<uint8_t> sineBytes(double hz, double amplitude, int tuning, double seconds) {
    double period = double(bytePeriodNs(tuning)) * 1e-9;
    std::vector<uint8_t> bytes(size_t(seconds / period));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(std::lround(128 + amplitude * std::sin(2 * pi * hz * double(i + 1) * period)));
    return bytes;
}

size_t sampleAt(double seconds) { return size_t(seconds * rate); }

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

int maxAbs(const std::vector<int16_t>& s, size_t from, size_t to) {
    int m = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) m = std::max(m, std::abs(int(s[i])));
    return m;
}

// Frequency from the rising zero crossings in [from, to), interpolated between samples.
double measuredHz(const std::vector<int16_t>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

} // namespace

// ---- pitch and timing ---------------------------------------------------------

TEST(DacRender, SquareWaveOfBytesComesOutAtItsFrequency) {
    struct Case { int tuning; int halfPeriodBytes; };
    const Case cases[] = {{64, 16}, {64, 5}, {0, 100}, {256, 4}, {128, 30}, {-5, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE("tuning " + std::to_string(c.tuning) + ", half period " + std::to_string(c.halfPeriodBytes));
        double expected = 1e9 / (2.0 * c.halfPeriodBytes * double(bytePeriodNs(c.tuning)));
        int periods = int(std::ceil(expected * 0.5)) + 4; // half a second or more
        auto samples = renderDac(played(squareWave(c.halfPeriodBytes, periods), c.tuning), 0);
        double seconds = double(periods) / expected;
        // Skip the first 50 ms, where the DC blocker is still finding the centre.
        EXPECT_NEAR(measuredHz(samples, sampleAt(0.05), sampleAt(seconds)), expected, expected * 0.005);
    }
}

TEST(DacRender, LengthIsTheEmulatedTimeOfTheRunPlusTheSettlingTail) {
    struct Case { int rate; uint64_t endNs; };
    const Case cases[] = {{48000, 5'957'000'000}, {48000, 1}, {44100, 1'000'000'000}, {8000, 123'456'789}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", end " + std::to_string(c.endNs));
        auto writes = played({10, 200, 30}, 64);
        auto samples = renderDac(writes, c.endNs, c.rate);
        uint64_t end = std::max(c.endNs, writes.back().timeNs) + dacTailNs;
        EXPECT_EQ(samples.size(), size_t(end * uint64_t(c.rate) / 1'000'000'000));
    }
}

// A short pulse (1.44 samples long) moved by fractions of a sample: the
// levels are integrated over time, so the pulse's energy stays whole and its
// place moves with it. Picking levels at sample instants would catch it in one
// sample or in two, and move it in whole samples only.
TEST(DacRender, ShortPulsesKeepTheirAreaAndSubSampleTiming) {
    const double samplePeriodNs = 1e9 / rate;
    const uint64_t widthNs = 30'000;
    struct Shape { double area, centroid; };
    auto pulse = [&](double shiftSamples) {
        uint64_t start = uint64_t(std::llround((100 + shiftSamples) * samplePeriodNs));
        std::vector<PortWriteRecord> writes = {{start, 0x378, 255}, {start + widthNs, 0x378, 128}};
        auto s = renderDac(writes, 0);
        double sum = 0, moment = 0;
        for (size_t i = 90; i < 150; ++i) sum += s[i], moment += double(i) * s[i];
        return Shape{sum, moment / sum};
    };
    const double expectedArea = double(widthNs) * 1e-9 * rate * (127.0 / 128) * dacFullScale;
    const Shape base = pulse(0);
    EXPECT_NEAR(base.area, expectedArea, expectedArea * 0.01);
    Shape before = base;
    for (double shift : {0.25, 0.5, 0.75, 1.0, 2.3}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        Shape moved = pulse(shift);
        EXPECT_NEAR(moved.area, base.area, base.area * 0.002);
        EXPECT_GT(moved.centroid, before.centroid + 0.1); // every quarter sample shows
        EXPECT_NEAR(moved.centroid - base.centroid, shift, 0.2);
        before = moved;
    }
}

// ---- the output stage ------------------------------------------------------------

TEST(DacRender, SilentBeforeAnyWriteAndForPortsItDoesNotListenAt) {
    std::vector<PortWriteRecord> elsewhere = played(squareWave(8, 200), 64, 0, 0x3BC);
    for (auto& w : played(squareWave(8, 200), 64, 0, 0x279)) elsewhere.push_back(w);
    std::sort(elsewhere.begin(), elsewhere.end(), [](auto& a, auto& b) { return a.timeNs < b.timeNs; });
    auto samples = renderDac(elsewhere, 2'000'000'000);
    EXPECT_EQ(maxAbs(samples, 0, samples.size()), 0);

    // Before the first write the DAC sits at 128: exact silence, however long.
    auto late = renderDac(played({0, 255, 0}, 64, 1'500'000'000), 0);
    EXPECT_EQ(maxAbs(late, 0, sampleAt(1.5)), 0);
    EXPECT_GT(maxAbs(late, sampleAt(1.5), late.size()), 10000);
}

TEST(DacRender, ListensAtEveryPortOfTheCardsAndTheParallelPorts) {
    for (uint16_t port : {0x378, 0x278, 0x220, 0x240}) {
        SCOPED_TRACE(port);
        auto samples = renderDac(played(squareWave(16, 50), 64, 0, port), 0);
        EXPECT_GT(rms(samples, 0, sampleAt(0.1)), 10000);
    }
}

TEST(DacRender, SoundEndingInHeldFullLevelReturnsToSilenceWithoutThump) {
    // A quiet tone and then the 255 a freshly loaded sound ends in.
    auto bytes = sineBytes(440, 20, 64, 0.5);
    bytes.push_back(255);
    auto writes = played(bytes, 64);
    const double lastWrite = double(writes.back().timeNs) * 1e-9;
    auto samples = renderDac(writes, writes.back().timeNs + 300'000'000);

    EXPECT_GT(maxAbs(samples, sampleAt(0.1), sampleAt(0.4)), 3000); // the tone is there
    // The last byte is one byte long like the others; then nothing.
    EXPECT_LT(maxAbs(samples, sampleAt(lastWrite + 0.0005), samples.size()), 40);
    EXPECT_EQ(maxAbs(samples, sampleAt(lastWrite + 0.01), samples.size()), 0);
}

TEST(DacRender, NoLastingOffsetWhileALevelIsHeldInASound) {
    // A second of bytes all at 200: the coupling lets the offset die away.
    auto samples = renderDac(played(std::vector<uint8_t>(11000, 200), 64), 0);
    EXPECT_GT(maxAbs(samples, 0, sampleAt(0.01)), 10000);
    EXPECT_LT(maxAbs(samples, sampleAt(0.3), sampleAt(0.99)), 50);
}

// Gain for steady sine tones: the box average and the low-pass near 9 kHz on
// top, the DC blocker near 20 Hz at the bottom.
TEST(DacRender, PassesTheAudibleBandAndCutsAboveAboutNineKilohertz) {
    struct Case { double hz; int tuning; double seconds; double low, high; };
    const Case cases[] = {
        {1000, 0, 0.2, 0.95, 1.05},  {4000, 0, 0.2, 0.85, 1.02}, {9000, 0, 0.2, 0.55, 0.80},
        {16000, 0, 0.2, 0.0, 0.30},  {20000, 0, 0.2, 0.0, 0.12}, {20, 64, 1.5, 0.6, 0.8},
        {5, 64, 2.5, 0.0, 0.3},      {200, 64, 0.5, 0.97, 1.03},
    };
    const double amplitude = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz");
        auto samples = renderDac(played(sineBytes(c.hz, amplitude, c.tuning, c.seconds), c.tuning), 0);
        const double fullSine = amplitude / 128 * dacFullScale / std::sqrt(2.0);
        // Measure over the last whole periods of the tone, after things settled.
        double window = std::max(0.05, 4.0 / c.hz);
        double gain = rms(samples, sampleAt(c.seconds - window), sampleAt(c.seconds)) / fullSine;
        EXPECT_GE(gain, c.low);
        EXPECT_LE(gain, c.high);
    }
}

// Bytes far faster than the output rate blend into their average; picking
// levels at sample instants would fold them down into a loud false tone.
TEST(DacRender, BytesFasterThanTheOutputRateDoNotAlias) {
    auto samples = renderDac(played(squareWave(1, 40000), 0), 0);
    EXPECT_LT(rms(samples, sampleAt(0.05), sampleAt(0.2)), 0.01 * dacFullScale);
}

// ---- streaming, as the SDL back end uses it -------------------------------------

TEST(DacStream, WritesOneAtATimeGiveTheSameSamplesAsTheWholeRun) {
    auto writes = played(sineBytes(700, 120, 32, 0.2), 32);
    for (auto& w : played(squareWave(3, 300), 200, writes.back().timeNs)) writes.push_back(w);
    auto whole = renderDac(writes, 0);

    DacOutput dac;
    dacStart(dac);
    std::vector<int16_t> streamed;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i % 7 == 3) dacRenderUntil(dac, writes[i].timeNs - 1000, streamed); // the queue asks in between
        dacWrite(dac, writes[i].timeNs, writes[i].port, writes[i].value, streamed);
    }
    dacRenderUntil(dac, writes.back().timeNs + dacTailNs, streamed);
    EXPECT_EQ(streamed, whole);
}

TEST(DacStream, NextSoundAfterARestartTakesOnlyItsOwnTime) {
    DacOutput dac;
    dacStart(dac);
    std::vector<int16_t> out;
    auto first = played(squareWave(10, 100), 64);
    for (auto& w : first) dacWrite(dac, w.timeNs, w.port, w.value, out);
    dacRenderUntil(dac, dacSettledNs(dac), out);
    EXPECT_EQ(out.back(), 0); // settled: the queue may run dry here without a click

    // Ten emulated seconds later (the user took a while to press the key).
    auto second = played(squareWave(10, 100), 64, first.back().timeNs + 10'000'000'000);
    dacRestart(dac, second.front().timeNs);
    std::vector<int16_t> secondOut;
    for (auto& w : second) dacWrite(dac, w.timeNs, w.port, w.value, secondOut);
    double seconds = double(second.back().timeNs - second.front().timeNs) * 1e-9;
    EXPECT_NEAR(double(secondOut.size()), seconds * rate, 1.0);
    EXPECT_GT(maxAbs(secondOut, 0, secondOut.size()), 10000);
}
