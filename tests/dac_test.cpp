// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated DAC's output as a listener gets it: length, pitch, filtering,
// no thump after a sound.
#include <gtest/gtest.h>
#include "host/machine/dac.h"
#include "host/backends/headless/headless.h"
#include "program/dos/timing.h"
#include "runner_test_support.h"
#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// The output rate the renders here are made and analysed at; a test at
// other rates sets it for its own part (OutputRate).
double rate = dacDefaultRate;
struct OutputRate {
    explicit OutputRate(double at) { rate = at; }
    ~OutputRate() { rate = dacDefaultRate; }
    OutputRate(const OutputRate&) = delete;
    OutputRate& operator=(const OutputRate&) = delete;
};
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


// The 4-term Blackman-Harris window: side lobes below -92 dB, so a strong
// line does not hide a faint one a few bins away.
double blackmanHarris(size_t i, size_t n) {
    const double x = 2 * pi * double(i) / double(n);
    return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// The tone at `hz` in s[from, from + n), windowed: its amplitude, and its
// phase at `from`.
std::complex<double> tone(const std::vector<int16_t>& s, size_t from, size_t n, double hz) {
    std::complex<double> sum = 0;
    double weights = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = blackmanHarris(i, n);
        sum += w * double(s[from + i]) * std::polar(1.0, -2 * pi * hz * double(i) / rate);
        weights += w;
    }
    return 2.0 * sum / weights;
}

double toneAmplitude(const std::vector<int16_t>& s, size_t from, size_t n, double hz) {
    return std::abs(tone(s, from, n, hz));
}

// The frequency of a steady tone near `hz`, from how far its phase moves
// between two stretches `apart` samples apart (other lines, such as the
// sample-and-hold's images, do not count).
double toneHz(const std::vector<int16_t>& s, size_t from, size_t n, size_t apart, double hz) {
    const double turned = std::arg(tone(s, from + apart, n, hz) / tone(s, from, n, hz));
    const double expected = 2 * pi * hz * double(apart) / rate;
    return hz + std::remainder(turned - expected, 2 * pi) / (2 * pi * double(apart) / rate);
}

// Amplitudes of the whole spectrum of s[from, from + n), n a power of two,
// windowed: bin k is k * rate / n Hz.
std::vector<double> spectrum(const std::vector<int16_t>& s, size_t from, size_t n) {
    std::vector<std::complex<double>> a(n);
    double weights = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = blackmanHarris(i, n);
        a[i] = w * double(s[from + i]);
        weights += w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) { // bit-reversed order, then butterflies
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2 * pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= turn) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> amplitude(n / 2);
    for (size_t k = 0; k < n / 2; ++k) amplitude[k] = 2 * std::abs(a[k]) / weights;
    return amplitude;
}

// The analog model's gain for a sine of `hz` in bytes written `bytesPerSecond`
// times a second: the sample-and-hold, the 2nd-order Butterworth low-pass at
// 9 kHz and the 1st-order DC blocker at 20 Hz, as analog parts.
double analogGain(double hz, double bytesPerSecond) {
    const double x = pi * hz / bytesPerSecond;
    const double hold = std::sin(x) / x;
    const double lowPass = 1 / std::sqrt(1 + std::pow(hz / 9000, 4));
    const double dcBlocker = (hz / 20) / std::sqrt(1 + (hz / 20) * (hz / 20));
    return hold * lowPass * dcBlocker;
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

} // namespace

// ---- pitch and timing ---------------------------------------------------------

TEST(DacRender, SquareWaveOfBytesComesOutAtItsFrequency) {
    struct Case {
        int tuning;
        int halfPeriodBytes;
    };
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

// A 440 Hz sine comes out at 440 Hz, and sounds from its first byte to one
// byte period after its last, at every speed.
TEST(DacRender, SineKeepsItsPitchAndItsLength) {
    for (int tuning : {0, 64, 256}) {
        SCOPED_TRACE("tuning " + std::to_string(tuning));
        auto writes = played(sineBytes(440, 100, tuning, 1.0), tuning, 300'000'000);
        auto samples = renderDac(writes, 0);
        const double first = double(writes.front().timeNs) * 1e-9;
        const double end = double(writes.back().timeNs + bytePeriodNs(tuning)) * 1e-9;
        // Phases 20 ms apart tell it to within 25 Hz; 0.5 s apart, to a hundredth.
        EXPECT_NEAR(toneHz(samples, sampleAt(first + 0.05), 16384, sampleAt(0.02), 440), 440, 0.2);
        EXPECT_NEAR(toneHz(samples, sampleAt(first + 0.05), 16384, sampleAt(0.5), 440), 440, 0.01);
        // Heard: above a hundredth of the tone's amplitude.
        const double faint = 0.01 * 100 / 128 * dacFullScale;
        size_t from = 0, to = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(samples[i]) < faint) continue;
            if (to == 0) from = i;
            to = i + 1;
        }
        EXPECT_NEAR(double(from) / rate, first, 0.0003);
        EXPECT_NEAR(double(to) / rate, end, 0.0003);
    }
}

TEST(DacRender, LengthIsTheEmulatedTimeOfTheRunPlusTheSettlingTail) {
    struct Case {
        int rate;
        uint64_t endNs;
    };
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
    struct Shape {
        double area, centroid;
    };
    auto pulse = [&](double shiftSamples) {
        uint64_t start = uint64_t(std::llround((100 + shiftSamples) * samplePeriodNs));
        std::vector<PortWriteRecord> writes = {{start, 0x378, 255}, {start + widthNs, 0x378, 128}};
        auto s = renderDac(writes, 0);
        double sum = 0, moment = 0;
        for (size_t i = 90; i < 350; ++i) sum += s[i], moment += double(i) * s[i]; // the whole response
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

    EXPECT_GT(maxAbs(samples, sampleAt(0.1), sampleAt(0.4)), 0.9 * 20 / 128 * dacFullScale); // the tone is there
    // The last byte is one byte long like the others; then nothing.
    EXPECT_LT(maxAbs(samples, sampleAt(lastWrite + 0.0005), samples.size()), 40);
    EXPECT_EQ(maxAbs(samples, sampleAt(lastWrite + 0.01), samples.size()), 0);
}

TEST(DacRender, NoLastingOffsetWhileALevelIsHeldInASound) {
    // A second of bytes all at 200: the coupling lets the offset die away.
    auto samples = renderDac(played(std::vector<uint8_t>(11000, 200), 64), 0);
    EXPECT_GT(maxAbs(samples, 0, sampleAt(0.01)), 0.9 * 72 / 128 * dacFullScale);
    EXPECT_LT(maxAbs(samples, sampleAt(0.3), sampleAt(0.99)), 50);
}

// Sines in the bytes, each p periods in q bytes, so that everything the analog
// model makes of them lies on multiples of (bytes a second) / q: in the audible
// band it must come out at the model's level, and whatever shows up between
// those lines is content from above the output's Nyquist frequency folded
// down. The source is the sine in the bytes, before any filter.
// At every output rate export offers, as far as its band reaches.
TEST(DacRender, FollowsTheAnalogModelAndLetsNothingFold) {
    struct Case {
        int tuning;
        int periods, bytes;
    };
    const Case cases[] = {
        {0, 1, 388},  {0, 1, 78},   {0, 1, 43},  {0, 1, 33},   {0, 1, 24},
        {0, 2, 39},                                                           // 1 to 20 kHz
        {0, 1, 13},   {0, 10, 97},  {0, 1, 4},   {0, 49, 100},                // 30, 40, 97 and 190 kHz: above Nyquist
        {64, 3, 7},   {64, 1, 55},  {64, 5, 11}, {64, 1, 550}, {64, 1, 2200}, // 4.7 kHz .. 5 Hz
        {256, 5, 14}, {256, 3, 28}, {999, 2, 5}, {-1, 3, 7},   {-1, 4, 15},
        {-1, 5, 19}, // up to 833,333 bytes a second: 357, 222, 219 kHz
    };
    const double amplitude = 100;
    for (const int outRate : {48000, 44100, 96000, 22050, 8000}) {
        const OutputRate at(outRate);
        // About 0.68 s, from 0.1 s on, when the DC blocker has settled.
        const size_t n = size_t(1) << size_t(std::lround(std::log2(0.68 * rate)));
        // The band the output keeps: 20 kHz, or short of Nyquist's frequency
        // by the decimator's transition.
        const double band = std::min(20500.0, 0.43 * rate);
        for (const Case& c : cases) {
            const double bytesPerSecond = 1e9 / double(bytePeriodNs(c.tuning));
            const double hz = bytesPerSecond * c.periods / c.bytes, grid = bytesPerSecond / c.bytes;
            SCOPED_TRACE(std::to_string(outRate) + " a second, tuning " + std::to_string(c.tuning) + ", " +
                         std::to_string(hz) + " Hz");
            double seconds = 0.1 + double(n) / rate + (hz < 10 ? 2.0 : 0.05);
            std::vector<uint8_t> bytes(size_t(seconds * bytesPerSecond));
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(
                    std::lround(128 + amplitude * std::sin(2 * pi * c.periods * double((i + 1) % c.bytes) / c.bytes)));
            auto samples = renderDac(played(bytes, c.tuning), 0, outRate);
            const size_t from = samples.size() - n - sampleAt(double(dacTailNs) * 1e-9 + 0.01);
            const double source = amplitude / 128 * dacFullScale;

            if (hz < band) {
                EXPECT_NEAR(decibels(toneAmplitude(samples, from, n, hz) / source),
                            decibels(analogGain(hz, bytesPerSecond)), 0.5);
            }
            if (grid < 150) continue; // lines too close together to tell anything between them
            // Between the lines, away from their window's reach.
            auto amplitudes = spectrum(samples, from, n);
            double strongest = 0, at = 0;
            for (size_t k = 0; k < amplitudes.size(); ++k) {
                const double f = double(k) * rate / double(n);
                const double line = std::round(f / grid) * grid;
                if (f < 30 || std::fabs(f - line) < 40) continue;
                if (amplitudes[k] > strongest) strongest = amplitudes[k], at = f;
            }
            EXPECT_LT(decibels(strongest / source + 1e-12), -70) << "at " << at << " Hz";
        }
    }
}

// Bytes far faster than the output rate blend into their average; picking
// levels at sample instants would fold them down into a loud false tone.
TEST(DacRender, BytesFasterThanTheOutputRateDoNotAlias) {
    auto samples = renderDac(played(squareWave(1, 40000), 0), 0);
    EXPECT_LT(rms(samples, sampleAt(0.05), sampleAt(0.2)), 0.01 * dacFullScale);
}

// ---- headroom ------------------------------------------------------------------

namespace {

// The bytes that push the output furthest at one sample, after a long hold at
// `rest`: the other extreme wherever a byte there would push that sample on.
// Found from the step response, measured at the finest tuning there is.
std::vector<uint8_t> loudestStream(uint8_t rest, size_t& peakSample) {
    const uint8_t other = uint8_t(255 - rest);
    const uint64_t period = bytePeriodNs(-1);
    const size_t hold = size_t(0.2e9 / double(period));
    // The step response against the delay since the step, from steps at a
    // range of places within one output sample.
    std::vector<std::pair<double, double>> step;
    for (size_t shift = 0; shift * period < 1e9 / rate + period; ++shift) {
        std::vector<uint8_t> bytes(hold + shift, rest);
        bytes.resize(hold + shift + size_t(0.005e9 / double(period)), other);
        auto s = renderDac(played(bytes, -1), 0);
        const double stepNs = double((hold + shift + 1) * period);
        for (size_t k = 0; k < s.size(); ++k) {
            const double delay = double(k) * 1e9 / rate - stepNs;
            if (delay > -1e5 && delay < 3e6) step.push_back({delay, double(s[k])});
        }
    }
    std::sort(step.begin(), step.end());
    auto response = [&](double delay) {
        auto after = std::lower_bound(step.begin(), step.end(), std::make_pair(delay, -1e300));
        if (after == step.begin() || after == step.end())
            return after == step.end() ? step.back().second : after->second;
        auto before = after - 1;
        return before->second +
               (delay - before->first) / (after->first - before->first) * (after->second - before->second);
    };
    peakSample = sampleAt(0.203);
    const double peakNs = double(peakSample) * 1e9 / rate;
    std::vector<uint8_t> bytes;
    for (uint64_t t = period; double(t) < peakNs + 1e6; t += period) {
        const double delay = peakNs - double(t); // a byte from t to t + period
        const double push = (response(delay) - response(delay - double(period))) * (other > rest ? 1 : -1);
        bytes.push_back(delay >= 0 && delay < 1e6 && push > 0 ? other : rest);
    }
    return bytes;
}

} // namespace

// A full swing after a long hold is the worst case the DC blocker makes (it
// doubles the swing); the low-pass and the decimator overshoot on top. None of
// it clips, and the loudest stream there is comes close: the level is as high
// as headroom allows.
TEST(DacRender, NoByteStreamClips) {
    auto square = [](double hz, int tuning, double seconds, uint8_t low, uint8_t high) {
        const int half = int(std::lround(1e9 / hz / 2 / double(bytePeriodNs(tuning))));
        return squareWave(half, int(seconds * hz), low, high);
    };
    auto holdThen = [](int tuning, double seconds, uint8_t first, uint8_t then) {
        std::vector<uint8_t> bytes(size_t(seconds * 1e9 / double(bytePeriodNs(tuning))), first);
        bytes.resize(2 * bytes.size(), then);
        return bytes;
    };
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        int tuning;
    };
    const Case cases[] = {
        {"25 Hz square of 0 and 255", square(25, 64, 2, 0, 255), 64},
        {"50 Hz square of 28 and 228", square(50, 64, 2, 28, 228), 64},
        {"0.5 s of 0, then 255", holdThen(64, 0.5, 0, 255), 64},
        {"0.5 s of 255, then 0", holdThen(64, 0.5, 255, 0), 64},
        {"0 then 255, fastest", holdThen(-1, 0.5, 0, 255), -1},
        {"255 then 0, fastest", holdThen(-1, 0.5, 255, 0), -1},
        {"0 then 255 at tuning 0", holdThen(0, 0.5, 0, 255), 0},
        {"255 then 0 at tuning 256", holdThen(256, 0.5, 255, 0), 256},
        {"0 then 255 at tuning 999", holdThen(999, 0.5, 0, 255), 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto samples = renderDac(played(c.bytes, c.tuning), 0);
        EXPECT_LT(maxAbs(samples, 0, samples.size()), 32767);
    }
    for (uint8_t rest : {0, 255}) {
        SCOPED_TRACE("the loudest stream after a hold at " + std::to_string(rest));
        size_t peakSample = 0;
        auto samples = renderDac(played(loudestStream(rest, peakSample), -1), 0);
        EXPECT_LT(maxAbs(samples, 0, samples.size()), 32767);
        EXPECT_GT(std::abs(int(samples[peakSample])), 0.93 * 32767);
    }
}

// ---- streaming, as the SDL back end uses it -------------------------------------

TEST(DacStream, WritesOneAtATimeGiveTheSameSamplesAsTheWholeRun) {
    auto writes = played(sineBytes(700, 120, 32, 0.2), 32);
    for (auto& w : played(squareWave(3, 300), 200, writes.back().timeNs)) writes.push_back(w);
    // A sound after the first has settled, and one right after that has.
    for (auto& w : played(sineBytes(300, 100, 64, 0.1), 64, writes.back().timeNs + 200'000'000)) writes.push_back(w);
    for (auto& w : played(squareWave(40, 20), 5, writes.back().timeNs + dacTailNs)) writes.push_back(w);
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

// A run handed over in pieces of any size, as the converter does, gives the
// whole run's samples; so does one given up half way and started again.
TEST(DacStream, RunInPiecesGivesTheWholeRunsSamples) {
    auto writes = played(sineBytes(500, 90, 0, 0.05), 0);
    for (auto& w : played(squareWave(7, 400), 64, writes.back().timeNs + 1'000'000)) writes.push_back(w);
    const uint64_t endNs = writes.back().timeNs + 40'000'000;
    const auto whole = renderDac(writes, endNs);
    for (size_t piece : {size_t(1), size_t(7), size_t(4096), writes.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        {
            DacRun abandoned; // its thread must end although the run never finishes
            dacRunStart(abandoned, writes.back().timeNs);
            dacRunWrites(abandoned, writes.data(), writes.size() / 2);
        }
        DacRun run;
        dacRunStart(run, writes.back().timeNs);
        for (size_t at = 0; at < writes.size(); at += piece) {
            dacRunWrites(run, writes.data() + at, 0);
            dacRunWrites(run, writes.data() + at, std::min(piece, writes.size() - at));
        }
        EXPECT_EQ(dacRunFinish(run, endNs), whole);
    }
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
    dacRenderUntil(dac, dacSettledNs(dac), secondOut); // the samples still on their way, and the tail
    double seconds = double(dacSettledNs(dac) - second.front().timeNs) * 1e-9;
    EXPECT_NEAR(double(secondOut.size()), seconds * rate, 1.0);
    EXPECT_GT(maxAbs(secondOut, 0, secondOut.size()), 10000);
}

// ---- the samples themselves ------------------------------------------------------

namespace {

// FNV-1a over the samples, each low byte first: a render's fingerprint.
uint64_t fingerprint(const std::vector<int16_t>& samples) {
    uint64_t hash = 0xcbf29ce484222325;
    for (int16_t s : samples) {
        for (unsigned byte : {unsigned(uint16_t(s) & 0xFF), unsigned(uint16_t(s) >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3;
        }
    }
    return hash;
}

// A run that passes through every part of the render: a sine, a square right
// after it, a write the DAC does not hear, noise at tuning 0 (a byte about
// every internal step) once the square has settled, a slow sound right after
// that (the noise still ringing), and a full level held at the end.
std::vector<PortWriteRecord> pinnedRun() {
    auto writes = played(sineBytes(440, 100, 32, 0.15), 32);
    auto add = [&](const std::vector<PortWriteRecord>& more) { writes.insert(writes.end(), more.begin(), more.end()); };
    add(played(squareWave(5, 200, 20, 230), 200, writes.back().timeNs));
    add(played({99}, 64, writes.back().timeNs, 0x61));
    std::vector<uint8_t> noise(20000);
    uint32_t seed = 12345;
    for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
    add(played(noise, 0, writes.back().timeNs + dacTailNs + 3'000'000));
    add(played(squareWave(2, 30, 60, 180), 999, writes.back().timeNs + 1'000'000));
    add(played({255, 255}, 64, writes.back().timeNs));
    return writes;
}

} // namespace

// Pinned on the render as it was before its stage, its stream and its run
// went to files of their own (commit ac28bd1, this test's sizes and
// fingerprints printed there): that split, and any change meant to leave
// the sound alone, must give these samples to the bit. A change that is
// meant to alter the sound pins it anew.
TEST(DacRender, GivesThePinnedSamplesAtEveryRate) {
    struct Case {
        int rate;
        size_t samples;
        uint64_t fingerprint;
    };
    // clang-format off
    const Case cases[] = {
        {48000, 49380, 0x2e12dfc48b5dd11e},
        {44100, 45368, 0x78d185d7799638b6},
        {22050, 22684, 0xe728104f1dbd1810},
        {96000, 98761, 0x85cbb028485b7fe7},
    };
    // clang-format on
    const auto writes = pinnedRun();
    for (const Case& c : cases) {
        const auto samples = renderDac(writes, writes.back().timeNs + 50'000'000, c.rate);
        EXPECT_EQ(samples.size(), c.samples) << c.rate;
        EXPECT_EQ(fingerprint(samples), c.fingerprint) << c.rate << std::hex << " 0x" << fingerprint(samples);
    }
}

// The window's way through the same writes: one at a time, the queue asking
// in between, each sound restarted at its first write once the one before
// has settled.
TEST(DacStream, GivesThePinnedSamples) {
    const auto writes = pinnedRun();
    DacOutput dac;
    dacStart(dac);
    std::vector<int16_t> out;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (dacSettledNs(dac) != 0 && writes[i].timeNs > dacSettledNs(dac)) {
            dacRenderUntil(dac, dacSettledNs(dac), out);
            dacRestart(dac, writes[i].timeNs);
        }
        if (i % 5 == 2) dacRenderUntil(dac, writes[i].timeNs - 700, out);
        dacWrite(dac, writes[i].timeNs, writes[i].port, writes[i].value, out);
    }
    dacRenderUntil(dac, dacSettledNs(dac), out);
    EXPECT_EQ(out.size(), size_t(44929));
    EXPECT_EQ(fingerprint(out), uint64_t(0xbf571a0fa16110b7)) << std::hex << " 0x" << fingerprint(out);
}
