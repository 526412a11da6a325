// SPDX-License-Identifier: GPL-2.0-or-later
// zummarix-convert as a user runs it: sounds imported from audio files keep
// their pitch and length when the editor plays them, exported sounds are what
// playback sounds like, and bad input is refused without touching OUT.
#include <gtest/gtest.h>
#include "convert/convert.h"
#include "program/model/state.h"
#include "host/machine/dac.h"
#include "program/dos/hostfile.h"
#include "host/files/hostfile_testing.h"
#include "host/machine/periodmachine.h"
#include "host/backends/headless/headless.h"
#include "program/play/playback.h"
#include "audio_test_support.h"
#include "runner_test_support.h"
#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <csignal>

namespace fs = std::filesystem;

namespace {

// One finished run of the converter. A status of -1 means that no exit status was obtained: the
// pipe or the shell failed before one could be read. The converter's own results are 0, 1 and 2,
// so the default cannot pass for one of them.
struct ConvertRun {
    int status = -1;
    std::string out, err;
    // Counts newline characters, not pieces of text, so a check for exactly one line also requires
    // that line to end in a newline. A message without one counts as 0.
    int errLines() const { return int(std::count(err.begin(), err.end(), '\n')); }
};

// Runs the converter in `dir`; its output is kept beside `dir`, not in it, so
// that a test can see every file the converter left there.
// `pipeFrom`, when given, is a shell command whose output is piped into the
// converter; `stdoutTo`, where its output goes instead ("> /dev/full",
// "| cat > file").
ConvertRun runConvert(const fs::path& dir, const std::vector<std::string>& args, const std::string& pipeFrom = "",
                      const std::string& stdoutTo = "") {
    ConvertRun run;
    // The names depend on `dir` alone, so a second run in the same directory overwrites the first
    // run's streams. That is why both are read into the result before returning.
    fs::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
    fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
    // The shell binds a pipe tighter than `&&`, so the `cd` happens first and then the whole
    // pipeline runs inside `dir`: `cd DIR && cat in.wav | converter import - piped.raw`. Relative
    // names in `pipeFrom` and in the arguments both resolve there, and ZX_CONVERT has to be a path
    // that still works after the `cd`.
    std::string command = "cd " + shellQuote(dir.string()) + " && " + pipeFrom + (pipeFrom.empty() ? "" : " | ") +
                          shellQuote(ZX_CONVERT);
    for (const auto& a : args) command += " " + shellQuote(a);
    // The error redirection comes before `stdoutTo`, because that text may start another command.
    // With "| cat > file" anything placed after it would apply to cat, and the converter's
    // messages would escape the capture file.
    command += " 2> " + shellQuote(err.string()) + " " +
               (stdoutTo.empty() ? "> " + shellQuote(out.string()) : stdoutTo);
    // With its own `stdoutTo` the shell does not touch the capture file, so it is emptied here.
    // Otherwise `run.out` would hold the output of an earlier run in this directory.
    if (!stdoutTo.empty()) writeFileBytes(out, "");
    int raw = std::system(command.c_str());
    // This is the status the shell reports, which for a pipeline is that of the last command.
    // After `pipeFrom` that is still the converter, but with "| cat > file" it is cat, and a
    // failing converter would still give 0.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFileText(out);
    run.err = readFileText(err);
    return run;
}

std::vector<uint8_t> rawBytes(const fs::path& path) {
    // The text may hold zero bytes and values above 127. Building the vector converts each char
    // modulo 256, so a byte 200 that a signed char shows as -56 comes out as 200 again.
    std::string s = readFileText(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The names in `dir`, sorted because a directory iterator gives no particular order. Two snapshots
// can then be compared with `==`, and a stray or missing file shows up as a difference.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every plain file of `dir` (not through links) with its bytes.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // `is_regular_file` follows links, hence the separate test for a symlink. Pipes drop out as
    // well, and must, since opening a FIFO without a writer blocks. A file its owner may not read
    // is skipped, so a snapshot says nothing of its bytes.
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink() &&
            (fs::status(e.path()).permissions() & fs::perms::owner_read) != fs::perms::none)
            files[e.path().filename().string()] = readFileText(e.path());
    return files;
}

// An MP3 of a sine, through libsndfile's own encoder.
bool writeMp3(const fs::path& path, double seconds) {
    return writeAudioFile(path.string(), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1,
                          sineSamples(440, 0.5, 44100, seconds));
}

// Half the distance between the lowest and highest byte of [from, to).
double halfSwing(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    // For a sine this is its amplitude in levels wherever its centre lies: bytes from 38 to 218
    // give 90. The range must not be empty, as both iterators are dereferenced.
    auto [lo, hi] = std::minmax_element(bytes.begin() + long(from), bytes.begin() + long(to));
    return (double(*hi) - double(*lo)) / 2;
}

// The largest step between neighbours: a level that wrapped past 0 or 255
// jumps by about 255, a sine at these rates moves a few dozen levels at most.
int largestStep(const std::vector<uint8_t>& bytes) {
    // Fewer than two bytes give 0, since the loop starts at the second one.
    int largest = 0;
    for (size_t i = 1; i < bytes.size(); ++i) largest = std::max(largest, std::abs(int(bytes[i]) - int(bytes[i - 1])));
    return largest;
}

// One line of the headless runner's port log: the emulated time in microseconds and the byte sent.
// The port is read but not kept.
struct LoggedByte {
    double us;
    int value;
};

// Reads a log of three fields a line: the time in decimal, then the port and the value in
// hexadecimal. "91 378 e2" becomes 91.0 and 226.
std::vector<LoggedByte> portLogBytes(const std::string& text) {
    std::vector<LoggedByte> bytes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint64_t us = 0;
        unsigned port = 0, value = 0;
        // `std::hex` stays in force once set, so it covers both the port and the value. Reading
        // them as decimal would stop "e2" at its first letter and leave the value 0.
        fields >> std::dec >> us >> std::hex >> port >> value;
        bytes.push_back({double(us), int(value)});
    }
    return bytes;
}

// A tone that steps up every second: 200 Hz in the first, 300 in the
// second and so on, phase-continuous, so where a part was taken from shows
// in its pitch.
std::vector<float> steppedTone(int rate, int seconds) {
    std::vector<float> s(size_t(rate) * size_t(seconds));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = float(0.6 * std::sin(phase));
        // The phase is summed sample by sample instead of being computed from `i`, so a change of
        // frequency bends the wave without a jump. The integer division makes the steps: at 44,100
        // a second, sample 88,200 is in second 2 and gets 200 + 200 = 400 Hz.
        phase += 2 * testPi * (200.0 + 100.0 * double(i / size_t(rate))) / rate;
    }
    return s;
}

// Bytes a second at tuning 64, about 11,001. The runs below that give no --tuning are measured
// against it, as 64 is what the converter then uses and names in its messages.
const double rate64 = byteRate(64);

} // namespace

// ---- the byte rate ------------------------------------------------------------------

// The converter's byte rate and playback's pace come from one place: the
// emulated time between two port writes is the period that byteRate inverts.
TEST(ConvertByteRate, IsThePaceAtWhichPlaybackSendsBytes) {
    // The whole slot is allocated although the sound is 4 bytes long, because playback goes on one
    // byte past the length it is given.
    std::vector<uint8_t> buffer(slotBufferSize, 100);
    for (int tuning : {-99, -1, 0, 1, 64, 200, 256, 999}) {
        SCOPED_TRACE("tuning " + std::to_string(tuning));
        // Both the global editor state and the headless machine start afresh for each tuning, so
        // that the log examined below holds this sound's writes and no earlier ones.
        editor = EditorState{};
        headlessReset();
        editor.slots[0].buffer = buffer.data();
        editor.slots[0].length = 4;
        editor.slots[0].loaded = 1;
        editor.tuning = int16_t(tuning);
        playSound();
        const auto& log = headlessPortLog();
        // Four bytes and the one after them make five writes, which leaves four gaps to measure.
        ASSERT_EQ(log.size(), 5u);
        for (size_t i = 1; i < log.size(); ++i)
            EXPECT_EQ(log[i].timeNs - log[i - 1].timeNs, bytePeriodNanoseconds(tuning));
        EXPECT_DOUBLE_EQ(byteRate(tuning), 1e9 / double(bytePeriodNanoseconds(tuning)));
    }
    // The slot still points into the local `buffer`. Resetting the global state drops that pointer
    // before the vector is destroyed, so a later test cannot meet it.
    editor = EditorState{};
    EXPECT_NEAR(rate64, 11001, 1); // what the README and the help promise
}

// Export renders the writes playback makes, as playback makes them: the same
// bytes, port and emulated times, and the clock left where playback leaves it.
TEST(ConvertByteRate, ExportTakesTheWritesPlaybackMakes) {
    std::vector<uint8_t> buffer(slotBufferSize);
    // Steps of 7 run through the 256 levels, and `i / 300` shifts the pattern by one more every
    // 300 bytes, so it does not simply repeat. Byte 300 is 2100 + 1, or 53 modulo 256. A write
    // taken from a wrong offset therefore shows in its value.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7 + i / 300);
    struct Case {
        int tuning;
        int32_t length;
        uint16_t port;
        const char* machine;
    };
    // The lengths take in an empty but loaded sound and one of 65,534, just below the most a slot
    // holds. The tunings reach both ends of the accepted range, -99 and 999, and the machines vary
    // the costs that go into the times.
    const Case cases[] = {{64, 0, 0x378, "default"},    {64, 4999, 0x378, "default"},  {-99, 300, 0x278, "default"},
                          {0, 65534, 0x378, "default"}, {999, 1000, 0x220, "default"}, {-1, 65534, 0x378, "default"},
                          {64, 4999, 0x378, "8088"},    {10, 3000, 0x378, "486"}};
    // The costs are a setting of the whole process. They are kept here and put back after the
    // loop, or later tests would run on the last machine of the table.
    const MachineCosts before = machineCosts();
    for (const Case& c : cases) {
        SCOPED_TRACE("tuning " + std::to_string(c.tuning) + ", length " + std::to_string(c.length) + ", " + c.machine);
        editor = EditorState{};
        headlessReset();
        MachineCosts costs;
        ASSERT_TRUE(parseMachine(c.machine, costs));
        setMachineCosts(costs);
        SampleSlot& slot = editor.slots[0];
        slot.buffer = buffer.data();
        slot.length = c.length;
        slot.loaded = 1;
        editor.tuning = int16_t(c.tuning);
        editor.outputPort = c.port;
        // The start time is taken before anything plays. `playbackWrites` works from this copy and
        // moves it on, while `playSound` moves the emulated clock itself, so the two start at the
        // same instant only if they are called in this order.
        uint64_t clock = emulatedNanoseconds();
        auto computed = playbackWrites(slot, c.tuning, c.port, clock);
        playSound();
        const auto& played = headlessPortLog();
        ASSERT_EQ(computed.size(), played.size());
        for (size_t i = 0; i < played.size(); ++i) {
            ASSERT_EQ(computed[i].timeNs, played[i].timeNs) << "write " << i;
            ASSERT_EQ(computed[i].port, played[i].port) << "write " << i;
            ASSERT_EQ(computed[i].value, played[i].value) << "write " << i;
        }
        // Equal times for the writes do not show what happens after the last one. This compares
        // where the computed clock and the emulated one stand at the end.
        EXPECT_EQ(clock, emulatedNanoseconds());
    }
    setMachineCosts(before);
    editor = EditorState{};
    uint64_t clock = 0;
    EXPECT_TRUE(playbackWrites(editor.slots[0], 64, 0x378, clock).empty()); // an empty slot plays nothing
    EXPECT_EQ(clock, 0u);
}

// ---- import, played by the editor ------------------------------------------------------

TEST(ConvertImport, SineKeepsItsPitchAndLengthWhenTheEditorPlaysIt) {
    // Short enough to fit a slot at both tunings: at 64 it makes about 16,500 bytes, and at 200
    // the byte rate is lower, so fewer. An input that had to be cut would print a note and fail
    // the check of `run.err`.
    const double seconds = 1.5;
    for (int tuning : {64, 200}) {
        SCOPED_TRACE("tuning " + std::to_string(tuning));
        auto dir = scratchDir("convert-played");
        ASSERT_TRUE(writeAudioFile((dir / "sine.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                                   sineSamples(440, 0.7, 44100, seconds)));
        ConvertRun run = runConvert(dir, {"import", "sine.wav", "sound.raw", "--tuning", std::to_string(tuning)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The editor takes its tuning and its port, in hexadecimal, from this file: "200,378," for
        // the second pass. It has to name the tuning the import was made for, since the same bytes
        // played at another pace change pitch and length.
        writeFileBytes(dir / "zummarix.cfg", std::to_string(tuning) + ",378,");
        HeadlessRun played = runHeadless(dir, "x 9", {"--port-log", "ports.txt", "sound.raw"});
        ASSERT_EQ(played.status, 3) << played.err;
        auto log = portLogBytes(played.file("ports.txt"));
        ASSERT_GT(log.size(), 1000u);
        log.pop_back(); // the 255 the loader puts after the file's bytes

        const double spanUs = log.back().us - log.front().us;
        // The period is measured from the log and not taken from `byteRate`, so this test does not
        // lean on the converter's arithmetic. There is one gap fewer than there are bytes, and
        // averaging over the whole span makes the rounding of times to whole microseconds
        // negligible.
        const double period = spanUs * 1e-6 / double(log.size() - 1);
        // The last byte is held for a period too, so the length is the count of bytes times the
        // period, not the span between the first and last write.
        EXPECT_NEAR(double(log.size()) * period, seconds, seconds * 0.01);
        std::vector<int> values;
        for (auto& b : log) values.push_back(b.value);
        EXPECT_NEAR(toneHz(values, 1.0 / period, 128, 3), 440, 440 * 0.01);
    }
}

// ---- import then export ------------------------------------------------------------------

// export --plain writes the bytes at the byte rate rounded to the whole hertz;
// import takes such a file back byte for byte, a full slot without a cut,
// dither or not, and a file at any other rate is still resampled.
TEST(ConvertRoundTrip, PlainExportImportsBackByteForByte) {
    auto dir = scratchDir("convert-plain-back");
    std::string sound(size_t(slotBufferSize), '\0');
    // Noise-like bytes are the demanding input here: interpolation, added dither or a shift by one
    // place would change many of them, where a slow tone could come through nearly equal. They are
    // computed, so a failure repeats.
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = char((i * 2654435761u) >> 11);
    writeFileBytes(dir / "full.raw", sound);
    writeFileBytes(dir / "short.raw", sound.substr(0, 999));
    struct Case {
        const char* raw;
        const char* wav;
        int tuning;
    };
    // FLAC appears only at tunings whose byte rate it can hold. At -5 it would be refused, so that
    // case is a WAV. The value "-5" also follows "-t" as an argument of its own, which must be
    // read as a number and not as an option.
    const Case cases[] = {{"full.raw", "p64.wav", 64},
                          {"full.raw", "p-5.wav", -5},
                          {"full.raw", "p200.flac", 200},
                          {"short.raw", "p3.flac", 3},
                          {"short.raw", "p999.wav", 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wav);
        const std::string tuning = std::to_string(c.tuning);
        ASSERT_EQ(runConvert(dir, {"export", c.raw, c.wav, "--plain", "-t", tuning}).status, 0);
        for (const char* dither : {"", "--no-dither"}) {
            std::vector<std::string> args = {"import", c.wav, "back.raw", "-t", tuning};
            // An empty string stands for no option and is left out. Passed on, it would reach the
            // converter as one more argument.
            if (*dither) args.push_back(dither);
            ConvertRun run = runConvert(dir, args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            // Comparing inside EXPECT_TRUE keeps a failure from printing two binary strings of up
            // to 65,535 bytes.
            EXPECT_TRUE(readFileText(dir / "back.raw") == readFileText(dir / c.raw)) << dither;
        }
    }
    // Played at another tuning the same file is resampled to its rate.
    ASSERT_EQ(runConvert(dir, {"import", "p64.wav", "other.raw", "-t", "65"}).status, 0);
    // The WAV's header holds the whole-hertz rate, 11,001, so the length scales by the rate at 65
    // over that number. Tuning 65 is slower than 64, which makes the result shorter than a full
    // slot, so the limit cannot cut it and hide a wrong ratio.
    const double resampledLength = double(slotBufferSize) * byteRate(65) / double(plainRate(64));
    EXPECT_NEAR(double(readFileText(dir / "other.raw").size()), resampledLength, 2);
}

TEST(ConvertRoundTrip, ImportThenExportKeepsLengthAndPitchForEveryKindOfInput) {
    struct Case {
        const char* what;
        const char* name;
        int format, rate, channels;
        double left, right;  // amplitude of each channel's sine
        double expectLevels; // the mono mix's swing in 8-bit levels
    };
    // The expected swing is the mix's amplitude times 128 levels. For the stereo file the channels
    // are averaged: (0.6 + 0.2) / 2 = 0.4, or 51.2 levels. Taking one channel alone would give
    // 76.8 or 25.6, and adding them 102.4, each far outside the tolerance.
    const Case cases[] = {
        {"16-bit mono", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0.7, 0, 0.7 * 128},
        {"stereo mixed to mono", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.6, 0.2, 0.4 * 128},
        {"8-bit unsigned", "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1, 0.7, 0, 0.7 * 128},
        {"24-bit", "d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 1, 0.5, 0, 0.5 * 128},
        {"float", "e.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 0.3, 0, 0.3 * 128},
        {"FLAC stereo", "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 0.5, 0.5 * 128},
        {"AIFF 8 kHz", "g.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, 0.7, 0, 0.7 * 128},
    };
    const double seconds = 1.2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = scratchDir("convert-roundtrip");
        // Both channels carry the same frequency in the same phase, so averaging them simply
        // averages their amplitudes. The right one is made for mono files too, but is not used
        // there.
        auto left = sineSamples(440, c.left, c.rate, seconds), right = sineSamples(440, c.right, c.rate, seconds);
        std::vector<float> frames;
        for (size_t i = 0; i < left.size(); ++i) {
            frames.push_back(left[i]);
            if (c.channels == 2) frames.push_back(right[i]);
        }
        ASSERT_TRUE(writeAudioFile((dir / c.name).string(), c.format, c.rate, c.channels, frames));

        ConvertRun in = runConvert(dir, {"import", c.name, "sound.raw"});
        ASSERT_EQ(in.status, 0) << in.err;
        auto bytes = rawBytes(dir / "sound.raw");
        EXPECT_NEAR(double(bytes.size()), seconds * rate64, 1.0);
        EXPECT_NEAR(toneHz(bytes, rate64, 128, 3), 440, 440 * 0.002);
        // The first and last 1,000 bytes, about 90 ms each, are left out, so that an overshoot
        // where the tone starts or stops does not count as its level.
        EXPECT_NEAR(halfSwing(bytes, 1000, bytes.size() - 1000), c.expectLevels, 2.5);

        ConvertRun out = runConvert(dir, {"export", "sound.raw", "back.wav"});
        ASSERT_EQ(out.status, 0) << out.err;
        // The two outputs and the input are the whole list. It is sorted as `entries` sorts, and
        // comparing it exactly makes a temporary file left behind a failure.
        std::vector<std::string> made = {"back.wav", c.name, "sound.raw"};
        std::sort(made.begin(), made.end());
        EXPECT_EQ(entries(dir), made);
        AudioData back = readAudioFile((dir / "back.wav").string());
        ASSERT_TRUE(back.valid);
        EXPECT_EQ(back.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(back.rate, 48000);
        EXPECT_EQ(back.channels, 1);
        // The sound, one byte more (the loader's 255) and the output stage's settling tail.
        EXPECT_NEAR(back.seconds(), seconds + 1 / rate64 + double(dacTailNs) * 1e-9, 0.002);
        // The window runs from 0.1 s to the end of the sound at 1.2 s, samples 4,800 to 57,600.
        // The start and the settling tail stay out of the measurement.
        EXPECT_NEAR(toneHz(back.samples, 48000, 0, 0.01, 4800, size_t(seconds * 48000)), 440, 440 * 0.002);
    }
}

TEST(ConvertExport, FormatsAndPlainBytes) {
    auto dir = scratchDir("convert-export");
    std::string square;
    // One period is 25 low bytes and 25 high ones, so at 11,001 bytes a second the tone is about
    // 220 Hz. 200 periods make 10,000 bytes, or 0.91 s.
    for (int p = 0; p < 200; ++p) square += std::string(25, char(40)) + std::string(25, char(216));
    writeFileBytes(dir / "square.raw", square);
    const double expectedHz = rate64 / 50;
    struct Case {
        const char* name;
        int format;
    };
    // A name without an ending gets a WAV. The format read back is compared and not the name, so a
    // wrong choice shows.
    const Case cases[] = {{"s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          {"s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                          {"s.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                          {"noext", SF_FORMAT_WAV | SF_FORMAT_PCM_16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertRun run = runConvert(dir, {"export", "square.raw", c.name});
        ASSERT_EQ(run.status, 0) << run.err;
        AudioData a = readAudioFile((dir / c.name).string());
        ASSERT_TRUE(a.valid);
        EXPECT_EQ(a.format, c.format);
        EXPECT_EQ(a.rate, 48000);
        // The window ends at 0.8 s, inside the 0.91 s of sound, so the tail after the last byte
        // cannot disturb the pitch.
        EXPECT_NEAR(toneHz(a.samples, 48000, 0, 0.01, 2400, size_t(0.8 * 48000)), expectedHz, expectedHz * 0.005);
    }

    // --plain: the file's bytes exactly, one a frame, at the byte rate.
    struct Plain {
        const char* name;
        int tuning;
        int format;
    };
    // Both containers keep 8 bits a sample, but WAV stores them unsigned and FLAC signed. The same
    // bytes therefore need a different sample format in each.
    const Plain plains[] = {{"p64.wav", 64, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                            {"p200.flac", 200, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
                            {"p3.flac", 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8}, // 148,810 a second
                            {"p10.flac", 10, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
                            {"p-5.wav", -5, SF_FORMAT_WAV | SF_FORMAT_PCM_U8}};
    for (const Plain& p : plains) {
        SCOPED_TRACE(p.name);
        ConvertRun run = runConvert(dir,
                                    {"export", "square.raw", p.name, "--plain", "--tuning", std::to_string(p.tuning)});
        ASSERT_EQ(run.status, 0) << run.err;
        SF_INFO info{};
        SNDFILE* f = sf_open((dir / p.name).c_str(), SFM_READ, &info);
        ASSERT_TRUE(f);
        std::vector<short> s(size_t(info.frames));
        sf_readf_short(f, s.data(), info.frames);
        sf_close(f);
        EXPECT_EQ(info.format, p.format);
        // A header holds whole hertz only, so the exact byte rate is rounded: tuning 3 gives
        // 148,810.
        EXPECT_EQ(info.samplerate, int(std::lround(byteRate(p.tuning))));
        ASSERT_EQ(s.size(), square.size());
        // Read as 16-bit, an 8-bit sample comes back as (byte - 128) * 256, whichever way it was
        // stored. Byte 40 reads as -22,528, and dividing by 256 and adding 128 gives 40 again. The
        // division is exact, so negative values lose nothing to rounding.
        for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i] / 256 + 128, uint8_t(square[i])) << "byte " << i;
    }

    // Longer than the editor reads: its first 65,535 bytes, and a note saying so.
    writeFileBytes(dir / "long.raw", std::string(70000, char(200)));
    // 70,000 bytes are more than a sound can have, yet the run succeeds: the extra bytes are
    // reported on the error stream and left out of the output.
    ConvertRun run = runConvert(dir, {"export", "long.raw", "long.wav", "--plain"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "zummarix-convert: long.raw: only its first 65,535 bytes are used, as the editor reads no more\n");
    EXPECT_EQ(readAudioFile((dir / "long.wav").string()).samples.size(), 65535u);
}

// --rate: the same render at another output rate, through the same
// decimator: the same length and pitch, in every format.
TEST(ConvertExport, RateChoosesTheSamplesASecond) {
    auto dir = scratchDir("convert-export-rate");
    std::string square;
    for (int p = 0; p < 200; ++p) square += std::string(25, char(40)) + std::string(25, char(216));
    writeFileBytes(dir / "square.raw", square);
    const double expectedHz = rate64 / 50;
    ASSERT_EQ(runConvert(dir, {"export", "square.raw", "at48.wav"}).status, 0);
    // The render at the default rate is the yardstick for the others, so this file has to be
    // written before the loop starts.
    const double seconds = readAudioFile((dir / "at48.wav").string()).seconds();
    struct Case {
        int rate;
        const char* name;
        int format;
    };
    // 8,000 and 192,000 are the ends of the accepted range; 7,999 and 192,001 are refused in the
    // error cases further down. 11,111 stands for rates without a simple ratio to 48,000. Several
    // cases write the same name, so they also replace an earlier export.
    const Case cases[] = {
        {8000, "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},    {22050, "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {44100, "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {44100, "s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {44100, "s.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {48000, "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {96000, "s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {96000, "s.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {192000, "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},  {11111, "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + c.name);
        ConvertRun run = runConvert(dir, {"export", "square.raw", c.name, "--rate", std::to_string(c.rate)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        AudioData a = readAudioFile((dir / c.name).string());
        ASSERT_TRUE(a.valid);
        EXPECT_EQ(a.format, c.format);
        EXPECT_EQ(a.rate, c.rate);
        // Both lengths are whole numbers of samples, so they may differ by up to one sample of
        // each rate. At 8,000 that allows 1/8000 + 1/48000, about 0.15 ms.
        EXPECT_NEAR(a.seconds(), seconds, 1.0 / c.rate + 1.0 / 48000);
        // The window is given in samples and grows with the rate, so it covers 0.05 s to 0.8 s of
        // sound in each case.
        EXPECT_NEAR(toneHz(a.samples, c.rate, 0, 0.01, size_t(c.rate / 20), size_t(0.8 * c.rate)), expectedHz,
                    expectedHz * 0.005);
    }
    // At 48,000, --rate changes nothing.
    ASSERT_EQ(runConvert(dir, {"export", "square.raw", "same.wav", "--rate", "48000"}).status, 0);
    // The files are compared whole, header included, so naming the default rate may not change
    // anything in what is written.
    EXPECT_TRUE(readFileText(dir / "same.wav") == readFileText(dir / "at48.wav"));
}

// The longest renders there are: a full buffer at the slowest tunings, over
// 4 M samples, every format.
TEST(ConvertExport, FullSoundAtTheSlowestTuningsInEveryFormat) {
    auto dir = scratchDir("convert-long");
    std::string bytes(slotBufferSize, '\0');
    // A sine of 100 levels around 128, so the bytes stay between 28 and 228 and the conversion to
    // char does not wrap them.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(128 + std::lround(100 * std::sin(double(i) * 0.05)));
    writeFileBytes(dir / "full.raw", bytes);
    for (int tuning : {500, 999}) {
        for (const char* name : {"long.ogg", "long.flac", "long.wav"}) {
            SCOPED_TRACE(std::string(name) + " at tuning " + std::to_string(tuning));
            ConvertRun run = runConvert(dir, {"export", "full.raw", name, "--tuning", std::to_string(tuning)});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            AudioData a = readAudioFile((dir / name).string());
            ASSERT_TRUE(a.valid);
            // Every byte one period apart (a full buffer gets no 255 after it), and the tail.
            const double seconds = double(slotBufferSize) / byteRate(tuning) + double(dacTailNs) * 1e-9;
            EXPECT_NEAR(a.seconds(), seconds, 0.001);
            // Without this the second tuning would start with the first one's file under the same
            // name. Removing it also keeps these large files from piling up in the directory.
            fs::remove(dir / name);
        }
    }
}

// ---- the kept part -----------------------------------------------------------------------

TEST(ConvertImport, LongInputIsCutAtTheMostTheEditorReadsWithOneLineSayingSo) {
    auto dir = scratchDir("convert-cut");
    ASSERT_TRUE(writeAudioFile((dir / "steps.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                               steppedTone(44100, 10)));
    // Something for the first import to replace. The cases after it each replace the result of the
    // one before.
    writeFileBytes(dir / "cut.raw", "old");
    struct Case {
        std::vector<std::string> options;
        const char* message;
        double firstHz;
    };
    // 65,535 bytes at about 11,001 a second last 5.96 s, so a start at 1 s ends at 6.96 s. At
    // tuning 0 they last only 0.17 s. The last case asks for 7 s, which is still more than fits
    // and so is cut too, and it gives --start in its joined form.
    const Case cases[] = {
        {{}, "5.96 s of the input kept at tuning 64 (0.00 s to 5.96 s of 10.00 s)", 200},
        {{"--start", "1"}, "5.96 s of the input kept at tuning 64 (1.00 s to 6.96 s of 10.00 s)", 300},
        {{"--tuning", "0"}, "0.17 s of the input kept at tuning 0", 200},
        {{"--seconds", "7", "--start=2"}, "(2.00 s to 7.96 s of 10.00 s)", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"import", "steps.wav", "cut.raw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ConvertRun run = runConvert(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The pieces are searched for separately below, so this is what makes sure that they stand
        // in a single message.
        EXPECT_EQ(run.errLines(), 1) << run.err;
        EXPECT_NE(run.err.find("steps.wav: cut at 65,535 bytes"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        auto bytes = rawBytes(dir / "cut.raw");
        ASSERT_EQ(bytes.size(), 65535u);
        // {"--start", "1"} has two options as well, so the name has to be looked at too. The rate
        // matters because the same bytes at another rate would measure as another pitch.
        double rate = c.options.size() == 2 && c.options[0] == "--tuning" ? byteRate(0) : rate64;
        // Measuring no further than 0.9 s stays clear of the first step in pitch, one second after
        // the part begins. The pitch then tells which second of the input the part starts in.
        EXPECT_NEAR(toneHz(bytes, rate, 128, 3, 0, size_t(rate * 0.9)), c.firstHz, c.firstHz * 0.005);
    }
}

TEST(ConvertImport, StartAndSecondsChooseThePartKept) {
    auto dir = scratchDir("convert-part");
    ASSERT_TRUE(writeAudioFile((dir / "steps.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, [] {
        std::vector<float> mono = steppedTone(48000, 4), stereo;
        // Each sample goes to both channels, so the mix to mono gives back the stepped tone at its
        // own level.
        for (float v : mono) stereo.insert(stereo.end(), {v, v});
        return stereo;
    }()));
    struct Case {
        const char* start;
        const char* seconds;
        double keptSeconds, firstHz, lastHz;
    };
    // The tone is 200 Hz in the first second and 100 Hz higher in each later one, so the part from
    // 2 s is at 400 Hz. From 3.25 s there are 0.75 s left, at 500 Hz. The case from 0.5 s to 1.5 s
    // crosses a step, so its two ends differ.
    const Case cases[] = {
        {"2", "1", 1.0, 400, 400},         // the third second alone
        {"0.5", "1", 1.0, 200, 300},       // half of the first, half of the second
        {"3.25", nullptr, 0.75, 500, 500}, // to the end
        {"0", "0.25", 0.25, 200, 200},
        {"0:02", "0:01", 1.0, 400, 400}, // minutes and seconds
        {"0:00:03.25", nullptr, 0.75, 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--start ") + c.start + " --seconds " + (c.seconds ? c.seconds : "-"));
        std::vector<std::string> args = {"import", "steps.wav", "part.raw", "--start", c.start};
        if (c.seconds) args.insert(args.end(), {"--seconds", c.seconds});
        ConvertRun run = runConvert(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        // None of these parts is long enough to fill a slot, so there must be no note about a cut.
        EXPECT_EQ(run.err, "");
        auto bytes = rawBytes(dir / "part.raw");
        EXPECT_NEAR(double(bytes.size()), c.keptSeconds * rate64, 1.0);
        // About 1,100 bytes. The pitch is measured over a tenth of a second at each end of the
        // part, 50 bytes in from the edge, so both its beginning and its end are checked. Even at
        // 200 Hz such a stretch holds 20 cycles.
        const size_t tenth = size_t(rate64 / 10);
        EXPECT_NEAR(toneHz(bytes, rate64, 128, 3, 50, tenth + 50), c.firstHz, c.firstHz * 0.01);
        EXPECT_NEAR(toneHz(bytes, rate64, 128, 3, bytes.size() - tenth - 50, bytes.size() - 50), c.lastHz,
                    c.lastHz * 0.01);
    }
}

// A start past the end is known from the header's frame count, without
// reading the ten minutes before it; a start just before the end seeks there.
TEST(ConvertImport, StartIsCheckedAgainstTheFrameCountOfALongFile) {
    auto dir = scratchDir("convert-ten-minutes");
    const int rate = 8000;
    std::vector<float> frames(size_t(rate) * 600, 0.0f);
    auto tone = sineSamples(440, 0.6, rate, 1);
    std::copy(tone.begin(), tone.end(), frames.end() - long(tone.size())); // the last second sounds
    ASSERT_TRUE(writeAudioFile((dir / "long.flac").string(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, 1, frames));
    struct Case {
        const char* start;
        int status;
        const char* message;
    };
    // A start exactly at the end counts as past it, as nothing would be left. 3,600 s is shown as
    // 60:00.00, in minutes and not hours. The case that succeeds stands last on purpose: the
    // refused ones can then be checked to leave no end.raw, and the bytes read after the loop are
    // its result.
    const Case cases[] = {
        {"10:00", 1, "zummarix-convert: long.flac: --start 10:00.00 is past its end (10:00.00)\n"},
        {"3600", 1, "zummarix-convert: long.flac: --start 60:00.00 is past its end (10:00.00)\n"},
        {"9:59.25", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ConvertRun run = runConvert(dir, {"import", "long.flac", "end.raw", "--start", c.start, "--seconds", "0.5"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(fs::exists(dir / "end.raw"), c.status == 0);
    }
    auto bytes = rawBytes(dir / "end.raw");
    EXPECT_NEAR(double(bytes.size()), 0.5 * rate64, 1.0);
    // Silence fills the file up to its last second, so finding 440 Hz shows that the import took
    // its frames from 9:59.25 and not from the beginning.
    EXPECT_NEAR(toneHz(bytes, rate64, 128, 3), 440, 440 * 0.01);
}

// ---- levels ------------------------------------------------------------------------------------

TEST(ConvertImport, NormalizeAndLoudInputReachTheEndsWithoutWrapping) {
    auto dir = scratchDir("convert-levels");
    ASSERT_TRUE(writeAudioFile((dir / "quiet.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                               sineSamples(440, 0.05, 44100, 1)));
    ASSERT_TRUE(writeAudioFile((dir / "loud.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1,
                               sineSamples(440, 1.5, 44100, 1)));
    struct Case {
        std::vector<std::string> args;
        int lowest, highest;
    };
    const Case cases[] = {
        {{"import", "quiet.wav", "q.raw"}, 120, 136}, // 6.4 levels each way
        {{"import", "quiet.wav", "q.raw", "--normalize"}, 0, 255},
        {{"import", "quiet.wav", "q.raw", "--normalize", "--no-dither"}, 0, 255},
        {{"import", "loud.wav", "q.raw"}, 0, 255}, // half as loud again as full scale
        {{"import", "loud.wav", "q.raw", "--no-dither"}, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 3 ? " " + c.args[3] : "") +
                     (c.args.size() > 4 ? " " + c.args[4] : ""));
        ConvertRun run = runConvert(dir, c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        auto bytes = rawBytes(dir / "q.raw");
        auto [lo, hi] = std::minmax_element(bytes.begin(), bytes.end());
        // A lowest value of 0 marks the cases that must use the full range. There the ends have to
        // be reached; for the quiet sound the numbers are bounds that must not be passed.
        if (c.lowest == 0) {
            EXPECT_LE(*lo, 1);
            EXPECT_EQ(*hi, 255);
        } else {
            EXPECT_GE(*lo, c.lowest);
            EXPECT_LE(*hi, c.highest);
            // The quiet sine spans about 12.8 levels from lowest to highest. The bounds above
            // would be met by a constant 128 too, so this makes sure that the tone is still there.
            EXPECT_GE(*hi - *lo, 10);
        }
        // A full-scale sine at 440 Hz and 11,001 bytes a second moves at most about 32 levels from
        // one byte to the next, and one half as loud again about 48 before it clips. A wrapped
        // level jumps by about 255, so 120 lies well between the two.
        EXPECT_LT(largestStep(bytes), 120);
        EXPECT_NEAR(toneHz(bytes, rate64, 128, 3), 440, 440 * 0.002);
    }
    // Without dither a stretch of silence is exactly 128.
    ASSERT_TRUE(writeAudioFile((dir / "silence.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                               std::vector<float>(4410, 0.0f)));
    ASSERT_EQ(runConvert(dir, {"import", "silence.wav", "s.raw", "--no-dither"}).status, 0);
    // 4,410 frames at 44,100 are 0.1 s, which makes 1,100 bytes. Dither is off because it could
    // move some of them off 128.
    EXPECT_EQ(rawBytes(dir / "s.raw"), std::vector<uint8_t>(1100, 128));
}

// A float file may hold NaN and infinities: a NaN is silence, an infinity
// clips at its end of the range, with normalize too.
TEST(ConvertImport, NaNIsSilenceAndInfinitiesClip) {
    auto dir = scratchDir("convert-nonfinite");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float sample;
        std::vector<std::string> options;
        int lowest, highest; // of the bytes away from the ends
    };
    // Where dither is on, the bounds allow one level more: 127 to 129 for silence, 0 to 1 at the
    // lower end. Normalizing a file of NaNs is a case of its own, since there is no peak to scale
    // by and the result still has to be silence.
    const Case cases[] = {
        {"nan.wav", nan, {"--no-dither"}, 128, 128},
        {"nan.wav", nan, {"--normalize"}, 127, 129},
        {"inf.wav", inf, {"--no-dither"}, 255, 255},
        {"inf.wav", inf, {"--normalize"}, 240, 255}, // scaled to the ends' overshoot
        {"minus-inf.wav", -inf, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.options.empty() ? "" : " " + c.options[0]));
        ASSERT_TRUE(writeAudioFile((dir / c.name).string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1,
                                   std::vector<float>(22050, c.sample)));
        std::vector<std::string> args = {"import", c.name, "out.raw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ConvertRun run = runConvert(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        auto bytes = rawBytes(dir / "out.raw");
        // 22,050 frames are half a second, about 5,500 bytes. It is an assertion because the
        // iterators below step 100 bytes in from both ends and need that many bytes to be there.
        ASSERT_NEAR(double(bytes.size()), rate64 / 2, 2);
        // A constant level that starts and stops suddenly overshoots at its edges when it is
        // resampled, so the first and last 100 bytes are not held to the bounds.
        auto [lo, hi] = std::minmax_element(bytes.begin() + 100, bytes.end() - 100);
        EXPECT_GE(*lo, c.lowest);
        EXPECT_LE(*hi, c.highest);
    }
}

// ---- info ------------------------------------------------------------------------------------------

TEST(ConvertInfo, TellsLengthDurationsPeakAndCentre) {
    auto dir = scratchDir("convert-info");
    // 11,001 bytes last 1.00 s at tuning 64. The two bytes set next are the lowest and the
    // highest, at unequal distances from the centre, so a peak taken from the wrong side would
    // show.
    std::string bytes(11001, char(128));
    bytes[10] = char(20);
    bytes[20] = char(250);
    writeFileBytes(dir / "s.raw", bytes);
    ConvertRun run = runConvert(dir, {"info", "s.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The mean of 10,999 bytes at 128 with one of 20 and one of 250, about 128.00. The line made
    // from it reads "mean      128.00, +0.50 from 127.5".
    double mean = (128.0 * 10999 + 20 + 250) / 11001;
    char meanLine[64];
    std::snprintf(meanLine, sizeof meanLine, "mean      %.2f, %+.2f from 127.5\n", mean, mean - 127.5);
    // The peak is the larger of the two distances from 127.5: 250 is 122.5 above it and 20 is
    // 107.5 below it.
    EXPECT_EQ(run.out,
              "s.raw\n"
              "length    11,001 bytes\n"
              "duration  28.38 ms at tuning 0, 1.00 s at tuning 64, 3.91 s at tuning 256\n"
              "peak      122.5 levels from 127.5 (lowest 20, highest 250)\n" +
                  std::string(meanLine));

    // A tuning given joins the three in its place.
    struct Case {
        std::vector<std::string> options;
        const char* durations;
    };
    // Tunings are listed in rising order: 80 goes between 64 and 256, 300 after them and -5 before
    // 0. Giving 64, which is there already, must not list it twice. The spellings also cover a
    // value joined to its option, as in "-t-5".
    const Case cases[] = {
        {{"--tuning", "80"},
         "duration  28.38 ms at tuning 0, 1.00 s at tuning 64, 1.24 s at tuning 80, 3.91 s at tuning 256\n"},
        {{"-t", "300"}, "3.91 s at tuning 256, 4.58 s at tuning 300\n"},
        {{"-t-5"}, "duration  13.20 ms at tuning -5, 28.38 ms at tuning 0, 1.00 s"},
        {{"--tuning=64"}, "duration  28.38 ms at tuning 0, 1.00 s at tuning 64, 3.91 s at tuning 256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        std::vector<std::string> args = {"info", "s.raw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ConvertRun tuned = runConvert(dir, args);
        ASSERT_EQ(tuned.status, 0) << tuned.err;
        EXPECT_NE(tuned.out.find(c.durations), std::string::npos) << tuned.out;
    }

    // An audio file taken as raw bytes when --raw insists: all of its bytes.
    ASSERT_TRUE(writeAudioFile((dir / "a.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                               sineSamples(440, 0.5, 8000, 0.5)));
    ASSERT_TRUE(writeAudioFile((dir / "a.flac").string(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1,
                               sineSamples(440, 0.5, 8000, 0.5)));
    ASSERT_TRUE(writeAudioFile((dir / "a.ogg").string(), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1,
                               sineSamples(440, 0.5, 8000, 0.5)));
    ASSERT_TRUE(writeMp3(dir / "a.mp3", 0.5));
    for (const char* name : {"a.wav", "a.flac", "a.ogg", "a.mp3"}) {
        SCOPED_TRACE(name);
        // The size on disk is what both commands must account for. The files are kept short
        // because an export uses no more than 65,535 bytes, and the sum below would fail for a
        // longer one.
        const auto size = int64_t(fs::file_size(dir / name));
        ConvertRun raw = runConvert(dir, {"info", name, "--raw"});
        ASSERT_EQ(raw.status, 0) << raw.err;
        EXPECT_NE(raw.out.find("length    " + withThousands(size) + " bytes\n"), std::string::npos) << raw.out;
        ASSERT_EQ(runConvert(dir, {"export", name, "as-raw.wav", "--raw", "--plain"}).status, 0);
        // A plain 44-byte header, then every byte (and a pad byte after an odd
        // count): libsndfile itself balks at PCM bytes that start "OggS".
        EXPECT_EQ(int64_t(fs::file_size(dir / "as-raw.wav")), 44 + size + (size & 1));
    }
}

// The converter with its standard output a pipe whose reader has gone, and
// SIGPIPE as a shell leaves it.
ConvertRun runIntoClosedPipe(const fs::path& dir, const std::vector<std::string>& args) {
    ConvertRun run;
    int ends[2];
    if (pipe(ends) != 0) return run;
    // The reading end is closed before the fork, so neither process holds one and the converter's
    // first write already finds the pipe without a reader.
    close(ends[0]);
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
    std::vector<std::string> argv = {ZX_CONVERT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // `execv` wants pointers that end in a null one. They point into the strings of `argv`, so
    // that vector must be complete first: adding to it later could move the strings and leave the
    // pointers dangling.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // An ignored signal stays ignored across `execv`, so without this line the result would
        // depend on how the test program itself was started.
        std::signal(SIGPIPE, SIG_DFL);
        const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The error file is opened before the change of directory, so its path is still resolved
        // from where the test runs.
        if (errFile < 0 || chdir(dir.c_str()) != 0) _exit(98);
        dup2(ends[1], STDOUT_FILENO);
        dup2(errFile, STDERR_FILENO);
        execv(ZX_CONVERT, pointers.data());
        // Reached only if `execv` fails. 97 and 98 are codes the converter does not use in these
        // tests, so a failed setup can be told from a failed run. `_exit` leaves the child without
        // flushing the streams or running the exit handlers it copied from the test program.
        _exit(97);
    }
    close(ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // A converter killed by a signal is reported as a shell would do it: SIGPIPE, number 13, gives
    // 141.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = readFileText(err);
    return run;
}

// What is lost on the way out is a failure, as for any file, with one
// wording for each cause.
TEST(ConvertInfo, OutputThatCannotBeWrittenIsAFailure) {
    auto dir = scratchDir("convert-full-stdout");
    writeFileBytes(dir / "s.raw", std::string(100, char(128)));
    writeFileBytes(dir / "long.raw", std::string(20000, char(90))); // more than a pipe holds
    for (bool closedPipe : {false, true}) {
        const std::string cause = closedPipe ? "the pipe was closed by the program reading it"
                                             : "no space left on the device";
        // The texts of --help and --version are short enough to sit in an output buffer until the
        // program ends, so the loss may first show when the buffer is flushed. The long sound
        // fails while it is still being written.
        for (std::vector<std::string> args : {std::vector<std::string>{"info", "s.raw"},
                                              {"--help"},
                                              {"--version"},
                                              {"export", "s.raw", "-"},
                                              {"export", "long.raw", "-"},
                                              {"export", "long.raw", "-", "--plain"}}) {
            SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : "") + (closedPipe ? ", a closed pipe" : ""));
            // /dev/full accepts being opened and then fails the writes with "no space left", which
            // makes it a full disk without filling one.
            ConvertRun run = closedPipe ? runIntoClosedPipe(dir, args) : runConvert(dir, args, "", "> /dev/full");
            // For the closed pipe this also shows that the converter deals with SIGPIPE itself.
            // The default action would kill it, giving 141 and no message.
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "zummarix-convert: standard output: cannot be written: " + cause + "\n");
        }
    }
}

// ---- the standard input and output ---------------------------------------------------------

TEST(ConvertStreams, DashReadsTheStandardInputAndWritesTheStandardOutput) {
    auto dir = scratchDir("convert-streams");
    ASSERT_TRUE(writeAudioFile((dir / "in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                               sineSamples(440, 0.5, 44100, 1.0)));
    ASSERT_TRUE(writeAudioFile((dir / "in.ogg").string(), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1,
                               sineSamples(440, 0.5, 44100, 0.5)));
    // Imports by name give the bytes that the piped runs must match. Dither is on in both, so it
    // has to come out the same from run to run for them to be equal.
    ASSERT_EQ(runConvert(dir, {"import", "in.wav", "file.raw"}).status, 0);
    ASSERT_EQ(runConvert(dir, {"import", "in.ogg", "ogg.raw"}).status, 0);
    struct Case {
        const char* pipe;
        const char* same;
    };
    const Case cases[] = {{"cat in.wav", "file.raw"}, {"cat in.ogg", "ogg.raw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pipe);
        ConvertRun run = runConvert(dir, {"import", "-", "piped.raw"}, c.pipe);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFileText(dir / "piped.raw"), readFileText(dir / c.same));
    }
    // A stream libsndfile cannot read without seeking: one line, and the way out.
    ASSERT_TRUE(writeAudioFile((dir / "in.flac").string(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1,
                               sineSamples(440, 0.5, 44100, 0.5)));
    ConvertRun flac = runConvert(dir, {"import", "-", "flac.raw"}, "cat in.flac");
    // Either outcome is accepted, as it is libsndfile that decides whether FLAC can be read
    // without seeking. If it is refused, the refusal must be one clear line and leave no output
    // file.
    if (flac.status != 0) {
        EXPECT_EQ(flac.status, 1);
        EXPECT_EQ(flac.errLines(), 1) << flac.err;
        EXPECT_NE(flac.err.find("standard input: is not a sound libsndfile can read from a stream"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "flac.raw"));
    }
    // Redirected from the file, FLAC reads as from its name.
    ASSERT_EQ(runConvert(dir, {"import", "in.flac", "flac-named.raw"}).status, 0);
    // `stdoutTo` is pasted onto the end of the command as it stands, so it can carry an input
    // redirection too. The standard input is then the file itself, which can be sought in, unlike
    // a pipe.
    ConvertRun redirected = runConvert(dir, {"import", "-", "flac-redirected.raw"}, "", "< in.flac > /dev/null");
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(readFileText(dir / "flac-redirected.raw"), readFileText(dir / "flac-named.raw"));

    // export to "-": the same WAV as to a file, through a pipe too.
    ASSERT_EQ(runConvert(dir, {"export", "file.raw", "file.wav"}).status, 0);
    ConvertRun out = runConvert(dir, {"export", "file.raw", "-"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, readFileText(dir / "file.wav"));
    // (The status of a pipe is the last command's: the bytes tell here.)
    runConvert(dir, {"export", "file.raw", "-"}, "", "| cat > piped.wav");
    // A pipe cannot be sought back into, so the sizes in the WAV's header have to be right when
    // they are first written. Equality with the named file shows that they are.
    EXPECT_EQ(readFileText(dir / "piped.wav"), readFileText(dir / "file.wav"));
}

// ---- bad input -------------------------------------------------------------------------------------

TEST(ConvertErrors, BadInputIsNamedWithItsCauseAndLeavesOutAsItWas) {
    auto dir = scratchDir("convert-bad");
    fs::permissions(dir, fs::perms::all); // the unreadable case runs as an ordinary user
    ASSERT_TRUE(writeAudioFile((dir / "good.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                               sineSamples(440, 0.5, 44100, 0.2)));
    ASSERT_TRUE(writeAudioFile((dir / "good.flac").string(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1,
                               sineSamples(440, 0.5, 44100, 0.2)));
    ASSERT_TRUE(writeAudioFile((dir / "good.ogg").string(), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1,
                               sineSamples(440, 0.5, 44100, 0.2)));
    ASSERT_TRUE(writeMp3(dir / "good.mp3", 0.5));
    ASSERT_TRUE(writeAudioFile((dir / "zero.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, {}));
    // At tuning 64 one frame at 44,100 lasts about a quarter of a byte, so the sound is not empty
    // and yet too short to make a byte.
    ASSERT_TRUE(writeAudioFile((dir / "one.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, {0.5f}));
    writeFileBytes(dir / "text.wav", "This is a letter, not a sound.\n");
    // 30 bytes end inside the 44 bytes of a plain WAV header: enough to be known as a WAV, not
    // enough to be read as one.
    writeFileBytes(dir / "cut.wav", readFileText(dir / "good.wav").substr(0, 30));
    // Frames of an MP3 with noise in the middle of them, and one that stops
    // after its first frame.
    std::string mp3 = readFileText(dir / "good.mp3");
    std::string noise(3000, '\0');
    // Computed noise, the same on each run, so the decoders break at the same place and the
    // expected messages hold.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    writeFileBytes(dir / "damaged.mp3", mp3.substr(0, 1000) + noise);
    writeFileBytes(dir / "broken.mp3", mp3.substr(0, 200));
    // Noise over the middle of a longer sound, where the decoder stops
    // before the frames its header gives; over an Ogg's last pages, which
    // leaves nothing it decodes; over its header pages.
    auto noiseInTheMiddle = [&](const std::string& sound) {
        // Puts 2,000 bytes of noise in place of as many of the sound's, so the length stays as it
        // was and only the content is damaged. The sound must have at least 4,000 bytes, or the
        // last `substr` would start past its end and throw.
        return sound.substr(0, sound.size() / 2) + noise.substr(0, 2000) + sound.substr(sound.size() / 2 + 2000);
    };
    const std::vector<float> twoSeconds = sineSamples(440, 0.5, 44100, 2);
    ASSERT_TRUE(writeAudioFile((dir / "long.flac").string(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, twoSeconds));
    ASSERT_TRUE(writeMp3(dir / "long.mp3", 2));
    ASSERT_TRUE(writeAudioFile((dir / "long.ogg").string(), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1,
                               sineSamples(440, 0.5, 44100, 1)));
    for (const std::string kind : {"flac", "mp3"})
        writeFileBytes(dir / ("middle." + kind), noiseInTheMiddle(readFileText(dir / ("long." + kind))));
    const std::string ogg = readFileText(dir / "long.ogg");
    writeFileBytes(dir / "tail.ogg", ogg.substr(0, ogg.size() - 1000) + noise.substr(0, 1000));
    // The first 100 bytes stay, so the file is still recognised as an Ogg and fails over its
    // damaged header, not as something that is no sound at all.
    writeFileBytes(dir / "header.ogg", ogg.substr(0, 100) + noise.substr(0, 2900) + ogg.substr(3000));
    // The undamaged long files served only to make the others. They go before the snapshots below
    // are taken.
    for (const char* kind : {"flac", "ogg", "mp3"}) fs::remove(dir / ("long." + std::string(kind)));
    writeFileBytes(dir / "empty.wav", "");
    writeFileBytes(dir / "empty.raw", "");
    writeFileBytes(dir / "locked.wav", readFileText(dir / "good.wav"));
    fs::permissions(dir / "locked.wav", fs::perms::none);
    fs::create_directory(dir / "folder.wav");
    // Nothing writes to this pipe, so opening it to read would wait without end. The converter has
    // to find out what kind of file it is before it opens it.
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.raw");
    fs::create_symlink("good.wav", dir / "link.wav");
    // A hard link has another name and is no symlink, so the input and the output can only be
    // recognised as one file by their identity on the disk. Writing through it would destroy the
    // input.
    fs::create_hard_link(dir / "good.wav", dir / "hard.raw");
    fs::create_symlink("gone.wav", dir / "dangling.wav");
    fs::create_symlink("nowhere/gone.wav", dir / "dangling-out.wav");
    writeFileBytes(dir / "out.raw", "old sound");
    writeFileBytes(dir / "out.wav", "old export");
    writeFileBytes(dir / "s.raw", std::string(100, char(128)));
    // 300 characters are more than the 255 bytes that common file systems allow for one name.
    const std::string tooLong(300, 'n');
    // Taken once everything is in place. Since each refused command must leave the directory as it
    // was, these two snapshots serve the whole table.
    const auto before = entries(dir);
    const auto bytesBefore = contents(dir);

    struct Case {
        // `named` and `cause` are two pieces that the one line of error text must contain: what
        // the trouble is with, and why. Status 2 stands for a command line that is wrong in
        // itself, 1 for trouble met with the files. `asUser` marks the cases that need file
        // permissions to apply.
        std::vector<std::string> args;
        int status;
        const char* named;
        const char* cause;
        bool asUser;
    };
    const Case cases[] = {
        {{"import", "text.wav", "out.raw"}, 1, "text.wav", "not a sound file", false},
        {{"import", "cut.wav", "out.raw"}, 1, "cut.wav", "header is damaged or cut short", false},
        {{"import", "empty.wav", "out.raw"}, 1, "empty.wav", "is empty", false},
        {{"import", "zero.wav", "out.raw"}, 1, "zero.wav", "holds no sound", false},
        {{"import", "one.wav", "out.raw"}, 1, "one.wav", "is too short: its 1 frame at 44,100 a second", false},
        {{"import", "one.wav", "out.raw", "--seconds", "1"}, 1, "one.wav", "the part chosen (1 frame)", false},
        {{"import", "damaged.mp3", "out.raw"}, 1, "damaged.mp3", "MPEG audio is damaged at byte", false},
        {{"import", "broken.mp3", "out.raw"}, 1, "broken.mp3", "MPEG audio breaks off", false},
        {{"import", "middle.flac", "out.raw"},
         1,
         "middle.flac",
         "FLAC stream is damaged or cut short: it breaks off at",
         false},
        {{"import", "middle.mp3", "out.raw"}, 1, "middle.mp3", "it breaks off at", false},
        {{"import", "tail.ogg", "out.raw"}, 1, "tail.ogg", "Ogg stream is damaged or cut short: no frame", false},
        {{"import", "header.ogg", "out.raw"}, 1, "header.ogg", "header is damaged or cut short", false},
        {{"import", "folder.wav", "out.raw"}, 1, "folder.wav", "is a directory", false},
        {{"import", "none.wav", "out.raw"}, 1, "none.wav", "no such file", false},
        {{"import", "no\nsuch.wav", "out.raw"}, 1, "\"no\\nsuch.wav\"", ": no such file", false},
        {{"import", "fifo.wav", "out.raw"},
         1,
         "fifo.wav",
         "not an ordinary file (a pipe?): import reads a stream",
         false},
        {{"import", "good.wav", "out.raw", "--start", "1e300"},
         1,
         "good.wav",
         "--start 1e+300 s is past its end (0.20 s)",
         false},
        {{"import", "good.wav", "out.raw", "-t", "6\n"}, 2, "--tuning", "not \"6\\n\"", false},
        {{"export", "s.raw", "out\n.mp3"}, 2, "\"out\\n.mp3\"", ".wav, .flac or .ogg", false},
        {{"import", "dangling.wav", "out.raw"},
         1,
         "dangling.wav",
         "is a link to gone.wav, which does not exist",
         false},
        {{"import", tooLong + ".wav", "out.raw"}, 1, "nnnn.wav", "the name is too long", false},
        {{"import", "locked.wav", "out.raw"}, 1, "locked.wav", "cannot be read", true},
        {{"import", "good.wav", "out.raw", "--start", "5"},
         1,
         "good.wav",
         "--start 5.00 s is past its end (0.20 s)",
         false},
        {{"import", "good.wav", "out.raw", "--start", "1:00"}, 1, "good.wav", "--start 1:00.00 is past its end", false},
        {{"import", "good.wav", "out.raw", "--start", "1:60"}, 2, "--start", "not 1:60", false},
        {{"import", "good.wav", "out.raw", "--tuning", "1000"}, 2, "--tuning", "-99 to 999, not 1000", false},
        {{"import", "good.wav", "out.raw", "--tuning=-100"}, 2, "--tuning", "-99 to 999, not -100", false},
        {{"import", "good.wav", "out.raw", "-t", "6x"}, 2, "--tuning", "not 6x", false},
        {{"import", "good.wav", "out.raw", "--plain"}, 2, "--plain", "export only", false},
        {{"import", "good.wav", "out.raw", "--raw"}, 2, "--raw", "export and info", false},
        {{"import", "good.wav"}, 2, "import", "two files", false},
        {{"import", "good.wav", "good.wav"}, 1, "good.wav", "is the input itself", false},
        {{"import", "link.wav", "good.wav"}, 1, "good.wav", "is the input itself", false},
        {{"import", "good.wav", "link.wav"}, 1, "link.wav", "is the input itself", false},
        {{"import", "good.wav", "hard.raw"}, 1, "hard.raw", "is the input itself", false},
        {{"import", "good.wav", "out.wav"}, 2, "out.wav", "name OUT .raw", false},
        {{"import", "good.wav", "new.flac"}, 2, "new.flac", "name OUT .raw", false},
        {{"import", "good.wav", "new.MP3"}, 2, "new.MP3", "name OUT .raw", false},
        {{"import", "good.wav", "folder.raw"}, 1, "folder.raw", "it is a directory", false},
        {{"import", "good.wav", "nowhere/out.raw"}, 1, "nowhere/out.raw", "no such folder", false},
        {{"import", "good.wav", tooLong + ".raw"}, 1, "nnnn.raw", "the name is too long", false},
        {{"export", "empty.raw", "out.wav"}, 1, "empty.raw", "is empty", false},
        {{"export", "folder.wav", "out.wav"}, 1, "folder.wav", "is a directory", false},
        {{"export", "none.raw", "out.wav"}, 1, "none.raw", "no such file", false},
        {{"export", "good.wav", "out.wav"},
         1,
         "good.wav",
         "is a WAV file, not a raw sound: zummarix-convert import",
         false},
        {{"export", "good.flac", "out.wav"}, 1, "good.flac", "is a FLAC file", false},
        {{"export", "good.ogg", "out.wav"}, 1, "good.ogg", "is an Ogg file", false},
        {{"export", "good.mp3", "out.wav"}, 1, "good.mp3", "is an MP3 file", false},
        {{"export", "hard.raw", "good.wav"}, 1, "good.wav", "is the input itself", false},
        {{"export", "-", "out.wav"}, 2, "standard input", "only import", false},
        {{"export", "s.raw", "out.mp3"}, 2, "out.mp3", ".wav, .flac or .ogg", false},
        {{"export", "s.raw", "folder.wav"}, 1, "folder.wav", "it is a directory", false},
        {{"export", "s.raw", "dangling-out.wav"},
         1,
         "dangling-out.wav",
         "link to nowhere/gone.wav, whose folder does not exist",
         false},
        {{"export", "s.raw", tooLong + ".wav"}, 1, "nnnn.wav", "the name is too long", false},
        {{"export", "s.raw", "out.wav", "--tuning", "-100"}, 2, "--tuning", "-99 to 999", false},
        {{"export", "s.raw", "out.ogg", "--plain"}, 2, "--plain", "Ogg Vorbis cannot", false},
        {{"export", "s.raw", "out.wav", "--rate", "7999"}, 2, "--rate", "from 8,000 to 192,000, not 7999", false},
        {{"export", "s.raw", "out.wav", "--rate=192001"}, 2, "--rate", "not 192001", false},
        {{"export", "s.raw", "out.wav", "--rate", "44.1k"}, 2, "--rate", "not 44.1k", false},
        {{"export", "s.raw", "out.wav", "--rate", "44100", "--plain"}, 2, "--rate", "--plain writes the bytes", false},
        {{"import", "good.wav", "out.raw", "--rate", "44100"}, 2, "--rate", "export only", false},
        {{"export", "s.raw", "out.flac", "--plain", "-t", "0"},
         2,
         "--plain",
         "387,597 samples a second, which FLAC cannot hold",
         false},
        {{"export", "s.raw", "out.flac", "--plain", "--tuning=-5"}, 2, "--plain", "FLAC cannot hold", false},
        {{"info", "empty.raw"}, 1, "empty.raw", "is empty", false},
        {{"info", "locked.wav"}, 1, "locked.wav", "cannot be read", true},
        {{"info", "good.wav"}, 1, "good.wav", "is a WAV file", false},
        {{"info", "good.mp3"}, 1, "good.mp3", "is an MP3 file", false},
        {{"info", "s.raw", "--start", "1"}, 2, "--start", "import only", false},
        {{"convert", "good.wav", "out.raw"}, 2, "convert", "unknown command", false},
        {{"info", "s.raw", "-x"}, 2, "-x", "unknown option", false},
        {{}, 2, "no command", "import, export or info", false},
    };
    for (const Case& c : cases) {
        std::string line;
        // Arguments are cut at 40 characters for the trace, which keeps the 300-character names
        // from filling it.
        for (auto& a : c.args) line += a.substr(0, 40) + " ";
        SCOPED_TRACE(line);
        ConvertRun run;
        if (c.asUser) {
            // Root reads anything: the unreadable file needs an ordinary user.
            for (const char* stream : {".stdout", ".stderr"}) {
                fs::path p = dir.parent_path() / (dir.filename().string() + stream);
                // The command's redirections are opened by the ordinary user in the child, who may
                // not be able to create or overwrite files there. They are made beforehand and
                // opened to everybody.
                writeFileBytes(p, "");
                fs::permissions(p, fs::perms::all);
            }
            // Only a number comes back from the child process. The messages stay in the file
            // beside `dir`, from which they are read here.
            run.status = statusOfChild(true, [&] { return runConvert(dir, c.args).status; });
            run.err = readFileText(dir.parent_path() / (dir.filename().string() + ".stderr"));
        } else {
            run = runConvert(dir, c.args);
        }
        EXPECT_EQ(run.status, c.status);
        // One line of ours: nothing of the decoders' own.
        EXPECT_EQ(run.errLines(), 1) << run.err;
        // `rfind` with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(run.err.rfind("zummarix-convert: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_directory(dir / "folder.wav"));
        // The list of names catches a new, missing or temporary file, and the comparison after it
        // catches changed bytes in files that were there before. Both are needed, as out.raw and
        // out.wav exist already and could be overwritten without a new name appearing.
        EXPECT_EQ(entries(dir), before);
        EXPECT_TRUE(contents(dir) == bytesBefore) << "a file was changed";
    }
}

// A full disk, a failed write or sync, as the file layer meets them: the
// commands run here, in the test's own process, with the layer's faults set.
TEST(ConvertErrors, FailedWritesNameTheirCause) {
    auto dir = scratchDir("convert-full");
    ASSERT_TRUE(writeAudioFile((dir / "in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                               sineSamples(440, 0.5, 44100, 0.2)));
    writeFileBytes(dir / "s.raw", std::string(2000, char(100)));
    writeFileBytes(dir / "old.raw", "old sound");
    writeFileBytes(dir / "old.wav", "old export");
    const auto before = contents(dir);
    struct Case {
        const char* command;
        const char* in;
        const char* out;
        HostWriteFaults faults;
        const char* cause;
    };
    // With no room the first byte fails. With 1,000 bytes of room the import, about 2,200 bytes
    // for 0.2 s, fails part of the way through. The targets are both existing files, which must
    // keep their contents, and new ones, which must not appear.
    const Case cases[] = {
        {"import", "in.wav", "old.raw", {.roomLeft = 0}, "cannot be written: no space left on the device"},
        {"import", "in.wav", "old.raw", {.roomLeft = 1000}, "cannot be written: no space left on the device"},
        {"export", "s.raw", "old.wav", {.roomLeft = 0}, "cannot be written: no space left on the device"},
        {"export", "s.raw", "new.flac", {.roomLeft = 100}, "cannot be written: no space left on the device"},
        {"export",
         "s.raw",
         "old.wav",
         {.failingWrite = 1},
         "cannot be written: the device reported an input/output error"},
        {"import",
         "in.wav",
         "old.raw",
         {.failingSync = 1},
         "cannot be written: the device reported an input/output error"},
        {"export",
         "s.raw",
         "new.ogg",
         {.failingSync = 1},
         "cannot be written: the device reported an input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.out);
        ConvertOptions options;
        options.command = c.command;
        options.in = (dir / c.in).string();
        options.out = (dir / c.out).string();
        // These commands share the test's process, so the global state is put back to what a newly
        // started converter would have.
        editor = EditorState{};
        headlessReset();
        setHostWriteFaults(c.faults);
        testing::internal::CaptureStderr();
        // Between starting and ending the capture there is no assertion that could leave the test
        // early, and so none that could leave the capture running or the faults set.
        int status = options.command == "import" ? importSound(options) : exportSound(options);
        std::string err = testing::internal::GetCapturedStderr();
        // The faults belong to the whole process. They are cleared right after the command, before
        // anything else writes a file.
        setHostWriteFaults({});
        EXPECT_EQ(status, 1);
        // The message repeats the output's path as it was given, here the full one, and names the
        // output even though an input was read first.
        EXPECT_EQ(err, "zummarix-convert: " + options.out + ": " + c.cause + "\n");
        EXPECT_TRUE(contents(dir) == before) << "a file was changed or left behind";
    }
    editor = EditorState{};
}

TEST(ConvertHelp, VersionIsTheBuildsOwn) {
    auto dir = scratchDir("convert-version");
    ConvertRun run = runConvert(dir, {"--version"});
    EXPECT_EQ(run.status, 0);
    // ZX_VERSION is a string literal that the compiler joins to its neighbours, so the test and
    // the converter have to be built with the same version.
    EXPECT_EQ(run.out, "zummarix-convert " ZX_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

TEST(ConvertHelp, HelpNamesEveryCommandAndOption) {
    auto dir = scratchDir("convert-help");
    ConvertRun run = runConvert(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* word :
         {"import", "export", "info", "--tuning", "-t,", "--normalize", "--no-dither", "--start", "--seconds",
          "--plain", "--raw", "--version", "-99 to 999", "1:02.5", "--rate", "8000 to 192000"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    // Asking for help must not create anything. The captured output does not count, since it is
    // kept beside the directory.
    EXPECT_TRUE(fs::is_empty(dir));
}
