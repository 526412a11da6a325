// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl+R through the headless runner, as a user runs it: --record makes an
// audio file the capture device, wait: lets emulated time pass, and what the
// slot then holds (saved through the File menu under the name it offers) is
// byte for byte what `zummarix-convert import` makes of the same part.
#include <gtest/gtest.h>
#include "audio_test_support.h"
#include "runner_test_support.h"
#include <cmath>

namespace fs = std::filesystem;

namespace {

// A tone that steps up every 100 ms over a little noise: a part taken from
// the wrong place, or resampled otherwise, shows in every byte.
std::vector<float> testSound(int rate, int channels, double seconds) {
    std::vector<float> s(size_t(std::llround(seconds * rate)) * size_t(channels));
    double phase = 0;
    uint32_t noise = 1;
    for (size_t f = 0; f < s.size() / size_t(channels); ++f) {
        phase += 2 * testPi * (300.0 + 150.0 * double(f * 10 / size_t(rate))) / rate;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            s[f * size_t(channels) + size_t(c)] = float(0.5 * std::sin(phase + c) +
                                                        0.05 * (double(noise >> 8) / double(1 << 24) - 0.5));
        }
    }
    return s;
}

struct ConvertResult {
    int status = -1;
    std::string err;
    std::string bytes;
};

ConvertResult importWithConverter(const fs::path& dir, const std::vector<std::string>& args) {
    ConvertResult r;
    std::string command = "cd " + shellQuote(dir.string()) + " && " + shellQuote(ZX_CONVERT) + " import";
    for (const auto& a : args) command += " " + shellQuote(a);
    command += " 2> convert.err";
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = readFileText(dir / "convert.err");
    r.bytes = readFileText(dir / "imported.raw");
    return r;
}

void copySamples(const fs::path& dir, const std::vector<std::string>& sounds) {
    for (const std::string& s : sounds)
        fs::copy_file(fs::path(ZX_SOURCE_DIR) / "samples" / s, dir / s, fs::copy_options::overwrite_existing);
}

// Ctrl+R ... then the File menu's Save with the name it offers, and leave.
const std::string saveAndLeave = " 1 2 Enter 0 0 i\n";

fs::path withSound(const std::string& name, const std::string& file, int rate, int channels, double seconds) {
    fs::path dir = scratchDir(name);
    const int format = file.ends_with(".flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    EXPECT_TRUE(writeAudioFile((dir / file).string(), format, rate, channels, testSound(rate, channels, seconds)));
    return dir;
}

// The status line, where the recording says so.
bool statusLineDiffers(const Screen& a, const Screen& b) {
    for (int y = 185; y <= 196; ++y)
        for (int x = 366; x <= 590; ++x)
            if (a.pixels[size_t(y) * size_t(a.width) + size_t(x)] != b.pixels[size_t(y) * size_t(b.width) + size_t(x)])
                return true;
    return false;
}

} // namespace

// ---- the bytes: the converter's import of the same part -------------------------------

struct RecordCase {
    const char* name;
    int tuning;
    const char* machine;
    int milliseconds; // the wait between Ctrl+R and the key that stops it
    const char* file;
    int rate, channels;
};

const RecordCase recordCases[] = {
    {"tuning_64_one_second", 64, "default", 1000, "in.wav", 44'100, 1},
    {"tuning_0", 0, "default", 120, "in.wav", 44'100, 1},
    {"tuning_256", 256, "default", 1500, "in.wav", 48'000, 1},
    {"tuning_64_on_the_8088", 64, "8088", 1000, "in.flac", 22'050, 2},
    {"tuning_0_on_the_8088", 0, "8088", 700, "in.wav", 44'100, 1},
    {"tuning_256_on_the_8088", 256, "8088", 2000, "in.flac", 48'000, 2},
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordIntoSlot : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordIntoSlot, HoldsWhatTheConverterImportsOfThePartHeard) {
    const RecordCase& c = GetParam();
    fs::path dir = withSound(std::string("record-") + c.name, c.file, c.rate, c.channels, 4.0);
    writeFileBytes(dir / "zummarix.cfg", std::to_string(c.tuning) + ",378,");
    HeadlessRun run = runHeadless(dir, "Space Ctrl+R wait:" + std::to_string(c.milliseconds) + " Space" + saveAndLeave,
                                  {"--machine", c.machine, "--record", c.file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string recorded = run.file("felvetel.raw");

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", c.milliseconds / 1000.0);
    ConvertResult imported = importWithConverter(dir, {c.file, "imported.raw", "--tuning", std::to_string(c.tuning),
                                                       "--machine", c.machine, "--seconds", seconds});
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_GT(imported.bytes.size(), 200u);
    ASSERT_LT(imported.bytes.size(), 65'535u) << "the case must stop by its key, not the limit";
    EXPECT_EQ(recorded.size(), imported.bytes.size());
    EXPECT_TRUE(recorded == imported.bytes) << "the recording is not the converter's import";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordIntoSlot, ::testing::ValuesIn(recordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- how it stops, and what stays ---------------------------------------------------------

// The slot's limit stops it by itself: the import of the whole sound, cut
// at 65,535 bytes; the key after it is a main-screen key again.
TEST(RecordIntoSlotStops, AtTheSlotsLimitByItself) {
    fs::path dir = withSound("record-limit", "in.wav", 44'100, 1, 2.0);
    writeFileBytes(dir / "zummarix.cfg", "0,378,");
    HeadlessRun run = runHeadless(dir, "Space Ctrl+R wait:1500 Right" + saveAndLeave, {"--record", "in.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    ConvertResult imported = importWithConverter(dir, {"in.wav", "imported.raw", "--tuning", "0"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_EQ(imported.bytes.size(), 65'535u);
    EXPECT_TRUE(run.file("felvetel.raw") == imported.bytes);
    EXPECT_EQ(run.file("zummarix.cfg"), "2,378,") << "Right came to the slider: the recording had ended";
}

// Any key stops it and is used up there: an arrow moves no slider.
TEST(RecordIntoSlotStops, AtAnyKeyWhichItUsesUp) {
    fs::path dir = withSound("record-key", "in.wav", 44'100, 1, 2.0);
    HeadlessRun run = runHeadless(dir, "Space Ctrl+R wait:300 Left" + saveAndLeave, {"--record", "in.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    ConvertResult imported = importWithConverter(dir, {"in.wav", "imported.raw", "--seconds", "0.3"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(run.file("felvetel.raw") == imported.bytes);
    EXPECT_EQ(run.file("zummarix.cfg"), "64,378,");
}

// The status line says so while it records, and the pass after it puts
// the main screen back.
TEST(RecordIntoSlotStops, SaysSoInTheStatusLineWhileItRecords) {
    fs::path dir = withSound("record-line", "in.wav", 44'100, 1, 1.0);
    HeadlessRun run = runHeadless(dir, "Space snap:before Ctrl+R snap:during wait:100 Space snap:after",
                                  {"--record", "in.wav"});
    ASSERT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(statusLineDiffers(run.snap("before"), run.snap("during")));
    EXPECT_FALSE(statusLineDiffers(run.snap("before"), run.snap("after")));
    EXPECT_FALSE(run.snap("before").pixels == run.snap("after").pixels) << "the slot's panel shows the recording";
}

// While it records, the bar at the status line's end shows how loud the
// bytes just come are: empty for silence, long for a loud sound.
TEST(RecordIntoSlotStops, ShowsTheLevelOfTheBytesAsTheyCome) {
    auto barLength = [](const Screen& s) {
        int dark = 0;
        for (int x = 562; x <= 586; ++x) dark += s.pixels[size_t(191) * size_t(s.width) + size_t(x)] == 0;
        return dark;
    };
    fs::path loud = withSound("record-level-loud", "in.wav", 44'100, 1, 1.0);
    fs::path quiet = scratchDir("record-level-quiet");
    ASSERT_TRUE(writeAudioFile((quiet / "in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, 1,
                               std::vector<float>(44'100, 0.0f)));
    // The script runs out while it records: the final snapshot shows the line.
    HeadlessRun a = runHeadless(loud, "Space Ctrl+R wait:300", {"--record", "in.wav"});
    HeadlessRun b = runHeadless(quiet, "Space Ctrl+R wait:300", {"--record", "in.wav"});
    ASSERT_EQ(a.status, 3) << a.err;
    ASSERT_EQ(b.status, 3) << b.err;
    EXPECT_GE(barLength(a.snap("final")), 10) << "a half-scale sound fills about half the bar";
    EXPECT_LE(barLength(b.snap("final")), 1) << "silence, with its dither, leaves it empty";
}

// One undo step: Ctrl+Z gives the slot back as it was, name and all;
// Ctrl+Y the recording again.
TEST(RecordIntoSlotStops, IsOneStepThatUndoTakesBack) {
    fs::path dir = withSound("record-undo", "in.wav", 44'100, 1, 1.0);
    copySamples(dir, {"hello.raw"});
    const std::string original = readFileText(dir / "hello.raw");
    HeadlessRun undone = runHeadless(dir, "Space Ctrl+R wait:200 Space Ctrl+Z" + saveAndLeave,
                                     {"--record", "in.wav", "--", "hello.raw"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_FALSE(fs::exists(dir / "felvetel.raw"));
    EXPECT_EQ(undone.file("hello.raw"), original + "\xff") << "saved as loaded: its bytes and Load's 255";

    HeadlessRun redone = runHeadless(dir, "Space Ctrl+R wait:200 Space Ctrl+Z Ctrl+Y" + saveAndLeave,
                                     {"--record", "in.wav", "--", "hello.raw"});
    ASSERT_EQ(redone.status, 0) << redone.err;
    ConvertResult imported = importWithConverter(dir, {"in.wav", "imported.raw", "--seconds", "0.2"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(redone.file("felvetel.raw") == imported.bytes);
}

// Without --record there is no device: one line on stderr, a message until
// a key, and the slot as it was.
TEST(RecordIntoSlotStops, WithoutADeviceSaysSoAndLeavesTheSlot) {
    fs::path dir = scratchDir("record-none");
    copySamples(dir, {"hello.raw"});
    const std::string original = readFileText(dir / "hello.raw");
    HeadlessRun run = runHeadless(dir, "Space snap:before Ctrl+R snap:message x snap:after" + saveAndLeave,
                                  {"--", "hello.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "zummarix-headless: no capture device to record from (--record FILE gives one)\n");
    EXPECT_TRUE(statusLineDiffers(run.snap("before"), run.snap("message")));
    EXPECT_FALSE(fs::exists(dir / "felvetel.raw"));
    fs::path plainDir = scratchDir("record-none-plain");
    copySamples(plainDir, {"hello.raw"});
    HeadlessRun plain = runHeadless(plainDir, "Space x snap:after", {"--", "hello.raw"});
    EXPECT_TRUE(run.snap("after").pixels == plain.snap("after").pixels) << "as after a key that does nothing";
    EXPECT_EQ(run.file("hello.raw"), original + "\xff");
}

TEST(RecordIntoSlotStops, RefusesAFileThatIsNoSoundBeforeTheProgramStarts) {
    fs::path dir = scratchDir("record-bad");
    writeFileBytes(dir / "not.wav", "no sound here");
    HeadlessRun run = runHeadless(dir, "Space", {"--record", "not.wav"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("zummarix-headless: cannot record from not.wav: ")) << run.err;
}
