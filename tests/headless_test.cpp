// SPDX-License-Identifier: GPL-2.0-or-later
// The headless back end: the key-script parser, the device's key queue and
// logs, the PGM snapshots, and the runner's command line and exit paths.
#include <gtest/gtest.h>
#include "runner_test_support.h"
#include "program/dos/device.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/hostfile.h"
#include "host/backends/headless/keyscript.h"
#include "program/dos/keyboard.h"
#include "program/dos/port.h"
#include "program/dos/timing.h"
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- key script parser ------------------------------------------------------

struct TokenCase {
    const char* script;
    // The bytes that successive raw reads must return, not one entry per token: an extended key
    // takes two, a zero and then its scan code.
    Bytes keys;
};

// The zero in front is what tells an extended key from a character: "Left" gives 0, 0x4B, while
// "K" gives the single byte 0x4B. Code that counts keys has to count these bytes, because
// snapshots and waits are placed by them.
TEST(HeadlessKeyScript, TokensGiveTheRawReadsOfThePcKeyboard) {
    // Some rows mark edges that a simple formula would miss. Ctrl+letter is the letter's place in
    // the alphabet, so Ctrl+M and Enter both give 13. The Alt codes follow the keyboard rows, not
    // the alphabet: Q to P run from 0x10 to 0x19, and A starts again at 0x1E. F11 does not
    // continue from F10's 0x44 but jumps to 0x85. Inside quotes an accented letter becomes one
    // byte and # is plain text; outside them # starts a comment even without a blank before it.
    const TokenCase cases[] = {
        {"2", {'2'}},
        {"i", {'i'}},
        {"K", {0x4B}},
        {"~", {'~'}},
        {"!", {'!'}},
        {"Left", {0, 0x4B}},
        {"Right", {0, 0x4D}},
        {"Up", {0, 0x48}},
        {"Down", {0, 0x50}},
        {"Home", {0, 0x47}},
        {"End", {0, 0x4F}},
        {"PgUp", {0, 0x49}},
        {"PgDn", {0, 0x51}},
        {"Ins", {0, 0x52}},
        {"Del", {0, 0x53}},
        {"F1", {0, 0x3B}},
        {"F5", {0, 0x3F}},
        {"F10", {0, 0x44}},
        {"F11", {0, 0x85}},
        {"F12", {0, 0x86}},
        {"Enter", {13}},
        {"Ctrl+Enter", {10}},
        {"Esc", {27}},
        {"Tab", {9}},
        {"ShiftTab", {0, 0x0F}},
        {"Backspace", {8}},
        {"Space", {32}},
        {"Ctrl+Left", {0, 0x73}},
        {"Ctrl+Right", {0, 0x74}},
        {"Ctrl+Home", {0, 0x77}},
        {"Ctrl+End", {0, 0x75}},
        {"Ctrl+A", {1}},
        {"Ctrl+M", {13}},
        {"Ctrl+Z", {26}},
        {"Alt+Q", {0, 0x10}},
        {"Alt+P", {0, 0x19}},
        {"Alt+A", {0, 0x1E}},
        {"Alt+L", {0, 0x26}},
        {"Alt+Z", {0, 0x2C}},
        {"Alt+B", {0, 0x30}},
        {"Alt+M", {0, 0x32}},
        {"Alt+1", {0, 0x78}},
        {"Alt+9", {0, 0x80}},
        {"Alt+0", {0, 0x81}},
        {"byte:23", {0x23}},
        {"byte:0", {0}},
        {"byte:ff", {0xFF}},
        {"byte:4B", {0x4B}},
        {"byte:a", {0x0A}},
        {"\"Hangolás\"", {'H', 'a', 'n', 'g', 'o', 'l', 0xA0, 's'}},
        {"\"üéÁöÖáíó\"", {0x81, 0x82, 0x8F, 0x94, 0x99, 0xA0, 0xA1, 0xA2}},
        {"\"a b#c\"", {'a', ' ', 'b', '#', 'c'}},
        {"\"\"", {}},
        {"", {}},
        {"Tab # Left Right\nEnter", {9, 13}},
        {"Left#comment", {0, 0x4B}},
        {"\"x\"#comment", {'x'}},
        {"  Tab\r\n\t\"1\"  0\n", {9, '1', '0'}},
    };
    for (const auto& c : cases) {
        // Fresh objects for each row, so the comparison below sees nothing left by the row before.
        KeyScript script;
        KeyScriptError error;
        ASSERT_TRUE(parseKeyScript(c.script, script, error)) << c.script << ": " << error.why << " " << error.token;
        EXPECT_EQ(script.keys, c.keys) << c.script;
        // No row asks for a snapshot, so an entry here would mean that a key token or a comment
        // was taken for one.
        EXPECT_TRUE(script.snaps.empty()) << c.script;
    }
}

// The position is counted in raw reads, not in tokens. After x it is 1, and Left adds two, so
// after-left stands at 3. The newline adds nothing, and twice shares position 3 with the snapshot
// before it.
TEST(HeadlessKeyScript, SnapshotsRememberHowManyReadsComeBeforeThem) {
    KeyScript script;
    KeyScriptError error;
    ASSERT_TRUE(parseKeyScript("snap:title x snap:main Left snap:after-left\nsnap:twice", script, error));
    EXPECT_EQ(script.keys, (Bytes{'x', 0, 0x4B}));
    // This has to stop the test when it fails, since the loop below indexes four entries.
    ASSERT_EQ(script.snaps.size(), 4u);
    const std::pair<const char*, size_t> expected[] = {{"title", 0}, {"main", 1}, {"after-left", 3}, {"twice", 3}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(script.snaps[i].name, expected[i].first);
        EXPECT_EQ(script.snaps[i].keysBefore, expected[i].second);
    }
}

// Waits use the same count of raw reads as snapshots. Space and Ctrl+R are one byte each, so the
// second and third wait both stand at 2; they stay two entries in script order and are not merged
// into one. 3600000 is the longest wait accepted: the table of bad tokens has 3600001 refused.
TEST(HeadlessKeyScript, WaitsRememberHowManyReadsComeBeforeThem) {
    KeyScript script;
    KeyScriptError error;
    ASSERT_TRUE(parseKeyScript("wait:5 Space Ctrl+R wait:1000 wait:3600000 Left", script, error)) << error.why;
    EXPECT_EQ(script.keys, (Bytes{' ', 18, 0, 0x4B}));
    ASSERT_EQ(script.waits.size(), 3u);
    const std::pair<uint32_t, size_t> expected[] = {{5, 0}, {1000, 2}, {3'600'000, 2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(script.waits[i].milliseconds, expected[i].first);
        EXPECT_EQ(script.waits[i].keysBefore, expected[i].second);
    }
}

TEST(HeadlessKeyScript, BadTokensAreNamedWithTheirLine) {
    // The rows fix how strict the parser is. Key names depend on case (left, Ctrl+a), function
    // keys take no leading zero (F01), byte: takes one or two hex digits, and wait: takes whole
    // numbers from 1 to 3600000. A closing quote may not be followed directly by another
    // character. Text is refused when it is malformed UTF-8, such as a lone 0xC3, and also when it
    // is well formed but has no key byte, such as the euro sign.
    const struct {
        const char* script;
        int line;
        const char* token;
    } cases[] = {
        {"Tab\nFoo", 2, "Foo"},
        {"# comment Foo\n\n  left", 3, "left"},
        {"\"one line\" Tab\n# a comment's \" is no text\n bad", 3, "bad"},
        {"ab", 1, "ab"},
        {"F0", 1, "F0"},
        {"F13", 1, "F13"},
        {"F01", 1, "F01"},
        {"Ctrl+a", 1, "Ctrl+a"},
        {"Ctrl+1", 1, "Ctrl+1"},
        {"Alt+", 1, "Alt+"},
        {"Alt+!", 1, "Alt+!"},
        {"byte:", 1, "byte:"},
        {"byte:123", 1, "byte:123"},
        {"byte:G1", 1, "byte:G1"},
        {"byte:Ctrl+Left", 1, "byte:Ctrl+Left"}, // once overflowed while adding up the digits
        {"snap:", 1, "snap:"},
        {"snap:a/b", 1, "snap:a/b"},
        {"snap:..", 1, "snap:.."},
        {"wait:", 1, "wait:"},
        {"wait:0", 1, "wait:0"},
        {"wait:3600001", 1, "wait:3600001"},
        {"wait:99999999", 1, "wait:99999999"},
        {"wait:1.5", 1, "wait:1.5"},
        {"wait:-1", 1, "wait:-1"},
        {"Tab \"abc", 1, "\"abc"},
        {"\"ab\ncd\"", 1, "\"ab"},
        {"x\n\"ab\"x", 2, "\"ab\"x"},
        {"\"€\"", 1, "\"€\""},
        {"\"\xFF\"", 1, "\"\xFF\""},
        {"\"\xC3\"", 1, "\"\xC3\""},
        {"\"\xC0\xA1\"", 1, "\"\xC0\xA1\""}, // an overlong "!"
    };
    for (const auto& c : cases) {
        KeyScript script;
        KeyScriptError error;
        EXPECT_FALSE(parseKeyScript(c.script, script, error)) << c.script;
        EXPECT_EQ(error.line, c.line) << c.script;
        EXPECT_EQ(error.token, c.token) << c.script;
        // Only the presence of a reason is checked, so its wording can change without touching
        // this table.
        EXPECT_FALSE(error.why.empty()) << c.script;
    }
}

// ---- the device -------------------------------------------------------------

namespace {
// One letter per call: "r" for the hook before a read, "o" for the handler of an empty queue. The
// fixture clears it, so each test compares against its own calls alone.
std::string events; // what the hooks saw, in order
void noteBeforeRead() { events += "r"; }
void noteOutOfKeys() { events += "o"; }
// Queues one key per call from inside the handler, while the device is still answering the ask
// that found the queue empty.
void refillWithZ() {
    events += "o";
    headlessQueueKey('z');
}
} // namespace

// Keys, hooks and logs belong to the process and not to this object. Resetting on both sides keeps
// a test from starting with another's leftovers and from leaving its own hooks installed for
// whatever runs next.
class HeadlessDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        headlessReset();
        events.clear();
    }
    void TearDown() override { headlessReset(); }
};

// Six bytes come from four calls: two from the text, two from the extended key (0, 0x4D) and one
// from each plain key. A plain 0 stays a single byte and gets no second one. The text byte 0x94 is
// negative where char is signed, and must still come out as 0x94.
TEST_F(HeadlessDevice, KeysComeOutInTheOrderQueued) {
    headlessQueueText("a\x94");
    headlessQueueExtended(0x4D);
    headlessQueueKey(0);
    headlessQueueKey(255);
    const Bytes expected = {'a', 0x94, 0, 0x4D, 0, 255};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(headlessKeysLeft(), expected.size() - i);
        // Asking must not take the key: the read right after still returns the same byte, and the
        // count in the next round is down by just one.
        EXPECT_TRUE(keyWaiting());
        EXPECT_EQ(readRawKey(), expected[i]) << i;
    }
    EXPECT_EQ(headlessKeysLeft(), 0u);
}

TEST_F(HeadlessDevice, AnEmptyQueueThrowsByDefaultOnTestAndRead) {
    EXPECT_THROW(keyWaiting(), HeadlessOutOfKeys);
    EXPECT_THROW(readRawKey(), HeadlessOutOfKeys);
    // The two throws above must leave the device usable, so a key queued afterwards is still
    // delivered before the queue runs dry again.
    headlessQueueKey('q');
    headlessSetOutOfKeys(noteOutOfKeys);
    headlessSetOutOfKeys(nullptr); // back to the default
    EXPECT_EQ(readRawKey(), 'q');
    EXPECT_THROW(readRawKey(), HeadlessOutOfKeys);
}

// The hook runs on each ask, whether or not a key is there, and before the empty queue's handler.
// The third ask therefore adds "ro". The last read adds another "ro" and throws, because the
// handler queued nothing and a read, unlike a test, has no way to answer "none".
TEST_F(HeadlessDevice, EveryAskRunsTheHookAndAnEmptyQueueThenTheHandler) {
    headlessSetBeforeRead(noteBeforeRead);
    headlessSetOutOfKeys(noteOutOfKeys);
    headlessQueueKey('a');
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(events, "r");
    EXPECT_EQ(readRawKey(), 'a');
    EXPECT_EQ(events, "rr");
    EXPECT_FALSE(keyWaiting()); // the handler came back with no keys
    EXPECT_EQ(events, "rrro");
    EXPECT_THROW(readRawKey(), HeadlessOutOfKeys); // a blocking read must not hang
    EXPECT_EQ(events, "rrroro");
}

// The queue starts empty, so the first read calls the handler and returns the z it queued. The
// test for a key calls it a second time, and the last read takes that z without a call, which
// leaves "oo".
TEST_F(HeadlessDevice, AHandlerMayQueueMoreKeys) {
    headlessSetOutOfKeys(refillWithZ);
    EXPECT_EQ(readRawKey(), 'z');
    EXPECT_TRUE(keyWaiting()); // refilled again, so the test says yes
    EXPECT_EQ(readRawKey(), 'z');
    EXPECT_EQ(events, "oo");
}

TEST_F(HeadlessDevice, ResetForgetsKeysLogsAdapterAndHandlers) {
    headlessQueueKey('a');
    headlessSetAdapter(adapterHercules);
    headlessSetOutOfKeys(noteOutOfKeys);
    headlessSetBeforeRead(noteBeforeRead);
    // Port, value and time in nanoseconds. This puts an entry in the log, so that the check for an
    // empty log after the reset means something.
    devicePortWrite(0x378, 1, 5);
    waitMicroseconds(10);
    EXPECT_EQ(deviceAdapter(), adapterHercules);
    headlessReset();
    EXPECT_EQ(headlessKeysLeft(), 0u);
    EXPECT_TRUE(headlessPortLog().empty());
    EXPECT_EQ(headlessWaitedMicroseconds(), 0u);
    EXPECT_EQ(deviceAdapter(), adapterVga);
    // The throw shows that the default is back in place of noteOutOfKeys, and the empty record
    // below shows that neither old hook ran during this ask.
    EXPECT_THROW(keyWaiting(), HeadlessOutOfKeys);
    EXPECT_EQ(events, "");
}

// wait: holds the next key back for emulated time: a polling program sees
// none until its own waits have moved the clock that far; a blocking read
// moves the clock there itself.
TEST_F(HeadlessDevice, AWaitHoldsTheNextKeyForEmulatedTime) {
    headlessQueueKey('a');
    headlessQueueWait(3);
    headlessQueueKey('b');
    headlessQueueWait(2);
    headlessQueueKey('c');
    EXPECT_EQ(readRawKey(), 'a');
    const uint64_t start = emulatedNanoseconds();
    int polls = 0;
    // The test fails at 0, 1 and 2 ms and succeeds at 3 ms, which makes three rounds. The wait
    // inside the loop matters: asking twice with the clock unmoved lets the hold pass at once, as
    // the next test shows.
    while (!keyWaiting()) {
        waitMicroseconds(1000);
        ++polls;
    }
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(emulatedNanoseconds() - start, 3'000'000u);
    EXPECT_EQ(readRawKey(), 'b');
    const uint64_t beforeBlocking = emulatedNanoseconds();
    // No polling here: the read itself carries the clock over the 2 ms and then returns the key.
    EXPECT_EQ(readRawKey(), 'c');
    EXPECT_EQ(emulatedNanoseconds() - beforeBlocking, 2'000'000u);
    EXPECT_THROW(readRawKey(), HeadlessOutOfKeys);
}

// readKey's loop tests for a key with nothing in between: the wait passes as
// for a blocking read, and the loop does not spin for ever.
TEST_F(HeadlessDevice, AWaitPassesForALoopOnTheKeyAlone) {
    headlessQueueWait(7);
    headlessQueueKey('k');
    const uint64_t start = emulatedNanoseconds();
    EXPECT_FALSE(keyWaiting());
    // Nothing moved the clock between the two asks, yet after the second one the full 7 ms have
    // gone by and the key is there.
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(emulatedNanoseconds() - start, 7'000'000u);
    EXPECT_EQ(readKey(), 'k');
}

TEST_F(HeadlessDevice, WaitsOnlyAddUp) {
    uint64_t before = emulatedNanoseconds();
    // The sum is 9433. A wait of 0 is allowed and adds nothing, and 1 shows that short waits are
    // not rounded away.
    for (uint32_t us : {5000u, 2304u, 1616u, 512u, 0u, 1u}) waitMicroseconds(us);
    EXPECT_EQ(headlessWaitedMicroseconds(), 9433u);
    // The emulated clock is compared as a difference, while the waited total above is compared as
    // it stands, because the reset in SetUp puts it back to 0.
    EXPECT_EQ(emulatedNanoseconds() - before, 9433000u);
}

TEST_F(HeadlessDevice, PortWritesAreLoggedWithTheirEmulatedTime) {
    writePort(0x378, 0xFF);
    // Read after writePort has returned, so the entry must carry the clock as the write left it.
    uint64_t first = emulatedNanoseconds();
    writePort(0x2F8, 0x05); // a port no DAC listens at is logged all the same
    uint64_t second = emulatedNanoseconds();
    const auto& log = headlessPortLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].timeNs, first);
    EXPECT_EQ(log[0].port, 0x378);
    EXPECT_EQ(log[0].value, 0xFF);
    EXPECT_EQ(log[1].timeNs, second);
    EXPECT_EQ(log[1].port, 0x2F8);
    EXPECT_EQ(log[1].value, 0x05);
}

// devicePortWrite is given its time directly, so the figures do not depend on the emulated clock.
// 12345678 ns become 12345 and 1999 ns become 1. Lines keep the order of the calls even when the
// times run backwards, and hex is not padded: 0x0A is written as "a".
TEST_F(HeadlessDevice, PortLogTextIsWholeMicrosecondsAndLowerCaseHex) {
    devicePortWrite(0x378, 0xFF, 12345678);
    devicePortWrite(0x278, 0x0A, 1999); // truncated, not rounded
    devicePortWrite(0x220, 0x00, 0);
    // The largest 64-bit time, which a narrower or signed type on the way to the text would spoil.
    devicePortWrite(0xFFFF, 0x80, 18446744073709551615ull);
    EXPECT_EQ(headlessPortLogText(),
              "12345 378 ff\n"
              "1 278 a\n"
              "0 220 0\n"
              "18446744073709551 ffff 80\n");
}

TEST_F(HeadlessDevice, OpeningAndClosingGraphicsIsCounted) {
    initGraph(1, cgaHighMode);
    EXPECT_TRUE(headlessGraphicsIsOpen());
    closeGraph();
    EXPECT_FALSE(headlessGraphicsIsOpen());
    initGraph(1, cgaHighMode);
    // Open, close, open gives 2: closing neither counts nor takes one off.
    EXPECT_EQ(headlessGraphicsOpenCount(), 2);
    EXPECT_TRUE(headlessGraphicsIsOpen());
}

// ---- snapshots and safe writes ---------------------------------------------

class HeadlessScreen : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so this runs once per test.
    // FailedWritesLeaveNothingHalfDone counts the entries, so the directory has to start empty.
    fs::path dir = scratchDir("screen");
    void SetUp() override { headlessReset(); }
};

TEST_F(HeadlessScreen, SnapshotIsTheWholeScreenOfTheModeAsPgm) {
    const struct {
        int driver, mode, width, height;
    } modes[] = {{1, cgaHighMode, 640, 200}, {7, herculesMode, 720, 348}};
    for (const auto& m : modes) {
        initGraph(m.driver, m.mode);
        clearDevice();
        const int w = m.width, h = m.height;
        // The four corners catch a wrong size, swapped axes or a lost last row or column. The
        // point at (5, 3) lies inside, where its dark neighbours checked below would show a shift
        // of one pixel.
        const std::pair<int, int> lit[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {5, 3}};
        for (auto [x, y] : lit) putPixel(x, y, 1);
        fs::path file = dir / ("mode" + std::to_string(m.driver) + ".pgm");
        ASSERT_TRUE(writeScreenPgm(file.string()));

        std::string bytes = readFileText(file);
        std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        // One byte per pixel after the header: for 640 by 200 that is 15 + 128000 bytes. A shorter
        // file has to end the test here, because the checks below rely on this layout.
        ASSERT_EQ(bytes.size(), header.size() + size_t(w) * h);
        EXPECT_EQ(bytes.substr(0, header.size()), header);
        int lit255 = 0, other = 0;
        for (size_t i = header.size(); i < bytes.size(); ++i) {
            // The cast is needed because 0xFF in a signed char compares as -1 and would never
            // equal 255.
            if (uint8_t(bytes[i]) == 255) ++lit255;
            else if (bytes[i] != 0) ++other;
        }
        EXPECT_EQ(lit255, 5) << w;
        EXPECT_EQ(other, 0) << w;
        // Reads the file back through the helper that the runner tests use, which gives 1 for a
        // lit pixel where the file holds 255.
        Screen s = readPgm(file);
        for (auto [x, y] : lit) EXPECT_EQ(s.at(x, y), 1) << x << "," << y;
        EXPECT_EQ(s.at(4, 3), 0);
        EXPECT_EQ(s.at(6, 3), 0);
    }
    closeGraph();
}

TEST_F(HeadlessScreen, FailedWritesLeaveNothingHalfDone) {
    EXPECT_FALSE(writeScreenPgm((dir / "missing" / "x.pgm").string()));

    fs::path target = dir / "file.txt";
    writeFileBytes(target, "old contents");
    EXPECT_TRUE(replaceFile(target.string(), "new"));
    EXPECT_EQ(readFileText(target), "new");

    fs::create_directory(dir / "busy");
    // The file inside lets the test see that the directory kept its contents, beyond the call
    // merely reporting failure.
    writeFileBytes(dir / "busy" / "inside", "kept");
    EXPECT_FALSE(replaceFile((dir / "busy").string(), "x")); // a directory is never replaced
    EXPECT_EQ(readFileText(dir / "busy" / "inside"), "kept");

    // The count also shows that the failed snapshot did not create the directory "missing".
    auto entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator{});
    EXPECT_EQ(entries, 2) << "only file.txt and busy/, no temporary file left behind";
}

// ---- the runner, end to end ------------------------------------------------

namespace {
bool exists(const HeadlessRun& run, const std::string& name) { return fs::exists(run.dir / name); }
} // namespace

TEST(HeadlessRunner, BadCommandLinesAndScriptsStopBeforeTheProgramStarts) {
    const struct {
        const char* keys;
        std::vector<std::string> args;
        // Each of these must occur somewhere in the error output; the rest of the message is free.
        std::vector<std::string> inMessage;
    } cases[] = {
        {"x Tab\n\n  Tab Foo Tab", {}, {"Foo", "line 3"}},
        {"x\n\"unfinished", {}, {"\"unfinished", "line 2"}},
        {"x \"5 €\"", {}, {"\"5 €\"", "line 1"}},
        {"byte:GG", {}, {"byte:GG", "line 1"}},
        {"x", {"--adapter", "seven"}, {"seven"}},
        {"x", {"--bogus"}, {"--bogus"}},
        {"x", {"--port-log"}, {"--port-log"}},
        {"x", {"--keys", "no-such-file"}, {"no-such-file"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets its own directory, since the checks for missing files below would be
        // misled by files from another row.
        HeadlessRun run = runHeadless(scratchDir("bad" + std::to_string(n++)), c.keys, c.args);
        EXPECT_EQ(run.status, 2) << c.keys;
        for (const auto& word : c.inMessage) EXPECT_NE(run.err.find(word), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.keys;
        EXPECT_FALSE(exists(run, "zummarix.cfg")) << "the program started: " << c.keys;
        EXPECT_FALSE(exists(run, "final.pgm")) << c.keys;
    }
}

TEST(HeadlessRunner, HelpAndVersionAnswerAndStartNothing) {
    const struct {
        std::vector<std::string> args;
        const char* startOfOutput;
    } cases[] = {
        {{"--help"}, "Usage: zummarix-headless "},
        {{"-h"}, "Usage: zummarix-headless "},
        {{"--png", "--help", "hello.raw"}, "Usage: zummarix-headless "},
        {{"--version"}, "zummarix-headless " ZX_VERSION "\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        HeadlessRun run = runHeadless(scratchDir("help" + std::to_string(n++)), "x", c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        // rfind with position 0 can only match at the very start, so this tests how the output
        // begins.
        EXPECT_EQ(run.out.rfind(c.startOfOutput, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(exists(run, "zummarix.cfg")) << "the program started: " << c.args[0];
    }
    HeadlessRun help = runHeadless(scratchDir("help-words"), "x", {"--help"});
    for (const char* word : {"--keys", "--snap-dir", "--port-log", "--wav", "--adapter", "--png", "--version"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // After --, a name is a sound's, however it looks.
    HeadlessRun named = runHeadless(scratchDir("help-named"), "", {"--", "--help"});
    // Status 3 means the program did start, and with an empty script it ran out of keys; had
    // --help been taken as an option, the status would be 0.
    EXPECT_EQ(named.status, 3) << named.err;
    EXPECT_EQ(named.out, "");
}

TEST(HeadlessRunner, RunningOutOfKeysEndsWithStatus3AndAFinalSnapshot) {
    HeadlessRun run = runHeadless(scratchDir("outofkeys"), "x Tab", {"--port-log", "ports.log"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "") << "no farewell when the keys run out";
    Screen final = run.snap("final");
    ASSERT_TRUE(final.valid());
    EXPECT_EQ(final.width, 640);
    EXPECT_EQ(final.height, 200);
    // The log file is written even when there was nothing to log. Its existence is checked
    // separately from its empty contents.
    EXPECT_TRUE(exists(run, "ports.log"));
    EXPECT_EQ(run.file("ports.log"), "");
}

TEST(HeadlessRunner, SnapshotsShowTheScreenWhileTheProgramWaits) {
    // The title snapshot stands before x and the main one after it. No key follows, so the run
    // ends at the same wait that snap:main was taken at, and final must match it.
    HeadlessRun run = runHeadless(scratchDir("snaps"), "snap:title x snap:main");
    EXPECT_EQ(run.status, 3) << run.err;
    Screen title = run.snap("title"), main = run.snap("main"), final = run.snap("final");
    ASSERT_TRUE(title.valid() && main.valid() && final.valid());
    EXPECT_NE(title.pixels, main.pixels) << "the title snapshot must come before the key that ends the title";
    EXPECT_EQ(main.pixels, final.pixels) << "both are taken while the main loop waits for its first key";
}

TEST(HeadlessRunner, KeysCanComeFromStandardInput) {
    fs::path dir = scratchDir("stdin");
    writeFileBytes(dir / "script", "x snap:main");
    // The cd lets the script, the snapshot directory and err.txt be named relative to the scratch
    // directory. Paths put into the command are quoted for the shell.
    std::string command = "cd " + shellQuote(dir.string()) + " && " + shellQuote(ZX_HEADLESS) +
                          " --keys - --snap-dir out < script > /dev/null 2> err.txt";
    // Made before the command runs, because writeScreenPgm fails when the directory is missing.
    fs::create_directory(dir / "out");
    int raw = std::system(command.c_str());
    // system returns a wait status and not the exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so a run ended by a signal becomes -1 and cannot pass for 3.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3) << readFileText(dir / "err.txt");
    Screen main = readPgm(dir / "out" / "main.pgm"), final = readPgm(dir / "out" / "final.pgm");
    ASSERT_TRUE(main.valid() && final.valid());
    EXPECT_EQ(main.pixels, final.pixels);
}

// Options end at "--" or at the first name. With none.raw in front, "--adapter 7" is two more
// names and the screen stays 640 by 200. The value may follow as its own argument or after an
// equals sign.
TEST(HeadlessRunner, OptionsComeFirstAndChooseTheAdapter) {
    const struct {
        std::vector<std::string> args;
        int width, height;
    } cases[] = {
        {{}, 640, 200},
        {{"--adapter", "7"}, 720, 348},
        {{"--adapter=7"}, 720, 348},
        {{"--adapter", "1"}, 640, 200},
        {{"--adapter", "3"}, 640, 200},
        {{"--adapter", "10"}, 640, 200},      // passed on unchanged, opened as 640x200
        {{"--", "--adapter", "7"}, 640, 200}, // after "--" they are sound file names
        {{"none.raw", "--adapter", "7"}, 640, 200},
    };
    int n = 0;
    for (const auto& c : cases) {
        HeadlessRun run = runHeadless(scratchDir("adapter" + std::to_string(n++)), "x", c.args);
        // n has already been raised for the directory name, so the message counts from 1: a
        // failure in adapter0 is reported as 1.
        EXPECT_EQ(run.status, 3) << n << ": " << run.err;
        Screen final = run.snap("final");
        EXPECT_EQ(final.width, c.width) << n;
        EXPECT_EQ(final.height, c.height) << n;
    }
}

TEST(HeadlessRunner, ProgramThatEndsByItselfGivesItsStatusAndTheRunFiles) {
    HeadlessRun run = runHeadless(scratchDir("ends"), "x 0 i", {"--port-log", "ports.log"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The final snapshot belongs to running out of keys. Here the program ends on its own, so its
    // status is passed on and no final.pgm appears, while the port log is still written.
    EXPECT_FALSE(exists(run, "final.pgm"));
    EXPECT_TRUE(exists(run, "ports.log"));
}
