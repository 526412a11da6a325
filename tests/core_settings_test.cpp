// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file "zummarix.cfg": the "%d,%x,%s" scan and format, and what a
// run does with the file at start-up and at the end.
#include <gtest/gtest.h>
#include "program/core/settings.h"
#include "program/model/state.h"
#include "host/files/hostfile_testing.h"
#include "tests/core_test_support.h"
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One row of the scan table: the text given to the scan and the three values expected afterwards.
// A field the scan never reaches is expected at its starting value, so a row such as "100" expects
// tuning 100 but still port 0x378 and an empty directory.
struct ScanCase {
    const char* what;
    std::string text;
    int16_t tuning;
    // Compared as a number, while the text holds hex digits without a prefix: "220" in the file
    // means 0x220. Only the low 16 bits stay, so "12345" gives 0x2345.
    uint16_t port;
    std::string directory;
};

// Defaults going in: 64, 0x378, empty directory.
const ScanCase scanCases[] = {
    {"the defaults as written at first run", "64,378,", 64, 0x378, ""},
    {"all three fields", "100,220,A:\\MINTA\\", 100, 0x220, "A:\\MINTA\\"},
    {"only a number", "100", 100, 0x378, ""},
    {"only a letter", "x", 64, 0x378, ""},
    {"an empty file", "", 64, 0x378, ""},
    {"upper-case hex digits", "100,2F8,A:\\", 100, 0x2F8, "A:\\"},
    {"a line end after the directory", "100,220,A:\\\r\n", 100, 0x220, "A:\\"},
    {"a comma inside the directory", "100,220,A:\\a,b", 100, 0x220, "A:\\a,b"},
    {"text after white space in the directory", "100,220,ab cd", 100, 0x220, "ab"},
    {"a negative tuning", "-10,378,", -10, 0x378, ""},
    {"a plus sign", "+5,278,d", 5, 0x278, "d"},
    {"white space before each field", " \t\n100,\n 220, \tdir", 100, 0x220, "dir"},
    {"white space before the first comma", "100 ,220,d", 100, 0x378, ""},
    {"white space before the second comma", "100,220 ,d", 100, 0x220, ""},
    {"no port", "100,,d", 100, 0x378, ""},
    {"a port that is no number", "100,xyz,d", 100, 0x378, ""},
    {"a sign without digits", "-,220,d", 64, 0x378, ""},
    {"the end after the port", "100,220", 100, 0x220, ""},
    // docs/FAITHFUL.md, "The port in the settings file is read as C's %x reads it".
    {"C's 0x prefix on the port", "100,0x2F8,d", 100, 0x2F8, "d"},
    {"0x without a hex digit reads 0 and stops", "100,0x,d", 100, 0, ""},
    {"a negative port wraps at 16 bits", "100,-1,d", 100, 0xFFFF, "d"},
    {"a long port keeps its low 16 bits", "100,12345,d", 100, 0x2345, "d"},
    {"a tuning above 16 bits wraps", "70000,378,", 4464, 0x378, ""},
    {"65535 is -1 in 16 bits", "65535,378,", -1, 0x378, ""},
    {"below -32768 wraps", "-32769,378,", 32767, 0x378, ""},
    {"code page letters in the directory", "64,378,\x82t\xa0", 64, 0x378, "\x82t\xa0"},
    {"a NUL ends the directory", std::string("64,378,ab\0cd", 12), 64, 0x378, "ab"},
    {"a directory beyond 20 characters is cut", "64,378,ABCDEFGHIJKLMNOPQRSTUVWXYZ", 64, 0x378, "ABCDEFGHIJKLMNOPQRST"},
};

// The three variables go in holding the defaults and come back changed only where a field matched,
// so they are made anew for each row and no row inherits from the one before. White space is
// skipped ahead of a field but not ahead of a comma: in "100 ,220,d" the tuning becomes 100, the
// blank fails to match the comma, and port and directory stay as they were. A tuning wraps at 16
// bits: 70000 - 65536 = 4464.
TEST(SettingsScan, FollowsTheTemplateAndStopsAtTheFirstMismatch) {
    for (const ScanCase& c : scanCases) {
        int16_t tuning = 64;
        uint16_t port = 0x378;
        std::string directory;
        scanSettings(c.text, tuning, port, directory);
        EXPECT_EQ(tuning, c.tuning) << c.what;
        EXPECT_EQ(port, c.port) << c.what;
        EXPECT_EQ(directory, c.directory) << c.what;
    }
}

// Starts from values other than the defaults, so a scan that reset unmatched fields to 64, 0x378
// and an empty directory would show here; the table above could not tell the two apart. The text
// ends right after the first comma, so only the tuning is replaced.
TEST(SettingsScan, UnmatchedFieldsKeepWhatTheyHeld) {
    int16_t tuning = 7;
    uint16_t port = 0x220;
    std::string directory = "OLD";
    scanSettings("100,", tuning, port, directory);
    EXPECT_EQ(tuning, 100);
    EXPECT_EQ(port, 0x220);
    EXPECT_EQ(directory, "OLD");
}

// The text serves twice: as the output expected from formatting the three values, and as the input
// that must scan back to them.
struct FormatCase {
    int16_t tuning;
    uint16_t port;
    std::string directory;
    std::string text;
};

const FormatCase formatCases[] = {
    {64, 0x378, "", "64,378,"},
    {100, 0x220, "A:\\MINTA\\", "100,220,A:\\MINTA\\"},
    {100, 0x2F8, "A:\\", "100,2f8,A:\\"},
    {-10, 0x378, "", "-10,378,"},
    {0, 0, "", "0,0,"},
    {-99, 0xFFFF, "x", "-99,ffff,x"},
    {999, 0x278, "C:\\HANGOK\\", "999,278,C:\\HANGOK\\"},
};

TEST(SettingsFormat, WritesDecimalLowerCaseHexAndTheDirectory) {
    for (const FormatCase& c : formatCases) {
        EXPECT_EQ(formatSettings(c.tuning, c.port, c.directory), c.text);
        // None of the rows has a tuning or port of 1 or the directory "?", so a field the scan
        // failed to fill in cannot pass for one it read back.
        int16_t tuning = 1;
        uint16_t port = 1;
        std::string directory = "?";
        scanSettings(c.text, tuning, port, directory);
        EXPECT_EQ(tuning, c.tuning) << c.text << " read back";
        EXPECT_EQ(port, c.port) << c.text << " read back";
        // An empty directory is not found again: the field keeps what it held.
        EXPECT_EQ(directory, c.directory.empty() ? "?" : c.directory) << c.text << " read back";
    }
}

// ---- The file across runs ----------------------------------------------------

TEST(SettingsFile, FirstRunCreatesTheDefaults) {
    auto dir = scratchDir("settings-first");
    HeadlessRun run = runHeadless(dir, afterTitle(""));
    // Status 3 is what a run gives when its keys end without leaving through the exit prompt. The
    // file found below therefore comes from start-up and not from the write on leaving.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.file("zummarix.cfg"), "64,378,");
}

TEST(SettingsFile, AnExistingFileIsNeverRewrittenAtStartUp) {
    // Each of these would come out different if it were scanned and written again: 2F8 would turn
    // to 2f8, the line end would go, 5000 would become 999, and "x" or the empty file would become
    // "64,378,". An unchanged file thus shows that nothing was rewritten.
    const std::string contents[] = {"100,2F8,A:\\", "x", "", "100,220,A:\\\r\n", "5000,378,", "64,0x378,"};
    for (const std::string& text : contents) {
        auto dir = scratchDir("settings-kept");
        writeFileBytes(dir / "zummarix.cfg", text);
        HeadlessRun run = runHeadless(dir, afterTitle(""));
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_EQ(run.file("zummarix.cfg"), text);
    }
}

struct RoundCase {
    const char* what;
    std::string before; // absent when empty
    std::string keys;
    std::string after;
};

// A press of Left or Right moves the tuning by 2 and is refused where it would pass a bound. From
// 1, Left is refused and two Rights give 5; from 253, one Right gives 255 and the next does
// nothing. Bounding to -99..999 comes after the 16-bit wrap: 70000 wraps to 4464, which is then
// cut to 999.
const RoundCase roundCases[] = {
    {"nothing changed: the port comes back in lower case", "100,2F8,A:\\", "", "100,2f8,A:\\"},
    {"the line end is not written back", "100,220,A:\\\r\n", "", "100,220,A:\\"},
    {"an empty directory ends in the second comma", "64,378,", "", "64,378,"},
    {"a file of junk gives the defaults", "x", "", "64,378,"},
    {"the tuning of the moment", "", "Right Right Right", "70,378,"},
    {"a negative tuning is raised by Right", "-10,378,", "Right", "-8,378,"},
    {"a negative tuning refuses Left", "-10,378,", "Left", "-10,378,"},
    {"an odd tuning stays odd", "1,378,", "Left Right Right", "5,378,"},
    {"255 is the last step up", "253,378,", "Right Right", "255,378,"},
    {"a tuning too wide for the cell is bounded", "5000,378,", "", "999,378,"},
    {"and from below", "-5000,378,", "", "-99,378,"},
    {"a wrapped tuning is bounded too", "70000,378,", "", "999,378,"},
    {"a directory beyond 20 characters is cut", "64,378,ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "64,378,ABCDEFGHIJKLMNOPQRST"},
};

TEST(SettingsFile, LeavingWritesTheValuesOfThatMoment) {
    for (const RoundCase& c : roundCases) {
        auto dir = scratchDir("settings-round");
        if (!c.before.empty()) writeFileBytes(dir / "zummarix.cfg", c.before);
        // The closing "0 i" opens the exit prompt and answers yes. Without it the run would not
        // reach the write on leaving.
        HeadlessRun run = runHeadless(dir, afterTitle(c.keys + " 0 i"));
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.file("zummarix.cfg"), c.after) << c.what;
    }
}

TEST(SettingsFile, AHugeFileIsReadOnlyAsFarAsTheTemplateReaches) {
    auto dir = scratchDir("settings-huge");
    writeFileBytes(dir / "zummarix.cfg", "100,2F8,DIR");
    // Growing the file pads it with NULs, and the first NUL ends the directory, so the scan still
    // yields "DIR". The file read after the run must be the short text alone, with none of the
    // padding left behind it.
    std::filesystem::resize_file(dir / "zummarix.cfg", std::uintmax_t(1) << 30); // a sparse GiB of NULs
    HeadlessRun run = runHeadless(dir, afterTitle("snap:s 0 i"));
    EXPECT_EQ(run.status, 0) << run.err;
    Screen number = renderTexts({{numberLeft, numberTop, "100"}});
    EXPECT_EQ(mismatches(run.snap("s"), number, numberLeft, numberTop, numberRight, numberBottom), 0);
    EXPECT_EQ(run.file("zummarix.cfg"), "100,2f8,DIR");
    // Holding the file in memory would take a GiB.
    rusage usage{};
    // For children, ru_maxrss is the peak of the largest one waited for so far, not a sum, so
    // earlier runs in this process count too. The limit of 256 MiB is a quarter of the file's
    // size.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "kilobytes resident in the largest run";
}

// The run ends as always, farewell and all, and one line on standard error
// says the settings were not kept.
TEST(SettingsFile, ASettingsFileThatCannotBeMadeIsSkippedWithOneLine) {
    auto dir = scratchDir("settings-blocked");
    // A folder under the settings file's name blocks the write even for root, whom file
    // permissions would not stop.
    std::filesystem::create_directory(dir / "zummarix.cfg");
    HeadlessRun run = runHeadless(dir, afterTitle("Right 0 i"));
    HeadlessRun plain = runHeadless(scratchDir("settings-plain"), afterTitle("Right 0 i"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "zummarix.cfg"));
    EXPECT_EQ(run.out, plain.out) << "the farewell as always";
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(run.err, "zummarix: zummarix.cfg: cannot be written: it is a folder\n");
    // Nothing is left beside it either.
    int entries = 0;
    // rfind with position 0 is a test for a prefix. The folder itself counts as one, so a leftover
    // such as the same name with a suffix would make it two.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        entries += e.path().filename().string().rfind("zummarix.cfg", 0) == 0;
    EXPECT_EQ(entries, 1);
}

// A write or sync that fails at the end of the run: the old file stays, and
// the line names the cause.
TEST(SettingsFile, AFailedWriteAtTheEndSaysWhyOnStandardError) {
    // Each row sets one fault and leaves the others at their defaults; line is only the cause,
    // which the check puts after the fixed start of the message.
    struct {
        const char* what;
        HostWriteFaults faults;
        std::string line;
    } cases[] = {
        {"a failed write", {.failingWrite = 1}, "the device reported an input/output error"},
        {"a full disk", {.roomLeft = 2}, "no space left on the device"},
        {"a failed sync", {.failingSync = 1}, "the device reported an input/output error"},
        {"a failed sync of the folder", {.failingFolderSync = 1}, "the device reported an input/output error"},
    };
    auto dir = scratchDir("settings-faults");
    const auto home = std::filesystem::current_path();
    // writeSettings runs in this process and finds its file in the current folder, so the test
    // moves there and goes back at the end. The checks in between are EXPECTs, which do not leave
    // the test early and skip the return.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (const auto& c : cases) {
        // The old contents are put back for every row and differ from the editor's values in all
        // three fields, so a new or half-replaced file would be noticed.
        writeFileBytes(dir / "zummarix.cfg", "100,220,A:\\");
        editor.tuning = 66;
        editor.outputPort = 0x378;
        editor.sampleDirectory = "snd/";
        ::testing::internal::CaptureStderr();
        setHostWriteFaults(c.faults);
        writeSettings();
        // The faults stay set until cleared. They must be gone before the next row writes its
        // starting file and before the good write after the loop.
        setHostWriteFaults({});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "zummarix: zummarix.cfg: cannot be written: " + c.line + "\n")
            << c.what;
        EXPECT_EQ(readFileText(dir / "zummarix.cfg"), "100,220,A:\\") << c.what;
    }
    ::testing::internal::CaptureStderr();
    // Uses the editor values left by the last row, now without a fault, which shows that the
    // failures above came from the faults and not from the values or the folder.
    writeSettings();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a good write says nothing";
    EXPECT_EQ(readFileText(dir / "zummarix.cfg"), "66,378,snd/");
    ASSERT_EQ(chdir(home.c_str()), 0);
}

// A file we may write but not read is still an existing file: start-up leaves
// it alone. (Root reads anything, so the check runs as an ordinary user.)
TEST(SettingsFile, AFileThatCannotBeReadIsNotReplacedAtStartUp) {
    auto dir = scratchDir("settings-unreadable");
    // The folder is opened to everyone so that the child can enter it and could replace the file.
    // Otherwise the file might survive merely because the folder refused the change.
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    writeFileBytes(dir / "zummarix.cfg", "100,220,A:\\");
    if (geteuid() == 0) {
        // The mode set next grants writing to the owner alone, so under root the file is handed to
        // another user id.
        ASSERT_EQ(chown((dir / "zummarix.cfg").c_str(), 65534, 65534), 0);
    }
    // Replaces the whole mode: the owner may write but not read, and others may do neither.
    std::filesystem::permissions(dir / "zummarix.cfg", std::filesystem::perms::owner_write);
    // Runs in a child so that the change of folder and whatever readSettings stores do not reach
    // the other tests. A failed chdir returns 8, which keeps it from passing as a successful
    // start-up.
    ASSERT_EQ(statusOfChild(true,
                            [&] {
                                if (chdir(dir.c_str()) != 0) return 8;
                                readSettings();
                                return 0;
                            }),
              0);
    // Reading is granted again only after the child has ended; an ordinary user could not check
    // the contents without it.
    std::filesystem::permissions(dir / "zummarix.cfg", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(readFileText(dir / "zummarix.cfg"), "100,220,A:\\");
}

} // namespace
