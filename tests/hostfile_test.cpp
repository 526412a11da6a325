// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "program/core/settings.h"
#include "program/model/state.h"

#include "program/dos/dostext.h"
#include "program/dos/hostfile.h"
#include "host/files/hostfile_testing.h"
#include "tests/runner_test_support.h"

namespace fs = std::filesystem;

namespace {
bool writeBytes(const fs::path& target, int count) {
    HostFile* f = createForWriting(target.c_str());
    if (!f) return false;
    for (int i = 0; i < count; ++i) writeByte(f, uint8_t(i));
    return closeFile(f);
}

size_t entriesIn(const fs::path& dir) {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

// Every test of this program keeps its rescue copies in its own scratch tree
// (scratchRoot), not in the home of whoever runs the tests.
fs::path rescueFolder() { return fs::path(std::getenv("XDG_STATE_HOME")) / "zummarix" / "rescue"; }

bool isRescueRecord(const fs::path& p) { return p.extension() == ".path"; }

// A copy still in the making: a hidden name with no other dot.
bool isHiddenPart(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.rfind(".part-", 0) == 0 && name.find('.', 1) == std::string::npos;
}

// The rescue copies' bytes (not their records, nor a hidden copy in the
// making) in `folder`.
std::vector<std::string> rescueCopies(const fs::path& folder = rescueFolder()) {
    std::vector<std::string> copies;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (!isRescueRecord(entry.path()) && !isHiddenPart(entry.path()))
                copies.push_back(readFileText(entry.path()));
    return copies;
}

// What each copy's record says it is of; "(none)" for a copy without one.
std::vector<std::string> rescueRecords(const fs::path& folder = rescueFolder()) {
    std::vector<std::string> records;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (!isRescueRecord(entry.path()) && !isHiddenPart(entry.path())) {
                fs::path record = entry.path().string() + ".path";
                records.push_back(fs::exists(record) ? readFileText(record) : "(none)");
            }
    return records;
}

bool writeText(const fs::path& target, const std::string& text) {
    HostFile* f = createForWriting(target.c_str());
    if (!f) return false;
    for (char c : text) writeByte(f, uint8_t(c));
    return closeFile(f);
}

// The raw wait status of `body` run in a child as `uid` (0: as it is), in no
// group but the user's own; the user's rescue copies go to `state`.
template <typename Body> int rawStatusAs(uid_t uid, const fs::path& state, Body body) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(99);
        if (!state.empty()) setenv("XDG_STATE_HOME", state.c_str(), 1);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

template <typename Body> int statusAs(uid_t uid, const fs::path& state, Body body) {
    int raw = rawStatusAs(uid, state, body);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<fs::path> sideFilesIn(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".zummarix-", 0) == 0) found.push_back(entry.path());
    return found;
}

} // namespace

TEST(HostFile, WrittenFileReplacesTheOldOneWhole) {
    fs::path dir = scratchDir("hostfile-replace");
    writeFileBytes(dir / "a.raw", "old contents");
    ASSERT_TRUE(writeBytes(dir / "a.raw", 300));
    std::string now = readFileText(dir / "a.raw");
    ASSERT_EQ(now.size(), 300u);
    EXPECT_EQ(uint8_t(now[299]), 299 % 256);
    EXPECT_EQ(entriesIn(dir), 1u) << "no temporary file may be left beside it";
}

TEST(HostFile, AWriteThatFailsHalfwayLeavesTheOldFileAsItWas) {
    fs::path dir = scratchDir("hostfile-fail");
    writeFileBytes(dir / "a.raw", "old contents");
    // A child process whose files may not grow beyond 100 bytes: the write
    // fails in the middle, as on a full disk.
    int status = statusOfChild(false, [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        return writeBytes(dir / "a.raw", 5000) ? 0 : 7;
    });
    EXPECT_EQ(status, 7) << "closeFile must report the failed write";
    EXPECT_EQ(readFileText(dir / "a.raw"), "old contents");
    EXPECT_EQ(entriesIn(dir), 1u);
}

TEST(HostFile, NothingIsOpenedWhereNoFileCanBe) {
    fs::path dir = scratchDir("hostfile-refuse");
    fs::create_directory(dir / "sub");
    EXPECT_EQ(createForWriting((dir / "missing" / "a.raw").c_str()), nullptr);
    EXPECT_EQ(createForWriting((dir / "sub").c_str()), nullptr);
    EXPECT_EQ(createForWriting(""), nullptr);
    EXPECT_EQ(openForReading((dir / "sub").c_str()), nullptr);
    EXPECT_EQ(openForReading((dir / "nothing.raw").c_str()), nullptr);
    // The calls on a file that did not open do nothing.
    writeByte(nullptr, 1);
    EXPECT_FALSE(closeFile(nullptr));
    EXPECT_EQ(readByte(nullptr), -1);
}

// Replacing the file must look, from outside, like writing it in place.
TEST(HostFile, AReplacedFileKeepsItsLinkAndItsPermissions) {
    fs::path dir = scratchDir("hostfile-inplace");
    writeFileBytes(dir / "real.raw", "old contents");
    fs::create_symlink("real.raw", dir / "link.raw");
    ASSERT_TRUE(writeBytes(dir / "link.raw", 40));
    EXPECT_TRUE(fs::is_symlink(dir / "link.raw")) << "the link is written through, not replaced";
    EXPECT_EQ(readFileText(dir / "real.raw").size(), 40u);
    EXPECT_EQ(entriesIn(dir), 2u);

    // A link whose file is not there yet makes that file, wherever it leads.
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/../sub/made.raw", dir / "ahead.raw");
    ASSERT_TRUE(writeBytes(dir / "ahead.raw", 5));
    EXPECT_TRUE(fs::is_symlink(dir / "ahead.raw"));
    EXPECT_EQ(readFileText(dir / "sub" / "made.raw").size(), 5u);
    EXPECT_EQ(entriesIn(dir / "sub"), 1u);

    writeFileBytes(dir / "private.raw", "secret");
    fs::permissions(dir / "private.raw", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeBytes(dir / "private.raw", 10));
    EXPECT_EQ(fs::status(dir / "private.raw").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A read-only file could not be opened for writing, so it is not replaced
// either, even in a directory where anyone may create files. (Root may write
// anything: the check then runs as an ordinary user.)
TEST(HostFile, AReadOnlyFileIsLeftAsItWas) {
    fs::path dir = scratchDir("hostfile-readonly");
    fs::permissions(dir, fs::perms::all);
    writeFileBytes(dir / "keep.raw", "old contents");
    fs::permissions(dir / "keep.raw", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    int status = statusOfChild(true, [&] {
        HostFile* f = createForWriting((dir / "keep.raw").c_str());
        if (f) writeByte(f, 'x');
        return f == nullptr ? 0 : (closeFile(f) ? 7 : 8);
    });
    EXPECT_EQ(status, 0) << "a read-only file was opened for writing";
    EXPECT_EQ(readFileText(dir / "keep.raw"), "old contents");
    EXPECT_EQ(entriesIn(dir), 1u);
}

TEST(HostFile, ReadingGivesEveryByteThenTheEndValue) {
    fs::path dir = scratchDir("hostfile-read");
    writeFileBytes(dir / "b.raw", std::string("\x00\xff\x80", 3));
    HostFile* f = openForReading((dir / "b.raw").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileSize(f), 3);
    EXPECT_EQ(readByte(f), 0x00);
    EXPECT_EQ(readByte(f), 0xff);
    EXPECT_EQ(readByte(f), 0x80);
    EXPECT_EQ(readByte(f), -1);
    EXPECT_TRUE(closeFile(f));
}

// The bytes come from the kernel a block at a time: sizes about every likely
// block boundary, a file shorter than any block and an empty one give each
// byte once, in order, then the end value for good.
TEST(HostFile, ReadingAcrossBlockBoundariesLosesAndRepeatsNoByte) {
    fs::path dir = scratchDir("hostfile-blocks");
    const size_t sizes[] = {0,     1,     2,     4095,  4096,  4097,  16383, 16384,
                            16385, 32767, 32768, 32769, 65535, 65536, 65537, 100003};
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF); // no period of a block
        writeFileBytes(dir / "s.raw", bytes);
        HostFile* f = openForReading((dir / "s.raw").c_str());
        ASSERT_NE(f, nullptr) << size;
        EXPECT_EQ(fileSize(f), long(size));
        std::string read;
        for (int c; (c = readByte(f)) >= 0 && read.size() <= size;) read += char(c);
        EXPECT_EQ(read.size(), size);
        EXPECT_TRUE(read == bytes) << "size " << size << ": the bytes differ";
        EXPECT_EQ(readByte(f), -1) << size;
        EXPECT_TRUE(closeFile(f));
    }
}

// ---- Names between the host and the program --------------------------------------

struct NameCase {
    std::string argument; // as the host gives it
    std::string shown;    // the program's text, as a heading shows it
};

const NameCase nameCases[] = {
    {"a.raw", "a.raw"},
    {"../sub dir/A.RAW", "../sub dir/A.RAW"},
    {"hangá.raw", dos("hangá.raw").c_str()},
    {"Ösz-ütés.raw", dos("Ösz-ütés.raw").c_str()},
    {"\xe2\x82\xac.raw", "?.raw"},            // a character the code page lacks
    {"\xf0\x9f\x8e\xb5x", "?x"},              // four bytes, one character
    {"ab\xa0.raw", "ab\xa0.raw"},             // not UTF-8: kept as it is
    {"ab\xc3", "ab\xc3"},                     // cut short: kept as it is
    {"\xc0\xaf", "\xc0\xaf"},                 // overlong: kept as it is
    {"\xed\xa0\x80.raw", "\xed\xa0\x80.raw"}, // a surrogate is no character
};

// A name from the host shows in the code page and, also behind a directory,
// still stands for the host's own bytes; nowhere else does it change a name.
TEST(HostNames, AHostNameShowsInTheCodePageAndLeadsBackToItself) {
    for (const NameCase& c : nameCases) {
        forgetHostNames();
        EXPECT_EQ(nameFromHost(c.argument.c_str()), c.shown) << c.argument;
        EXPECT_EQ(hostNameFor(c.shown), c.argument) << c.argument;
        EXPECT_EQ(hostNameFor("snd/" + c.shown), "snd/" + c.argument) << c.argument;
    }
    forgetHostNames();
    EXPECT_EQ(nameFromHost(""), "");
    nameFromHost("\xe2\x82\xac.raw");
    EXPECT_EQ(hostNameFor("x?.raw"), "x?.raw") << "only a whole name or one behind a / stands for it";
    EXPECT_EQ(hostNameFor("?.raw.bak"), "?.raw.bak");
    forgetHostNames();
    EXPECT_EQ(hostNameFor("?.raw"), "?.raw");
}

// What the program holds (typed, or from the settings file) is code-page text:
// each character is written as the host writes it.
TEST(HostNames, ACodePageNameIsTheHostFileItShows) {
    forgetHostNames();
    const NameCase cases[] = {
        {"plain.raw", "plain.raw"},
        {"\xc3\xa9.raw", dos("é.raw").c_str()},
        {"A:\\MINTA\\\xc3\x81", dos("A:\\MINTA\\Á").c_str()},
        {"\xe2\x96\x91\xc2\xa0", "\xb0\xff"}, // shade and no-break space
    };
    for (const NameCase& c : cases) EXPECT_EQ(hostNameFor(c.shown), c.argument) << c.argument;

    fs::path dir = scratchDir("hostfile-names");
    writeFileBytes(dir / "\xc3\xa9.raw", "e acute");
    std::string shown = dir.string() + dos("/é.raw").c_str();
    EXPECT_TRUE(fileExists(shown.c_str()));
    HostFile* f = openForReading(shown.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileSize(f), 7);
    closeFile(f);
    f = createForWriting(shown.c_str());
    writeByte(f, 'n');
    ASSERT_TRUE(closeFile(f));
    EXPECT_EQ(readFileText(dir / "\xc3\xa9.raw"), "n");
    EXPECT_EQ(entriesIn(dir), 1u);
}

// Two host names that show alike: each opens as it was loaded, but neither is
// written over by a guess.
TEST(HostNames, TwoHostNamesShownAlikeAreNotWrittenByGuess) {
    forgetHostNames();
    fs::path dir = scratchDir("hostfile-alike");
    const std::string euro = (dir / "\xe2\x82\xac.raw").string(), trade = (dir / "\xe2\x84\xa2.raw").string();
    writeFileBytes(euro, "euro");
    writeFileBytes(trade, "trade");
    std::string first = nameFromHost(euro.c_str());
    HostFile* f = openForReading(first.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileSize(f), 4);
    closeFile(f);
    std::string second = nameFromHost(trade.c_str());
    EXPECT_EQ(first, second);
    f = openForReading(second.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileSize(f), 5) << "the latest is read";
    closeFile(f);
    EXPECT_EQ(createForWriting(second.c_str()), nullptr);
    EXPECT_EQ(readFileText(euro), "euro");
    EXPECT_EQ(readFileText(trade), "trade");
    EXPECT_EQ(entriesIn(dir), 2u);
    forgetHostNames();
}

// ---- The injected failures, at the file layer -------------------------------------

// Each way a file is put in place, seen through the faults: whatever fails,
// the file holds its old bytes or its new ones, and no rescue copy is left
// unless the old bytes could not be put back.
TEST(SafeWriting, InjectedFaultsEndInTheOldContentOrTheNew) {
    // In place, the rescue copy's record of the file's whole name is written first.
    const long record = long((scratchDir("hostfile-faults") / "a.raw").string().size() + 1);
    struct {
        const char* what;
        bool exists, twoLinks; // twoLinks: the file must be written in place
        HostWriteFaults faults;
        bool ok;
        const char* after; // nullptr: no file
        bool rescueKept = false;
    } cases[] = {
        {"replaced: no fault", true, false, {}, true, "new content!"},
        {"replaced: the write fails", true, false, {.failingWrite = 1}, false, "old"},
        {"replaced: the sync fails", true, false, {.failingSync = 1}, false, "old"},
        {"replaced: a full disk", true, false, {.roomLeft = 0}, false, "old"},
        {"replaced: the folder's sync fails", true, false, {.failingFolderSync = 1}, false, "old"},
        {"new: the folder's sync fails", false, false, {.failingFolderSync = 1}, false, nullptr},
        {"new: a full disk", false, false, {.roomLeft = 5}, false, nullptr},
        {"in place: no fault", true, true, {}, true, "new content!"},
        {"in place: the rescue record's write fails", true, true, {.failingWrite = 1}, false, "old"},
        {"in place: the rescue record's sync fails", true, true, {.failingSync = 1}, false, "old"},
        {"in place: the rescue copy's write fails", true, true, {.failingWrite = 2}, false, "old"},
        {"in place: the rescue copy's sync fails", true, true, {.failingSync = 2}, false, "old"},
        {"in place: the rescue folder's sync fails", true, true, {.failingFolderSync = 1}, false, "old"},
        {"in place: the write over the file fails", true, true, {.failingWrite = 3}, false, "old"},
        {"in place: its sync fails", true, true, {.failingSync = 3}, false, "old"},
        {"in place: room for the rescue copy, not for the new bytes",
         true,
         true,
         {.roomLeft = record + 3},
         false,
         "old"},
        {"in place: room enough", true, true, {.roomLeft = record + 3 + 9}, true, "new content!"},
        {"in place: the sync and then the write back fail",
         true,
         true,
         {.failingWrite = 4, .failingSync = 3},
         false,
         "new content!",
         true},
    };
    for (const auto& c : cases) {
        fs::path dir = scratchDir("hostfile-faults");
        fs::remove_all(rescueFolder());
        if (c.exists) writeFileBytes(dir / "a.raw", "old");
        if (c.twoLinks) fs::create_hard_link(dir / "a.raw", dir / "b.raw");
        HostFile* f = createForWriting((dir / "a.raw").c_str());
        ASSERT_NE(f, nullptr) << c.what;
        for (char ch : std::string("new content!")) writeByte(f, uint8_t(ch));
        setHostWriteFaults(c.faults);
        EXPECT_EQ(closeFile(f), c.ok) << c.what;
        setHostWriteFaults({});
        if (c.after) {
            EXPECT_EQ(readFileText(dir / "a.raw"), c.after) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(dir / "a.raw")) << c.what;
        }
        if (!c.ok) {
            EXPECT_NE(lastHostFileError(), 0) << c.what;
        }
        EXPECT_EQ(entriesIn(dir), (c.exists ? 1u : 0u) + (c.twoLinks ? 1u : 0u)) << c.what << ": a side file is left";
        EXPECT_EQ(rescueCopies(), c.rescueKept ? std::vector<std::string>{"old"} : std::vector<std::string>{})
            << c.what;
        if (c.rescueKept) {
            EXPECT_EQ(rescueRecords(), std::vector<std::string>{(fs::canonical(dir) / "a.raw").string() + "\n"})
                << c.what;
        }
    }
}

// Killed at every step of a save, one run a step: afterwards the file holds
// its old content whole or its new content whole, or else the rescue copy
// holds the old whole; a side file left is complete, never empty, and so is
// every rescue copy seen at any step, which also names its file.
TEST(SafeWriting, AKillAtAnyStepLosesNeitherTheOldContentNorTheNew) {
    const std::string oldBytes(3000, 'o');
    struct {
        const char* what;
        bool exists, twoLinks;
        std::string newBytes;
        bool refuseUnnamed = false;
    } ways[] = {
        {"a new file", false, false, std::string(5000, 'n')},
        {"a replacement", true, false, std::string(5000, 'n')},
        {"in place, longer", true, true, std::string(5000, 'n')},
        {"in place, shorter", true, true, std::string(1000, 'n')},
        {"in place, no unnamed files", true, true, std::string(5000, 'n'), true},
    };
    for (const auto& way : ways) {
        int steps = 0, copiesSeen = 0, brokenCopies = 0;
        for (int stop = 1; stop < 60; ++stop) {
            SCOPED_TRACE(std::string(way.what) + ", killed at step " + std::to_string(stop));
            fs::path dir = scratchDir("hostfile-kill");
            fs::remove_all(rescueFolder());
            if (way.exists) writeFileBytes(dir / "a.raw", oldBytes);
            if (way.twoLinks) fs::create_hard_link(dir / "a.raw", dir / "b.raw");
            int raw = rawStatusAs(0, {}, [&] {
                HostWriteFaults faults;
                faults.killAtStep = stop;
                faults.refuseUnnamed = way.refuseUnnamed;
                setHostWriteFaults(faults);
                return writeText(dir / "a.raw", way.newBytes) ? 0 : 1;
            });
            const bool killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
            const std::string now = readFileText(dir / "a.raw");
            for (const fs::path& side : sideFilesIn(dir)) {
                std::string bytes = readFileText(side);
                EXPECT_TRUE(bytes == oldBytes || bytes == way.newBytes) << side << ": " << bytes.size() << " bytes";
            }
            EXPECT_LE(sideFilesIn(dir).size(), 1u);
            for (const std::string& copy : rescueCopies()) {
                ++copiesSeen;
                if (copy != oldBytes) ++brokenCopies;
            }
            for (const std::string& record : rescueRecords())
                EXPECT_EQ(record, (fs::canonical(dir) / "a.raw").string() + "\n");
            if (way.twoLinks) {
                EXPECT_EQ(fs::hard_link_count(dir / "a.raw"), 2u) << "split from its other name";
            }
            if (!killed) {
                EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
                EXPECT_TRUE(now == way.newBytes);
                EXPECT_TRUE(rescueCopies().empty());
                EXPECT_TRUE(sideFilesIn(dir).empty());
                break;
            }
            ++steps;
            bool whole = now == way.newBytes || (way.exists ? now == oldBytes : !fs::exists(dir / "a.raw"));
            if (!whole) {
                EXPECT_EQ(rescueCopies(), std::vector<std::string>{oldBytes})
                    << "the file holds a mix of " << now.size() << " bytes";
            }
        }
        std::printf("%s: killed at %d steps, %d rescue copies seen, %d empty or partial\n", way.what, steps, copiesSeen,
                    brokenCopies);
        EXPECT_EQ(brokenCopies, 0) << way.what << ": a rescue copy under its name was not whole";
        EXPECT_GE(steps, way.twoLinks ? 6 : 3) << way.what << ": the save took fewer steps than it has";
    }
}

// ---- What the kernel would refuse is refused ------------------------------------------

namespace {

// A sysctl set for one test and put back after it.
struct Sysctl {
    fs::path path;
    std::string old;
    bool changed = false;
    explicit Sysctl(const char* name) : path(std::string("/proc/sys/") + name) { old = readFileText(path); }
    bool set(const std::string& value) {
        std::ofstream out(path);
        out << value;
        out.close();
        changed = out.good() && readFileText(path) == value + "\n";
        return changed;
    }
    ~Sysctl() {
        if (!changed) return;
        std::ofstream out(path);
        out << old;
    }
};

constexpr uid_t firstUser = 65534, otherUser = 65533;

} // namespace

// In a shared sticky folder: a link another user planted is not followed, and
// a file another user made first is not written, as the kernel refuses `cat
// x > name` there; a link of the saver's own is written through. As root and
// as an ordinary user, for a save and for the settings write.
TEST(SafeWriting, TheKernelsProtectionsInASharedFolderHold) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: to set fs.protected_* and to act as two other users";
    Sysctl symlinks("fs/protected_symlinks"), regular("fs/protected_regular");
    if (!symlinks.set("1") || !regular.set("1")) GTEST_SKIP() << "cannot set fs.protected_symlinks/regular here";
    struct {
        const char* what;
        uid_t saver, planter; // planter: who made the link or the file at the names
        bool link;            // a link to the saver's private file, else a file of the planter's
        bool written;
    } rows[] = {
        {"root: a link another user planted", 0, firstUser, true, false},
        {"root: the same link made by root", 0, 0, true, true},
        {"root: a file another user made first", 0, firstUser, false, false},
        {"a user: a link another user planted", firstUser, otherUser, true, false},
        {"a user: the same link made by the user", firstUser, firstUser, true, true},
        {"a user: a file another user made first", firstUser, otherUser, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::path base = scratchDir("kernel-protections");
        fs::path shared = base / "shared", own = base / "own", state = base / "state";
        fs::create_directories(shared);
        fs::create_directories(own);
        fs::create_directories(state);
        chmod(shared.c_str(), 01777);
        chmod(own.c_str(), 0700);
        chown(own.c_str(), row.saver, row.saver);
        chown(state.c_str(), row.saver, row.saver);
        for (const char* name : {"victim.raw", "victim.cfg"}) {
            writeFileBytes(own / name, "victim's own");
            chmod((own / name).c_str(), 0600);
            chown((own / name).c_str(), row.saver, row.saver);
        }
        // The planter's names: song.raw and zummarix.cfg.
        int planted = statusAs(row.planter, {}, [&] {
            if (row.link)
                return symlink((own / "victim.raw").c_str(), (shared / "song.raw").c_str()) == 0 &&
                               symlink((own / "victim.cfg").c_str(), (shared / "zummarix.cfg").c_str()) == 0
                           ? 0
                           : 1;
            for (const char* name : {"song.raw", "zummarix.cfg"}) {
                int fd = open((shared / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                if (fd < 0 || write(fd, "planted", 7) != 7 || fchmod(fd, 0666) != 0) return 1;
                close(fd);
            }
            return 0;
        });
        ASSERT_EQ(planted, 0);
        int status = statusAs(row.saver, state, [&] {
            bool saved = writeText(shared / "song.raw", "the new sound");
            if (chdir(shared.c_str()) != 0) return 3;
            editor = EditorState{};
            writeSettings();
            return saved ? 1 : 0;
        });
        EXPECT_EQ(status, row.written ? 1 : 0);
        const std::string sound = row.written ? "the new sound" : "victim's own";
        const std::string settings = row.written ? "64,378," : "victim's own";
        if (row.link) {
            EXPECT_EQ(readFileText(own / "victim.raw"), sound);
            EXPECT_EQ(readFileText(own / "victim.cfg"), settings);
            EXPECT_TRUE(fs::is_symlink(shared / "song.raw")) << "a link is written through, never replaced";
        } else {
            EXPECT_EQ(readFileText(shared / "song.raw"), "planted");
            EXPECT_EQ(readFileText(shared / "zummarix.cfg"), "planted");
        }
        EXPECT_EQ(entriesIn(shared), 2u) << "a side file is left";
    }
}

// Names that lead to no regular file of a real file system: a kernel setting
// (in a namespace of its own, so the machine's name is safe), a device, a
// FIFO, a socket. None is written, none is opened for writing.
TEST(SafeWriting, WhatIsNoRegularFileIsNeverWritten) {
    fs::path dir = scratchDir("not-regular");
    fs::create_symlink("/dev/null", dir / "null.raw");
    fs::create_symlink("/proc/sys/kernel/hostname", dir / "hostname.raw");
    ASSERT_EQ(mkfifo((dir / "fifo.raw").c_str(), 0666), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (dir / "socket.raw").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"null.raw", "fifo.raw", "socket.raw"}) {
        EXPECT_EQ(createForWriting((dir / name).c_str()), nullptr) << name;
        EXPECT_EQ(lastHostFileError(), EINVAL) << name;
        EXPECT_FALSE(replaceFile((dir / name).string(), "x")) << name;
    }
    close(sock);
    if (geteuid() != 0) GTEST_SKIP() << "the kernel-setting case needs root (a namespace of its own)";
    int status = statusAs(0, {}, [&] {
        if (unshare(CLONE_NEWUTS) != 0) return 2;
        char before[256] = {}, after[256] = {};
        gethostname(before, sizeof before);
        bool refused = createForWriting((dir / "hostname.raw").c_str()) == nullptr &&
                       !replaceFile((dir / "hostname.raw").string(), "written");
        gethostname(after, sizeof after);
        return refused && std::string(before) == after ? 0 : 1;
    });
    if (status == 2) GTEST_SKIP() << "unshare(CLONE_NEWUTS) is refused here";
    EXPECT_EQ(status, 0) << "the kernel's host name was written, or the write was not refused";
}

// The folder or the file swapped between the checks and the rename: nothing
// outside the folder changes, nothing is written, and the save says false.
TEST(SafeWriting, AFolderOrFileSwappedUnderTheSaveEndsItUnwritten) {
    struct {
        const char* what;
        bool exists;
        bool swapFolder; // else the file
    } cases[] = {
        {"the folder, over an existing file", true, true},
        {"the folder, for a new file", false, true},
        {"the file", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path base = scratchDir("swapped");
        fs::path folder = base / "folder", elsewhere = base / "elsewhere";
        fs::create_directories(folder);
        fs::create_directories(elsewhere);
        writeFileBytes(elsewhere / "t.raw", "elsewhere's own");
        if (c.exists) writeFileBytes(folder / "t.raw", "old");
        HostFile* f = createForWriting((folder / "t.raw").c_str());
        ASSERT_NE(f, nullptr);
        writeByte(f, 'n');
        HostWriteFaults faults;
        faults.beforeRename = [&] {
            if (c.swapFolder) {
                fs::rename(folder, base / "moved");
                fs::create_directory_symlink(elsewhere, folder);
            } else {
                writeFileBytes(folder / "other", "someone else's");
                fs::rename(folder / "other", folder / "t.raw");
            }
        };
        setHostWriteFaults(faults);
        EXPECT_FALSE(closeFile(f));
        setHostWriteFaults({});
        EXPECT_EQ(lastHostFileError(), EAGAIN);
        EXPECT_EQ(readFileText(elsewhere / "t.raw"), "elsewhere's own");
        EXPECT_EQ(entriesIn(elsewhere), 1u);
        fs::path real = c.swapFolder ? base / "moved" : folder;
        if (c.swapFolder) {
            EXPECT_EQ(fs::exists(real / "t.raw"), c.exists);
            if (c.exists) {
                EXPECT_EQ(readFileText(real / "t.raw"), "old");
            }
        } else {
            EXPECT_EQ(readFileText(real / "t.raw"), "someone else's");
        }
        EXPECT_TRUE(sideFilesIn(real).empty());
    }
}

// ---- What a saved file keeps ---------------------------------------------------------

namespace {

std::string attributeOf(const fs::path& path, const char* name) {
    char value[256];
    ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, size_t(n));
}

// A capability set in the kernel's own format: version 2, effective, with
// CAP_NET_RAW permitted.
const std::string netRawCapability("\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                                   20);

// An ACL in the kernel's format: version 2, then (tag, permissions, id) for
// the owner, user 65533, the group, the mask and others.
std::string aclOf(unsigned owner, unsigned user, unsigned group, unsigned mask, unsigned other) {
    std::string acl("\x02\x00\x00\x00", 4);
    auto entry = [&](unsigned tag, unsigned perms, uint32_t id) {
        const unsigned char bytes[8] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(perms),    0,
                                        uint8_t(id),  uint8_t(id >> 8),  uint8_t(id >> 16), uint8_t(id >> 24)};
        acl.append(reinterpret_cast<const char*>(bytes), 8);
    };
    entry(0x01, owner, 0xFFFFFFFF);
    entry(0x02, user, otherUser);
    entry(0x04, group, 0xFFFFFFFF);
    entry(0x10, mask, 0xFFFFFFFF);
    entry(0x20, other, 0xFFFFFFFF);
    return acl;
}

} // namespace

// Owner, group, mode with its set-id bits and the extended attributes stay
// what they were, replaced or written in place (a write clears set-id bits and
// capabilities, so they must go back on after the bytes).
TEST(SafeWriting, ASavedFileKeepsItsModeAndAttributes) {
    struct {
        const char* what;
        uid_t saver;
        mode_t mode;
        const char* attribute; // and its value
        std::string value;
    } rows[] = {
        {"a user's own setuid file", firstUser, 04644, "user.zummarix", "kept"},
        {"a user's own setgid file", firstUser, 02775, "user.zummarix", "kept"},
        {"root: a setuid file with a capability", 0, 04755, "security.capability", netRawCapability},
        {"root: a trusted attribute", 0, 0640, "trusted.zummarix", "kept"},
    };
    for (const auto& row : rows) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (inPlace ? ", in place" : ", replaced"));
            if (row.saver == 0 && geteuid() != 0) {
                std::printf("skipped: %s needs root\n", row.what);
                continue;
            }
            fs::path dir = scratchDir("keeps"), state = dir.parent_path() / "keeps-state";
            fs::create_directories(state);
            writeFileBytes(dir / "a.raw", "old");
            if (inPlace) fs::create_hard_link(dir / "a.raw", dir / "b.raw");
            if (geteuid() == 0) {
                for (const fs::path& p : {dir, dir / "a.raw", state}) chown(p.c_str(), row.saver, row.saver);
            }
            ASSERT_EQ(chmod((dir / "a.raw").c_str(), row.mode), 0);
            if (setxattr((dir / "a.raw").c_str(), row.attribute, row.value.data(), row.value.size(), 0) != 0) {
                std::printf("skipped: %s: the file system takes no %s\n", row.what, row.attribute);
                continue;
            }
            int status = statusAs(geteuid() == 0 ? row.saver : 0, state,
                                  [&] { return writeText(dir / "a.raw", "new content") ? 0 : 1; });
            EXPECT_EQ(status, 0);
            EXPECT_EQ(readFileText(dir / "a.raw"), "new content");
            struct stat info;
            ASSERT_EQ(stat((dir / "a.raw").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, row.mode);
            EXPECT_EQ(info.st_uid, geteuid() == 0 ? row.saver : geteuid());
            EXPECT_EQ(attributeOf(dir / "a.raw", row.attribute), row.value);
            EXPECT_EQ(info.st_nlink, inPlace ? 2u : 1u);
        }
    }
}

// A new file in a folder with a default ACL gets what a plain create gives.
TEST(SafeWriting, ANewFileGetsTheFoldersDefaultAclAsAPlainCreateDoes) {
    fs::path dir = scratchDir("default-acl");
    const std::string acl = aclOf(7, 7, 5, 7, 5);
    if (setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system here takes no ACLs";
    mode_t mask = umask(022);
    int plain = open((dir / "plain").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(plain, 0);
    close(plain);
    bool saved = writeText(dir / "saved.raw", "new");
    umask(mask);
    ASSERT_TRUE(saved);
    struct stat plainInfo, savedInfo;
    ASSERT_EQ(stat((dir / "plain").c_str(), &plainInfo), 0);
    ASSERT_EQ(stat((dir / "saved.raw").c_str(), &savedInfo), 0);
    EXPECT_EQ(savedInfo.st_mode & 07777, plainInfo.st_mode & 07777);
    EXPECT_EQ(savedInfo.st_mode & 07777, 0664u) << "the mask of the default ACL gives the group rw-";
    EXPECT_EQ(attributeOf(dir / "saved.raw", "system.posix_acl_access"),
              attributeOf(dir / "plain", "system.posix_acl_access"));
}

// ---- Where the rescue copy is kept ---------------------------------------------------

namespace {

// Who saves: an ordinary user (the tests' own user when they do not run as root).
uid_t saver() { return geteuid() == 0 ? firstUser : geteuid(); }

void giveToSaver(const fs::path& p) {
    if (geteuid() == 0) lchown(p.c_str(), saver(), saver());
}

// A folder the saver may not add a file to, with a sound and settings of the
// saver's there, each with a second name so that even root writes in place.
fs::path lockedFolderIn(const fs::path& base) {
    fs::path folder = base / "folder";
    fs::create_directories(folder);
    writeFileBytes(folder / "a.raw", "old");
    writeFileBytes(folder / "zummarix.cfg", "old settings");
    fs::create_hard_link(folder / "a.raw", folder / "b.raw");
    fs::create_hard_link(folder / "zummarix.cfg", folder / "other.cfg");
    for (const char* name : {"a.raw", "zummarix.cfg"}) giveToSaver(folder / name);
    giveToSaver(folder);
    chmod(folder.c_str(), 0555);
    return folder;
}

enum class Kept { inState, inRuntime, inTemporary, inMemory };

} // namespace

// Where the state folder cannot be used (no home, or a folder on the way
// another could change), the rescue copy goes to a private folder of the
// saver's own elsewhere, else stays in memory; the save and the settings
// write an ordinary user could always make go through, and no home is made.
TEST(RescueFolder, AStateFolderThatCannotBeUsedGivesWayToAPrivateOne) {
    enum State { unset, privateState, openToAll, linkToOpen, othersState };
    struct {
        const char* what;
        bool home; // a home of the saver's, else one that is not there
        mode_t homeMode;
        State state;    // XDG_STATE_HOME
        bool runtime;   // a private XDG_RUNTIME_DIR
        bool temporary; // TMPDIR a folder, else a file
        Kept kept;
    } rows[] = {
        {"no home", false, 0, unset, false, true, Kept::inTemporary},
        {"no home, a runtime folder", false, 0, unset, true, true, Kept::inRuntime},
        {"no home, no temporary folder", false, 0, unset, false, false, Kept::inMemory},
        {"a home of one's own", true, 0755, unset, false, true, Kept::inState},
        {"a home others may write", true, 0777, unset, true, true, Kept::inRuntime},
        {"a private XDG_STATE_HOME", false, 0, privateState, false, true, Kept::inState},
        {"an XDG_STATE_HOME others may write", false, 0, openToAll, false, true, Kept::inTemporary},
        {"an XDG_STATE_HOME linked to one others may write", false, 0, linkToOpen, false, true, Kept::inTemporary},
        {"another user's XDG_STATE_HOME", false, 0, othersState, false, true, Kept::inTemporary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.state == othersState && geteuid() != 0) {
            std::printf("skipped: %s needs root, to act as another user\n", row.what);
            continue;
        }
        fs::path base = scratchDir("rescue-fallback");
        fs::path folder = lockedFolderIn(base);
        fs::path home = base / (row.home ? "home" : "no-home"), state = base / "state", run = base / "run",
                 tmp = base / "tmp";
        if (row.home) {
            fs::create_directory(home);
            giveToSaver(home);
            chmod(home.c_str(), row.homeMode);
        }
        if (row.state == privateState || row.state == othersState) {
            fs::create_directory(state);
            chmod(state.c_str(), 0700);
            if (row.state == privateState) giveToSaver(state);
            else lchown(state.c_str(), otherUser, otherUser);
        } else if (row.state == openToAll || row.state == linkToOpen) {
            fs::path open = row.state == openToAll ? state : base / "open";
            fs::create_directory(open);
            chmod(open.c_str(), 0777);
            if (row.state == linkToOpen) {
                fs::create_directory_symlink(open, state);
                giveToSaver(state);
            }
        }
        if (row.runtime) {
            fs::create_directory(run);
            giveToSaver(run);
            chmod(run.c_str(), 0700);
        }
        if (row.temporary) {
            fs::create_directory(tmp);
            chmod(tmp.c_str(), 01777);
        } else {
            writeFileBytes(tmp, "not a folder");
        }
        const fs::path expected = row.kept == Kept::inState
                                      ? (row.state == unset ? home / ".local" / "state" : state) / "zummarix" / "rescue"
                                  : row.kept == Kept::inRuntime ? run / "zummarix" / "rescue"
                                  : row.kept == Kept::inTemporary
                                      ? tmp / ("zummarix-" + std::to_string(saver())) / "rescue"
                                      : fs::path();
        auto asSaver = [&](HostWriteFaults faults) {
            return statusAs(geteuid() == 0 ? saver() : 0, {}, [&] {
                setenv("HOME", home.c_str(), 1);
                setenv("TMPDIR", tmp.c_str(), 1);
                if (row.state == unset) unsetenv("XDG_STATE_HOME");
                else setenv("XDG_STATE_HOME", state.c_str(), 1);
                if (row.runtime) setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
                else unsetenv("XDG_RUNTIME_DIR");
                setHostWriteFaults(faults);
                bool saved = writeText(folder / "a.raw", "new content");
                setHostWriteFaults({});
                if (chdir(folder.c_str()) != 0) return 9;
                editor = EditorState{};
                writeSettings();
                return saved ? 0 : 1;
            });
        };
        EXPECT_EQ(asSaver({}), 0) << "the save was refused";
        EXPECT_EQ(readFileText(folder / "a.raw"), "new content");
        EXPECT_EQ(readFileText(folder / "zummarix.cfg"), "64,378,") << "the settings were not written";
        EXPECT_EQ(fs::exists(home), row.home) << "a home was made";
        if (row.kept == Kept::inMemory) {
            EXPECT_TRUE(fs::is_regular_file(tmp));
            EXPECT_FALSE(fs::exists(base / "no-home"));
            fs::permissions(folder, fs::perms::owner_all);
            continue;
        }
        // A save whose old bytes cannot be put back leaves its copy: where it went.
        writeFileBytes(folder / "b.raw", "old");
        EXPECT_EQ(asSaver({.failingWrite = 4, .failingSync = 3}), 1);
        EXPECT_EQ(rescueCopies(expected), std::vector<std::string>{"old"}) << expected;
        EXPECT_EQ(rescueRecords(expected), std::vector<std::string>{(fs::canonical(folder) / "a.raw").string() + "\n"});
        struct stat info;
        ASSERT_EQ(stat(expected.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, saver());
        EXPECT_EQ(info.st_mode & 077, 0u) << "the rescue folder is not private";
        if (row.state == openToAll || row.state == linkToOpen || row.state == othersState) {
            EXPECT_FALSE(fs::exists(state / "zummarix")) << "a folder another may change was used";
        }
        fs::permissions(folder, fs::perms::owner_all);
    }
}

// Copies left by saves that were cut off name their file, and the notice
// says where they are and how to take one back: its own command does it.
TEST(RescueFolder, ALeftCopyNamesItsFileAndTheNoticeTellsHowToTakeItBack) {
    // Hidden, with a quote and a space: the notice still counts it, and its
    // command still reaches the file.
    for (const char* name : {"song.raw", ".it's a song.raw"}) {
        SCOPED_TRACE(name);
        fs::path dir = scratchDir("rescue-notice"), file = dir / name;
        fs::remove_all(rescueFolder());
        EXPECT_EQ(rescueCopiesNotice(), "");
        writeFileBytes(file, "the old sound");
        fs::create_hard_link(file, dir / "twin.raw");
        setHostWriteFaults({.failingWrite = 4, .failingSync = 3});
        EXPECT_FALSE(writeText(file, "a new sound, cut off"));
        setHostWriteFaults({});
        writeFileBytes(file, "what the user has now");
        ASSERT_EQ(rescueCopies(), std::vector<std::string>{"the old sound"});
        const std::string notice = rescueCopiesNotice();
        EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";
        EXPECT_NE(notice.find("1 rescue copy"), std::string::npos) << notice;
        EXPECT_NE(notice.find(rescueFolder().string()), std::string::npos) << notice;
        const std::string how = "to take one back: ";
        ASSERT_NE(notice.find(how), std::string::npos) << notice;
        const std::string command = notice.substr(notice.find(how) + how.size());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(readFileText(file), "the old sound") << command;
        fs::remove_all(rescueFolder());
        EXPECT_EQ(rescueCopiesNotice(), "");
    }
}

// ---- What is checked is what is opened -------------------------------------------------

// A name flipped, as fast as a thread can, between a regular file and a FIFO
// or a device, through a link and as the name itself: every save either
// writes the file or is refused; none opens the FIFO or the device for
// writing (inotify counts each close of one opened so).
TEST(SafeWriting, ANameFlippedToADeviceOrAFifoNeverHasItOpened) {
    fs::path dir = scratchDir("flipped");
    writeFileBytes(dir / "real.raw", "real");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    bool device = geteuid() == 0 && mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (device) {
        int probe = open((dir / "null").c_str(), O_WRONLY | O_CLOEXEC);
        device = probe >= 0;
        if (probe >= 0) close(probe);
    }
    if (!device)
        std::printf("the device cases are skipped: a device node needs root and a file system that allows it\n");
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    struct {
        const char* what;
        bool link;
        const char* odd;
    } ways[] = {
        {"a link flipped to a FIFO", true, "fifo"},
        {"a name flipped to a FIFO", false, "fifo"},
        {"a link flipped to a device", true, "null"},
        {"a name flipped to a device", false, "null"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        if (std::string(way.odd) == "null" && !device) continue;
        ASSERT_GE(inotify_add_watch(watch, (dir / way.odd).c_str(), IN_CLOSE_WRITE), 0);
        fs::remove(dir / "song.raw");
        std::atomic<bool> stop{false};
        std::thread flipper([&] {
            for (bool odd = false; !stop; odd = !odd) {
                fs::path tmp = dir / "flip";
                if (way.link) {
                    symlink(odd ? way.odd : "real.raw", tmp.c_str());
                } else {
                    link((dir / (odd ? way.odd : "real.raw")).c_str(), tmp.c_str());
                }
                rename(tmp.c_str(), (dir / "song.raw").c_str());
            }
        });
        int saved = 0, refused = 0;
        for (int k = 0; k < 1000; ++k) (writeText(dir / "song.raw", "new") ? saved : refused) += 1;
        stop = true;
        flipper.join();
        int opened = 0;
        char events[4096];
        for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
            for (char* p = events; p < events + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++opened;
        std::printf("%s: %d saves, %d refused, %d opened the %s for writing\n", way.what, saved, refused, opened,
                    way.odd);
        EXPECT_EQ(opened, 0);
        EXPECT_GT(saved + refused, 0);
    }
    close(watch);
}

// ---- A colleague's file, inode flags, what a good save leaves ---------------------------

// A file of a colleague's, set-id and writable by the group: the write clears
// the bit as the kernel rules, which the saver may not set again; the save
// is what a plain overwrite makes of it, and no rescue copy is left.
TEST(SafeWriting, AColleaguesSetIdFileIsSavedAsAPlainOverwriteWould) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: to act as two users of one group";
    constexpr gid_t team = 64999;
    for (mode_t mode : {02775, 06775, 04664, 02664}) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
        SCOPED_TRACE(std::string("mode ") + octal);
        fs::path base = scratchDir("colleague"), folder = base / "folder", state = base / "state";
        fs::create_directories(folder);
        fs::create_directories(state);
        lchown(state.c_str(), firstUser, firstUser);
        for (const char* name : {"song.raw", "twin.raw"}) {
            writeFileBytes(folder / name, "the colleague's old sound");
            ASSERT_EQ(lchown((folder / name).c_str(), otherUser, team), 0);
            ASSERT_EQ(chmod((folder / name).c_str(), mode), 0);
        }
        pid_t child = fork();
        if (child == 0) {
            const gid_t groups[] = {team};
            if (setgroups(1, groups) != 0 || setgid(firstUser) != 0 || setuid(firstUser) != 0) _exit(99);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            bool saved = writeText(folder / "song.raw", "the new sound");
            int plain = open((folder / "twin.raw").c_str(), O_WRONLY | O_TRUNC);
            bool overwritten = plain >= 0 && write(plain, "the new sound", 13) == 13 && close(plain) == 0;
            _exit(!overwritten ? 2 : saved ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was refused";
        EXPECT_EQ(readFileText(folder / "song.raw"), "the new sound");
        struct stat saved, plain;
        ASSERT_EQ(stat((folder / "song.raw").c_str(), &saved), 0);
        ASSERT_EQ(stat((folder / "twin.raw").c_str(), &plain), 0);
        EXPECT_EQ(saved.st_mode & 07777, plain.st_mode & 07777);
        EXPECT_EQ(saved.st_uid, otherUser);
        EXPECT_EQ(saved.st_gid, team);
        EXPECT_EQ(rescueCopies(state / "zummarix" / "rescue"), std::vector<std::string>{});
        EXPECT_EQ(entriesIn(folder), 2u);
    }
}

// The inode flags a user may set (chattr +d +A) stay on a replaced file.
TEST(SafeWriting, ASavedFileKeepsTheInodeFlagsAUserMaySet) {
    fs::path dir = scratchDir("inode-flags");
    writeFileBytes(dir / "a.raw", "old");
    giveToSaver(dir);
    giveToSaver(dir / "a.raw");
    int fd = open((dir / "a.raw").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        close(fd);
        GTEST_SKIP() << "the file system here has no inode flags: " << std::strerror(errno);
    }
    int wanted = flags | FS_NODUMP_FL | FS_NOATIME_FL;
    if (ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) {
        close(fd);
        GTEST_SKIP() << "the file system here takes no +d +A: " << std::strerror(errno);
    }
    ioctl(fd, FS_IOC_GETFLAGS, &wanted);
    close(fd);
    struct stat before;
    ASSERT_EQ(stat((dir / "a.raw").c_str(), &before), 0);
    EXPECT_EQ(statusAs(geteuid() == 0 ? saver() : 0, {}, [&] { return writeText(dir / "a.raw", "new") ? 0 : 1; }), 0);
    EXPECT_EQ(readFileText(dir / "a.raw"), "new");
    fd = open((dir / "a.raw").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int now = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &now), 0);
    close(fd);
    const int mask = FS_FL_USER_MODIFIABLE;
    EXPECT_EQ(now & mask, wanted & mask) << std::hex << "flags were " << wanted << ", are " << now;
    EXPECT_EQ(entriesIn(dir), 1u);
}

// A removal that fails after a good save is tried once more; what still
// stands is named, and the save itself stays good.
TEST(SafeWriting, WhatAGoodSaveCouldNotRemoveIsTriedAgainAndNamed) {
    struct {
        const char* what;
        bool twoLinks;
        int failingRemovals;
        std::size_t left; // files named as left
    } rows[] = {
        {"replaced, a removal fails once", false, 1, 0},
        {"replaced, it fails twice", false, 2, 1},
        {"in place, a removal fails once", true, 1, 0},
        {"in place, the copy's removal fails twice", true, 2, 1},
        {"in place, the copy's and the record's fail twice", true, 4, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::path dir = scratchDir("left-behind");
        fs::remove_all(rescueFolder());
        writeFileBytes(dir / "a.raw", "old");
        if (row.twoLinks) fs::create_hard_link(dir / "a.raw", dir / "b.raw");
        HostFile* f = createForWriting((dir / "a.raw").c_str());
        ASSERT_NE(f, nullptr);
        for (char c : std::string("new")) writeByte(f, uint8_t(c));
        setHostWriteFaults({.failingRemovals = row.failingRemovals});
        EXPECT_TRUE(closeFile(f));
        setHostWriteFaults({});
        EXPECT_EQ(readFileText(dir / "a.raw"), "new");
        const auto left = hostFilesLeft();
        EXPECT_EQ(left.size(), row.left);
        for (const auto& [name, error] : left) {
            EXPECT_TRUE(fs::exists(name)) << name << " is named as left but is not there";
            EXPECT_EQ(error, EIO);
        }
        if (!row.twoLinks) {
            EXPECT_EQ(sideFilesIn(dir).size(), row.left);
        }
    }
}
