// SPDX-License-Identifier: GPL-2.0-or-later
// Key "9": the port writes playback makes, in process and through the runner,
// and what the runner's WAV lets a listener hear.
#include <gtest/gtest.h>
#include "program/model/state.h"
#include "host/machine/dac.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/timing.h"
#include "program/play/playback.h"
#include "runner_test_support.h"
#include <cmath>
#include <sstream>

namespace {

// Emulated time from one byte to the next: tuning + 1 counting steps (none
// when negative), then the fetch and the write.
uint64_t bytePeriodNs(int tuning) {
    return uint64_t(std::max(tuning + 1, 0)) * delayStepNanoseconds + portWriteNanoseconds;
}

// The three slots with buffers of their own, the rest of the editor fresh.
class PlaybackInProcess : public ::testing::Test {
  protected:
    std::vector<uint8_t> buffers[3];

    void SetUp() override {
        editor = EditorState{};
        headlessReset();
        for (int s = 0; s < 3; ++s) {
            buffers[s].assign(slotBufferSize, uint8_t(0xA0 + s));
            editor.slots[s].buffer = buffers[s].data();
        }
    }
    void TearDown() override { editor = EditorState{}; }

    // Slot `number` (1..3) holding `bytes`, loaded, current.
    void load(int number, const std::vector<uint8_t>& bytes) {
        SampleSlot& slot = editor.slots[number - 1];
        std::copy(bytes.begin(), bytes.end(), slot.buffer);
        slot.length = int32_t(bytes.size()) - 1;
        slot.loaded = 1;
        editor.currentSlot = uint8_t(number);
    }

    // Plays, and gives the writes with their times counted from the start.
    std::vector<PortWriteRecord> play() {
        uint64_t start = emulatedNanoseconds();
        playSound();
        std::vector<PortWriteRecord> writes = headlessPortLog();
        for (auto& w : writes) w.timeNs -= start;
        return writes;
    }
};

void expectWrites(const std::vector<PortWriteRecord>& writes, const std::vector<uint8_t>& bytes, uint16_t port,
                  int tuning) {
    ASSERT_EQ(writes.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE("byte " + std::to_string(i));
        EXPECT_EQ(writes[i].port, port);
        EXPECT_EQ(writes[i].value, bytes[i]);
        EXPECT_EQ(writes[i].timeNs, (i + 1) * bytePeriodNs(tuning));
    }
}

} // namespace

// ---- in process -------------------------------------------------------------------

TEST_F(PlaybackInProcess, EveryByteInOrderAfterItsDelayAtEveryTuning) {
    const std::vector<uint8_t> bytes = {128, 0, 255, 7, 127, 200, 255};
    // The slider's range and beyond: negative values and the 16-bit top come
    // only from a hand-edited settings file, and every one of them must end.
    for (int tuning : {0, 1, 2, 64, 255, 256, 999, 32767, -1, -2, -10, -32768}) {
        SCOPED_TRACE("tuning " + std::to_string(tuning));
        headlessReset();
        load(1, bytes);
        editor.tuning = int16_t(tuning);
        expectWrites(play(), bytes, 0x378, tuning);
    }
}

TEST_F(PlaybackInProcess, SpeedsOfTheEmulatedMachine) {
    struct Case {
        int tuning;
        double lowBytesPerSecond, highBytesPerSecond;
    };
    const Case cases[] = {{64, 10900, 11100}, {0, 350000, 400000}, {256, 2700, 2900}};
    for (const Case& c : cases) {
        SCOPED_TRACE("tuning " + std::to_string(c.tuning));
        headlessReset();
        load(1, std::vector<uint8_t>(1000, 128));
        editor.tuning = int16_t(c.tuning);
        double seconds = double(play().back().timeNs) * 1e-9;
        EXPECT_GE(1000 / seconds, c.lowBytesPerSecond);
        EXPECT_LE(1000 / seconds, c.highBytesPerSecond);
    }
    // 256, the slider's top, about four times slower than the default 64.
    double ratio = double(bytePeriodNs(256)) / double(bytePeriodNs(64));
    EXPECT_GT(ratio, 3.7);
    EXPECT_LT(ratio, 4.1);
}

TEST_F(PlaybackInProcess, ExtentOfTheSound) {
    struct Case {
        const char* what;
        int32_t length;
        size_t writes;
    };
    const Case cases[] = {
        {"length 0 sends the one byte at index 0", 0, 1},
        {"the largest sound, every byte of the buffer", maxLength, size_t(maxLength) + 1},
        {"a length below 0 fails the signed compare at once", -1, 0},
        {"a hundred", 100, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headlessReset();
        for (int i = 0; i < slotBufferSize; ++i) buffers[1][size_t(i)] = uint8_t(i * 7 + 3);
        editor.slots[1].length = c.length;
        editor.slots[1].loaded = 1;
        editor.currentSlot = 2;
        editor.tuning = 0;
        auto writes = play();
        ASSERT_EQ(writes.size(), c.writes);
        for (size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(writes[i].value, uint8_t(i * 7 + 3)) << i;
    }
}

TEST_F(PlaybackInProcess, OnlyTheCurrentSlotAndNothingWhenItIsEmpty) {
    load(1, {1, 2, 3});
    load(3, {9, 8});
    struct Case {
        uint8_t current;
        std::vector<uint8_t> heard;
    };
    const Case cases[] = {{1, {1, 2, 3}}, {2, {}}, {3, {9, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.current));
        headlessReset();
        editor.currentSlot = c.current;
        uint64_t before = emulatedNanoseconds();
        auto writes = play();
        std::vector<uint8_t> heard;
        for (auto& w : writes) heard.push_back(w.value);
        EXPECT_EQ(heard, c.heard);
        if (c.heard.empty()) {
            EXPECT_EQ(emulatedNanoseconds(), before); // not even the delays
        }
    }
    // An empty slot with a length and bytes in its buffer is still empty.
    headlessReset();
    editor.slots[1].length = 50;
    editor.currentSlot = 2;
    EXPECT_TRUE(play().empty());
}

TEST_F(PlaybackInProcess, UsesTheOutputPortWhateverListensThere) {
    for (uint16_t port : {0x378, 0x278, 0x220, 0x240, 0x3BC, 0x0, 0xFFFF}) {
        SCOPED_TRACE(port);
        headlessReset();
        load(1, {5, 6});
        editor.outputPort = port;
        expectWrites(play(), {5, 6}, port, 64);
    }
}

// The loop does nothing but count and write: no key is asked for, nothing is
// drawn, no state of the program changes.
TEST_F(PlaybackInProcess, TouchesNothingButThePort) {
    initGraph(1, 4);
    static int keyRequests;
    keyRequests = 0;
    headlessSetBeforeRead([] { ++keyRequests; });
    headlessQueueKey('x');
    load(1, {10, 20, 30, 40});
    editor.tuning = 12;
    editor.outputPort = 0x278;
    const uint32_t screenVersion = framebufferVersion();
    const std::vector<uint8_t> slotBytes(buffers[0].begin(), buffers[0].end());

    auto writes = play();
    EXPECT_EQ(writes.size(), 4u);
    EXPECT_EQ(keyRequests, 0);
    EXPECT_EQ(headlessKeysLeft(), 1u);
    EXPECT_EQ(framebufferVersion(), screenVersion);
    EXPECT_EQ(std::vector<uint8_t>(buffers[0].begin(), buffers[0].end()), slotBytes);
    EXPECT_EQ(editor.slots[0].length, 3);
    EXPECT_EQ(editor.tuning, 12);
    EXPECT_EQ(editor.outputPort, 0x278);
    EXPECT_EQ(editor.currentSlot, 1);
    closeGraph();
}

// ---- through the runner, as a user runs it ------------------------------------------

namespace {

struct LoggedWrite {
    uint64_t us;
    unsigned port, value;
};

std::vector<LoggedWrite> readPortLog(const std::string& text) {
    std::vector<LoggedWrite> writes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LoggedWrite w{};
        fields >> std::dec >> w.us >> std::hex >> w.port >> w.value;
        if (!fields) ADD_FAILURE() << "bad port log line: " << line;
        writes.push_back(w);
    }
    return writes;
}

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A run in a fresh directory with `sound` on the command line, the settings
// file holding `settings` (none when empty), and the key script `keys`: the
// title screen takes the first key.
HeadlessRun runWithSound(const std::string& name, const std::vector<uint8_t>& sound, const std::string& settings,
                         const std::string& keys, bool wav = false) {
    auto dir = scratchDir("playback-" + name);
    writeFileBytes(dir / "sound.raw", bytesOf(sound));
    if (!settings.empty()) writeFileBytes(dir / "zummarix.cfg", settings);
    std::vector<std::string> args = {"--port-log", "ports.txt"};
    if (wav) args.insert(args.end(), {"--wav", "out.wav"});
    args.push_back("sound.raw");
    return runHeadless(dir, keys, args);
}

std::vector<uint8_t> squareBytes(int halfPeriod, int periods) {
    std::vector<uint8_t> v;
    for (int p = 0; p < periods; ++p) {
        v.insert(v.end(), halfPeriod, 30);
        v.insert(v.end(), halfPeriod, 226);
    }
    return v;
}

} // namespace

TEST(PlaybackRun, PlaysTheLoadedFileAtTheTuningOfTheSettingsFile) {
    const std::vector<uint8_t> sound = squareBytes(3, 200);
    std::vector<uint8_t> expected = sound;
    expected.push_back(255); // a loaded file ends in 255 at index n
    struct Case {
        std::string settings;
        int tuning;
        unsigned port;
    };
    const Case cases[] = {
        {"0,378,", 0, 0x378}, {"64,378,", 64, 0x378},   {"256,378,", 256, 0x378},
        {"", 64, 0x378},      {"130,278,", 130, 0x278}, {"-10,220,", -10, 0x220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("settings \"" + c.settings + "\"");
        HeadlessRun run = runWithSound("tuning", sound, c.settings, "x 9");
        EXPECT_EQ(run.status, 3) << run.err;
        auto writes = readPortLog(run.file("ports.txt"));
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            ASSERT_EQ(writes[i].value, expected[i]) << "byte " << i;
            ASSERT_EQ(writes[i].port, c.port) << "byte " << i;
        }
        // Write times step by exactly one byte period (the log counts whole
        // microseconds, so compare over the whole sound).
        const double periodUs = double(bytePeriodNs(c.tuning)) / 1000;
        for (size_t i = 1; i < writes.size(); ++i)
            ASSERT_NEAR(double(writes[i].us - writes[0].us), double(i) * periodUs, 1.0) << "byte " << i;
    }
}

TEST(PlaybackRun, PortChangedInTheFileMenuIsUsed) {
    // "1" File, "3" Outport: the field opens with "378"; three Backspaces, "278", Enter; "0" back.
    HeadlessRun run = runWithSound("menu-port", {1, 2, 3}, "", "x 1 3 Backspace Backspace Backspace \"278\" Enter 0 9");
    EXPECT_EQ(run.status, 3) << run.err;
    auto writes = readPortLog(run.file("ports.txt"));
    ASSERT_EQ(writes.size(), 4u);
    for (auto& w : writes) EXPECT_EQ(w.port, 0x278u);
}

TEST(PlaybackRun, EmptyFileSendsOneByteAndEmptySlotSendsNone) {
    struct Case {
        const char* what;
        std::string keys;
        bool withFile;
        std::vector<unsigned> values;
    };
    const Case cases[] = {
        {"an empty file gives length 0: its 255 alone", "x 9", true, {0xFF}},
        {"no file at all: the slot is empty", "x 9", false, {}},
        {"slot 2 never loaded", "x Tab 9", true, {}},
        {"played twice", "x 9 9", true, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = scratchDir("playback-extent");
        writeFileBytes(dir / "empty.raw", "");
        std::vector<std::string> args = {"--port-log", "ports.txt"};
        if (c.withFile) args.push_back("empty.raw");
        HeadlessRun run = runHeadless(dir, c.keys, args);
        EXPECT_EQ(run.status, 3) << run.err;
        ASSERT_TRUE(std::filesystem::exists(dir / "ports.txt"));
        std::vector<unsigned> values;
        for (auto& w : readPortLog(run.file("ports.txt"))) values.push_back(w.value);
        EXPECT_EQ(values, c.values);
    }
}

// What a listener would hear from the run: as long as the run, the pitch the
// bytes and the tuning make, and silence at the end despite the held 255.
TEST(PlaybackRun, WavOfTheRunSoundsLikeTheBytes) {
    const int halfPeriod = 20, periods = 300;
    HeadlessRun run = runWithSound("wav", squareBytes(halfPeriod, periods), "64,378,", "x 9", true);
    EXPECT_EQ(run.status, 3) << run.err;
    auto writes = readPortLog(run.file("ports.txt"));
    ASSERT_EQ(writes.size(), size_t(2 * halfPeriod * periods + 1));
    auto samples = wavSamples(run.file("out.wav"));
    ASSERT_FALSE(samples.empty());

    // Nothing happens after the last write (the runner only waits for keys),
    // so the run lasts until then, and the settling tail follows.
    const double lastWrite = double(writes.back().us) * 1e-6;
    const double seconds = double(samples.size()) / 48000;
    EXPECT_NEAR(seconds, lastWrite + double(dacTailNs) * 1e-9, 0.001);

    const double first = double(writes.front().us) * 1e-6;
    const double expectedHz = 1e9 / (2.0 * halfPeriod * double(bytePeriodNs(64)));
    double firstCrossing = -1, lastCrossing = -1;
    int crossings = 0;
    for (size_t i = size_t((first + 0.05) * 48000); i < size_t(lastWrite * 48000); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (firstCrossing < 0) firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 100);
    EXPECT_NEAR((crossings - 1) * 48000 / (lastCrossing - firstCrossing), expectedHz, expectedHz * 0.005);

    // Silent before the sound, silent again a moment after its last byte.
    int before = 0, after = 0;
    for (size_t i = 0; i < size_t(first * 48000); ++i) before = std::max(before, std::abs(int(samples[i])));
    for (size_t i = size_t((lastWrite + 0.002) * 48000); i < samples.size(); ++i)
        after = std::max(after, std::abs(int(samples[i])));
    EXPECT_EQ(before, 0);
    EXPECT_LE(after, 1);
}

// No emulated time passes between two keys, so "9 9" plays the second sound
// right after the first. The window plays it only once the first has died
// away, and so does the WAV: two sounds, each as long as the bytes make it,
// with the silence of the first one's tail between them.
TEST(PlaybackRun, TwoPlaysInARunAreHeardApart) {
    const std::vector<uint8_t> sound = squareBytes(20, 100); // 4,000 bytes and the trailing 255
    HeadlessRun run = runWithSound("two-plays", sound, "64,378,", "x 9 9", true);
    EXPECT_EQ(run.status, 3) << run.err;
    auto writes = readPortLog(run.file("ports.txt"));
    ASSERT_EQ(writes.size(), 2 * (sound.size() + 1));
    auto samples = wavSamples(run.file("out.wav"));
    ASSERT_FALSE(samples.empty());

    // The stretches of sound, split where at least 1 ms is exactly silent.
    struct Stretch {
        size_t from, to;
    };
    std::vector<Stretch> heard;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) continue;
        if (heard.empty() || i - heard.back().to > 48) heard.push_back({i, i + 1});
        heard.back().to = i + 1;
    }
    ASSERT_EQ(heard.size(), 2u);
    const double period = double(bytePeriodNs(64)) * 1e-9;
    const double soundSeconds = double(sound.size() + 1) * period;
    for (const Stretch& s : heard) EXPECT_NEAR(double(s.to - s.from) / 48000, soundSeconds, 0.003);
    // The second begins where the first has settled: its last byte held for
    // one byte period, then the ring-out.
    const double apart = double(heard[1].from - heard[0].from) / 48000;
    EXPECT_NEAR(apart, soundSeconds + period + double(dacRingOutNs) * 1e-9, 0.001);
    EXPECT_GT(heard[1].from - heard[0].to, size_t(48 * 2)); // more than 2 ms of silence
    // The run, moved on by as much, and the tail.
    const double firstWrite = double(writes.front().us) * 1e-6, lastWrite = double(writes.back().us) * 1e-6;
    const double moved = apart - (double(writes[sound.size() + 1].us) * 1e-6 - firstWrite);
    EXPECT_NEAR(double(samples.size()) / 48000, lastWrite + moved + double(dacTailNs) * 1e-9, 0.001);
}
