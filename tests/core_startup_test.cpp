// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: the graphics mode chosen for each adapter and the command-line
// load as the user sees it (the heading text of an argument is the file
// layer's: hostfile_test.cpp).
#include <gtest/gtest.h>
#include "program/core/startup.h"
#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "tests/core_test_support.h"
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks graphicsModeFor against a table of adapters, then runs the whole program headless with
// sound files on its command line and compares what comes out. Each load test makes a folder with
// soundDir, fills it with soundBytes patterns, plays a key script and inspects snapshots, standard
// error or the port log. Headings are compared with text drawn in-process, waveforms by counting
// set pixels in the panels. The log exists only when the arguments go through withPortLog, so a
// test that calls playedBytes must use it.
struct ModeCase {
    int adapter, driver, mode;
};

// Seven adapters share the CGA driver and its high mode; the others keep their own number as
// driver, with mode 0 except for Hercules. The last row shows that a number without a named
// constant passes through too: 42 gives driver 42, mode 0.
const ModeCase modeCases[] = {
    {adapterCga, adapterCga, cgaHighMode},
    {adapterMcga, adapterCga, cgaHighMode},
    {adapterEga, adapterCga, cgaHighMode},
    {adapterEga64, adapterCga, cgaHighMode},
    {adapterEgaMono, adapterCga, cgaHighMode},
    {adapterIbm8514, adapterCga, cgaHighMode},
    {adapterVga, adapterCga, cgaHighMode},
    {adapterHercules, adapterHercules, herculesMode},
    {adapterAtt, adapterAtt, 0},
    {adapterPc3270, adapterPc3270, 0},
    {adapterNone, adapterNone, 0},
    {42, 42, 0},
};

TEST(StartUpGraphics, PicksTheDriverAndModeForEachAdapter) {
    for (const ModeCase& c : modeCases) {
        GraphicsChoice choice = graphicsModeFor(c.adapter);
        EXPECT_EQ(choice.driver, c.driver) << "adapter " << c.adapter;
        EXPECT_EQ(choice.mode, c.mode) << "adapter " << c.adapter;
    }
}

// ---- The command-line load, end to end -----------------------------------------

std::string soundBytes(size_t n) {
    std::string bytes(n, '\0');
    // The values run from 0 to 250 (i = 35 gives 245, i = 36 gives 252 % 251 = 1), so 255 never
    // occurs in a file and a 255 in the played bytes can only be the one added at the end. A
    // shorter pattern is a prefix of a longer one: only the length tells two files apart.
    for (size_t i = 0; i < n; ++i) bytes[i] = char(i * 7 % 251);
    return bytes;
}

// The bytes written to port 0x378, in order, from the runner's port log.
std::string playedBytes(const HeadlessRun& run) {
    std::istringstream in(run.file("ports.txt"));
    std::string played;
    unsigned long time;
    std::string port, value;
    while (in >> time >> port >> value) {
        // A write to another port turns the whole result into a text naming that port, so the
        // caller's comparison fails and, where it prints the strings, shows why.
        if (port != "378") return "port " + port;
        played += char(std::stoi(value, nullptr, 16));
    }
    return played;
}

std::vector<std::string> withPortLog(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"--port-log", "ports.txt", "--"};
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

// Tuning 0 keeps the long sounds quick to play.
std::filesystem::path soundDir(const std::string& name) {
    auto dir = scratchDir(name);
    // The 378 here is the port playedBytes insists on; change both together.
    writeFileBytes(dir / "zummarix.cfg", "0,378,");
    return dir;
}

// In each row the sound plays length + 1 bytes. A file of 300 bytes plays its 300 and a 255; one
// of 65535 shows length 65534 and plays its own last byte where the 255 would be; 70000 is cut to
// the same 65535 bytes.
struct LoadCase {
    size_t fileSize;
    int length;     // the heading's length
    size_t kept;    // file bytes in the sound
    bool endsIn255; // the read past the end stored
};

const LoadCase loadCases[] = {
    {0, 0, 0, true},
    {1, 1, 1, true},
    {300, 300, 300, true},
    {65534, 65534, 65534, true},
    {65535, 65534, 65535, false},
    {70000, 65534, 65535, false},
};

TEST(StartUpLoad, AFileOfNBytesGivesLengthNAndA255AtIndexN) {
    for (const LoadCase& c : loadCases) {
        auto dir = soundDir("load");
        std::string file = soundBytes(c.fileSize);
        writeFileBytes(dir / "s.raw", file);
        // The snapshot comes before the 9 that plays the sound, so it shows the screen as the load
        // left it.
        HeadlessRun run = runHeadless(dir, afterTitle("snap:first 9 0 i"), withPortLog({"s.raw"}));
        EXPECT_EQ(run.status, 0) << c.fileSize << ": " << run.err;
        std::string expected = file.substr(0, c.kept) + (c.endsIn255 ? "\xff" : "");
        std::string played = playedBytes(run);
        EXPECT_EQ(played.size(), expected.size()) << c.fileSize;
        // Compared as a bool because EXPECT_EQ would print both strings, up to 65535 bytes of
        // them, on a mismatch.
        EXPECT_TRUE(played == expected) << c.fileSize << " bytes: the sound played differs";
        // Zero also proves the snapshot exists, since a missing screen gives -1.
        EXPECT_EQ(headingMismatches(run.snap("first"), 1, "s.raw", std::to_string(c.length), 210), 0) << c.fileSize;
    }
}

struct ArgumentsCase {
    std::vector<std::string> files;
    bool drawn[3]; // which panels show a sound at the first pass
};

const ArgumentsCase argumentsCases[] = {
    {{}, {false, false, false}},
    {{"a.raw"}, {true, false, false}},
    {{"a.raw", "b.raw"}, {true, true, false}},
    {{"a.raw", "b.raw", "c.raw"}, {true, true, true}},
    {{"a.raw", "b.raw", "c.raw", "d.raw"}, {false, false, false}},
};

struct Panel {
    int left, top, right, bottom;
};
// Indexed by slot - 1, corners inclusive. Slot 3 lies to the right of slot 1, on the same rows.
constexpr Panel waveformPanels[3] = {{7, 37, 315, 105}, {7, 123, 315, 191}, {324, 37, 632, 105}};

TEST(StartUpLoad, EachArgumentFillsItsSlotUpToThree) {
    for (const ArgumentsCase& c : argumentsCases) {
        auto dir = soundDir("load-count");
        // All four files exist in every case, so only the arguments decide which slots fill.
        for (const char* name : {"a.raw", "b.raw", "c.raw", "d.raw"}) writeFileBytes(dir / name, soundBytes(500));
        Screen first = runHeadless(dir, afterTitle("snap:first"), c.files).snap("first");
        // setPixels does not check the screen itself, so a missing snapshot has to stop the test
        // here.
        ASSERT_TRUE(first.valid()) << c.files.size() << " arguments";
        for (int slot = 0; slot < 3; ++slot) {
            const Panel& p = waveformPanels[slot];
            EXPECT_EQ(setPixels(first, p.left, p.top, p.right, p.bottom) > 0, c.drawn[slot])
                << c.files.size() << " arguments, slot " << slot + 1;
        }
    }
}

TEST(StartUpLoad, FourArgumentsLoadNothing) {
    auto dir = soundDir("load-four");
    for (const char* name : {"a.raw", "b.raw", "c.raw", "d.raw"}) writeFileBytes(dir / name, soundBytes(500));
    // The 9 is pressed once on each of the three slots, so an empty log means that none of them
    // holds a sound.
    HeadlessRun run = runHeadless(dir, afterTitle("snap:first 9 Tab 9 Tab 9 0 i"),
                                  withPortLog({"a.raw", "b.raw", "c.raw", "d.raw"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(playedBytes(run), "");
    EXPECT_EQ(run.err, "zummarix: 4 sound files named, at most 3 can be loaded: none is loaded\n");
    Screen s = run.snap("first");
    // An empty slot shows a blank name and length 0, with the length at offset 200 instead of the
    // 210 of a slot just filled from the command line.
    EXPECT_EQ(headingMismatches(s, 1, "            ", "0", 200), 0);
    // Counts cannot be negative, so a sum of 0 means that all three panels are blank.
    EXPECT_EQ(setPixels(s, 7, 37, 315, 105) + setPixels(s, 7, 123, 315, 191) + setPixels(s, 324, 37, 632, 105), 0);
}

TEST(StartUpLoad, AMissingSecondFileLeavesSlot2Empty) {
    auto dir = soundDir("load-missing");
    writeFileBytes(dir / "a.raw", soundBytes(200));
    // The lengths differ on purpose: 200 or 3000 in a heading tells which file a slot got, and
    // that c.raw did not move up into slot 2.
    writeFileBytes(dir / "c.raw", soundBytes(3000));
    HeadlessRun run = runHeadless(dir, afterTitle("snap:first Tab 9 Space snap:slot2 Tab Space snap:slot3 9 0 i"),
                                  withPortLog({"a.raw", "missing.raw", "c.raw"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "zummarix: missing.raw: cannot be loaded: no such file or folder\n");
    Screen first = run.snap("first");
    EXPECT_EQ(headingMismatches(first, 1, "a.raw", "200", 210), 0);
    EXPECT_EQ(headingMismatches(first, 3, "c.raw", "3000", 210), 0);
    EXPECT_GT(setPixels(first, 7, 37, 315, 105), 0) << "slot 1 drawn";
    EXPECT_EQ(setPixels(first, 7, 123, 315, 191), 0) << "slot 2 blank";
    EXPECT_GT(setPixels(first, 324, 37, 632, 105), 0) << "slot 3 drawn";
    EXPECT_EQ(headingMismatches(run.snap("slot2"), 2, "            ", "0", 200), 0);
    EXPECT_EQ(headingMismatches(run.snap("slot3"), 3, "c.raw", "3000", 200), 0);
    // "9" on the empty slot 2 played nothing; on slot 3 its 3001 bytes.
    EXPECT_EQ(playedBytes(run), soundBytes(3000) + "\xff");
}

// Each file that cannot be loaded leaves its slot empty and the screen as it
// would be without it; one line on standard error names it and says why, and
// standard output stays the farewell's (docs/FAITHFUL.md, "A command-line file
// that cannot be loaded is named"). Run as an ordinary user, for whom the
// locked file is locked.
TEST(StartUpLoad, AFileThatCannotBeLoadedIsNamedOnStandardErrorOnly) {
    struct {
        std::string name;
        std::string why;
    } cases[] = {
        {"missing.raw", "no such file or folder"}, {"folder", "it is a folder"},
        {"fifo", "it is not an ordinary file"},    {"locked.raw", "permission denied"},
        {"no/such.raw", "no such file or folder"},
    };
    // Called anew for every run with the same folder name. mkfifo fails on a name that exists, so
    // scratchDir must not leave an earlier fifo behind.
    auto arrange = [] {
        auto dir = soundDir("load-refused");
        writeFileBytes(dir / "a.raw", soundBytes(400));
        std::filesystem::create_directory(dir / "folder");
        EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
        writeFileBytes(dir / "locked.raw", soundBytes(100));
        std::filesystem::permissions(dir / "locked.raw", std::filesystem::perms::none);
        // Permission bits do not stop root. When the tests run as root, the folder and its entries
        // go to user 65534, while locked.raw stays root's with no permissions at all.
        if (geteuid() == 0) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                if (entry.path().filename() != "locked.raw") {
                    EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
                }
            }
            EXPECT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        }
        return dir;
    };
    auto runAsUser = [](const std::filesystem::path& dir, const std::vector<std::string>& files) {
        HeadlessRun run;
        run.dir = dir;
        // The lambda hands back only the status; the output and the messages are read from their
        // files in the folder.
        run.status = statusOfChild(true, [&] { return runHeadless(dir, afterTitle("snap:first 0 i"), files).status; });
        run.out = readFileText(dir / "stdout.bin");
        run.err = readFileText(dir / "stderr.txt");
        return run;
    };
    HeadlessRun plain = runAsUser(arrange(), {"a.raw"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    // Taken before the loop, because the next arrange() uses the same folder name and this run's
    // files may not outlast it.
    Screen plainFirst = plain.snap("first");
    for (const auto& c : cases) {
        HeadlessRun run = runAsUser(arrange(), {"a.raw", c.name});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.err, "zummarix: " + c.name + ": cannot be loaded: " + c.why + "\n");
        EXPECT_EQ(run.out, plain.out) << c.name << ": the farewell alone";
        Screen first = run.snap("first");
        ASSERT_TRUE(first.valid()) << c.name;
        // The whole 640x200 screen, corners inclusive, must equal that of the run with a.raw
        // alone.
        EXPECT_EQ(mismatches(first, plainFirst, 0, 0, 639, 199), 0) << c.name << ": the screen shows nothing of it";
    }
}

TEST(StartUpLoad, NamesAreShownAsTypedAndOneFileMayFillTwoSlots) {
    auto dir = soundDir("load-names");
    std::filesystem::create_directories(dir / "sub");
    writeFileBytes(dir / "sub" / "x.raw", soundBytes(10));
    writeFileBytes(dir / "hangá.raw", soundBytes(20));
    HeadlessRun run = runHeadless(dir, afterTitle("snap:first"), {"./sub/x.raw", "hangá.raw", "./sub/x.raw"});
    Screen first = run.snap("first");
    EXPECT_EQ(headingMismatches(first, 1, "./sub/x.raw", "10", 210), 0);
    // The expected heading is drawn from DOS code page bytes, so the accented name is converted
    // first; the plain ASCII names need no conversion.
    EXPECT_EQ(headingMismatches(first, 2, dos("hangá.raw").c_str(), "20", 210), 0);
    EXPECT_EQ(headingMismatches(first, 3, "./sub/x.raw", "10", 210), 0);
}

} // namespace
