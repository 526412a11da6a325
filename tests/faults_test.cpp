// SPDX-License-Identifier: GPL-2.0-or-later
// Faults of the machine and odd files: what is not a readable regular file is
// a file that cannot be opened (never a hang), and a full disk during a save
// or the settings write leaves the previous file whole while the program
// keeps running.
#include <gtest/gtest.h>
#include "program/files/soundfile.h"
#include "program/dos/graphics.h"
#include "program/dos/hostfile.h"
#include "tests/runner_test_support.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string bytesOf(int count, int seed) {
    std::string s(size_t(count), '\0');
    for (int i = 0; i < count; ++i) s[size_t(i)] = char((i * 7 + seed) & 0xFF);
    return s;
}

// ---- Files that are not sounds -------------------------------------------------------

// Made in `dir`: each is opened by its name there.
const char* const notSounds[] = {"fifo", "zero", "null", "folder", "locked.raw"};

fs::path notSoundsDir() {
    auto dir = scratchDir("not-sounds");
    fs::permissions(dir, fs::perms::all);
    EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink("/dev/null", dir / "null");
    fs::create_directory(dir / "folder");
    writeFileBytes(dir / "locked.raw", "secret");
    fs::permissions(dir / "locked.raw", fs::perms::none);
    return dir;
}

TEST(NotASound, IsRefusedByTheLoaderAtOnce) {
    auto dir = notSoundsDir();
    for (const char* name : notSounds) {
        // An ordinary user: root could read the locked file.
        const int status = statusOfChild(true, [&] {
            alarm(10); // a FIFO opened for reading would wait for a writer
            SampleSlot slot;
            uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            slot.buffer = buffer;
            slot.length = 3;
            if (readSoundFile(slot, (dir / name).c_str())) return 1;
            return slot.length == 3 && buffer[0] == 1 ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << name;
    }
}

TEST(NotASound, LoadsNothingFromTheCommandLineOrTheFileMenu) {
    auto dir = notSoundsDir();
    for (const char* name : notSounds) {
        if (std::string(name) == "locked.raw") continue; // root reads it; the loader case above covers it
        // "9" plays only a loaded slot: first after the command line, then
        // after Load ("Space" takes the message away, "0" closes the menu).
        writeFileBytes(dir / "keys.txt", std::string("Space 9 1 1 \"") + name + "\" Enter Space 0 9 snap:after\n");
        const std::string command = "cd " + shellQuote(dir.string()) + " && timeout 20 " + shellQuote(ZX_HEADLESS) +
                                    " --keys keys.txt --snap-dir . --port-log ports.txt " + shellQuote(name) +
                                    " > /dev/null 2> err.txt";
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3) << name << ": " << readFileText(dir / "err.txt");
        EXPECT_EQ(readFileText(dir / "ports.txt"), "") << name;
        EXPECT_TRUE(readPgm(dir / "after.pgm").valid()) << name;
    }
}

// ---- A full disk -----------------------------------------------------------------------

// Pixels of the status line's bar (366,185)-(590,196) that differ from the
// bar cleared with `text` on it at (x,187).
int barMismatches(const Screen& s, const char* text, int x) {
    if (!s.valid()) return -1;
    initGraph(adapterCga, cgaHighMode);
    clearDevice();
    setColor(1);
    outTextXY(x, 187, text);
    int differ = 0;
    for (int row = 185; row <= 196; ++row)
        for (int column = 366; column <= 590; ++column) differ += s.at(column, row) != getPixel(column, row);
    closeGraph();
    return differ;
}

// A tiny file system of its own, filled to the last page; only root may mount.
struct FullDisk {
    fs::path path;
    bool mounted = false;
    explicit FullDisk(const fs::path& at) : path(at) {
        fs::create_directories(path);
        mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    void fill() {
        std::FILE* filler = std::fopen((path / "filler").c_str(), "wb");
        if (!filler) return;
        std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {}
        std::fclose(filler);
    }
    ~FullDisk() {
        if (mounted) umount(path.c_str());
    }
};

TEST(FullDisk, ASaveThatDoesNotFitLeavesTheOldFileWholeAndTheProgramRunning) {
    auto dir = scratchDir("full-save");
    FullDisk disk(dir / "disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    const std::string old = bytesOf(50000, 1);
    writeFileBytes(disk.path / "t.raw", old);
    writeFileBytes(dir / "big.raw", bytesOf(60000, 2));
    disk.fill();

    // Save's field opens with the slot's name: twelve Backspaces clear it.
    std::string keys = "Space 1 2 ";
    for (int i = 0; i < 12; ++i) keys += "Backspace ";
    keys += "\"disk/t.raw\" Enter snap:message x 0 9 snap:after\n";
    HeadlessRun run = runHeadless(dir, keys, {"--port-log", "ports.txt", "big.raw"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(readFileText(disk.path / "t.raw") == old) << "the old sound is whole";
    EXPECT_EQ(barMismatches(run.snap("message"), "Nem tudom kiirni a file-t !", 370), 0) << "the user is told";
    EXPECT_EQ(readFileText(dir / "ports.txt").empty(), false) << "the program still plays after the failed save";
    for (const auto& entry : fs::directory_iterator(disk.path)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "t.raw" || name == "filler") << "left behind: " << name;
    }
}

TEST(FullDisk, TheSettingsWriteOnAFullDiskLeavesTheOldSettingsWhole) {
    auto dir = scratchDir("full-settings");
    FullDisk disk(dir / "disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    writeFileBytes(disk.path / "zummarix.cfg", "100,220,A:\\");
    writeFileBytes(disk.path / "keys.txt", "Space Right Right 0 i\n");
    disk.fill();

    const std::string command = "cd " + shellQuote(disk.path.string()) + " && " + shellQuote(ZX_HEADLESS) +
                                " --keys keys.txt > ../out.txt 2> ../err.txt";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << readFileText(dir / "err.txt");
    EXPECT_EQ(readFileText(disk.path / "zummarix.cfg"), "100,220,A:\\");
    EXPECT_EQ(readFileText(dir / "err.txt"),
              "zummarix: zummarix.cfg: cannot be written: no space left on the device\n");
    for (const auto& entry : fs::directory_iterator(disk.path)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "zummarix.cfg" || name == "keys.txt" || name == "filler") << "left behind: " << name;
    }
}

// Written in place on a full disk while another program keeps taking every
// free block: the old file was emptied first, and what it gave back was
// gone before the write could take it. Now the room is reserved before
// anything changes, so the file holds its old content whole or its new.
TEST(FullDisk, WritingInPlaceBesideAnotherWriterLosesNothing) {
    auto dir = scratchDir("full-in-place");
    FullDisk disk(dir / "disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1); // the rescue copies, off the full disk
    const std::string old = bytesOf(50000, 1);
    writeFileBytes(disk.path / "t.raw", old);
    fs::create_hard_link(disk.path / "t.raw", disk.path / "u.raw"); // so it is written in place
    disk.fill();

    struct Writer {
        pid_t pid = -1;
        ~Writer() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } writer;
    writer.pid = fork();
    ASSERT_GE(writer.pid, 0);
    if (writer.pid == 0) {
        int fd = open((disk.path / "other").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        std::string block(1024, 'w');
        for (;;)
            if (write(fd, block.data(), block.size()) < 0) usleep(50);
    }
    // Longer than the file: refused, with the file whole. Shorter: saved,
    // or refused when the writer took the room its rescue copy needed.
    std::string current = old;
    for (int attempt = 0; attempt < 20; ++attempt) {
        for (size_t size : {current.size() + 10000, current.size() - 1000}) {
            SCOPED_TRACE("attempt " + std::to_string(attempt) + ", " + std::to_string(size) + " bytes");
            const std::string sound = bytesOf(int(size), 2 + attempt);
            HostFile* f = createForWriting((disk.path / "t.raw").c_str());
            ASSERT_NE(f, nullptr);
            for (char c : sound) writeByte(f, uint8_t(c));
            const bool saved = closeFile(f);
            const std::string now = readFileText(disk.path / "t.raw");
            ASSERT_TRUE(now == (saved ? sound : current)) << (saved ? "saved" : "refused") << ", holds " << now.size();
            if (size > current.size()) {
                EXPECT_FALSE(saved) << "the disk had room for 10,000 bytes more";
                EXPECT_EQ(lastHostFileError(), ENOSPC);
            }
            if (saved) current = sound;
        }
    }
    EXPECT_EQ(fs::hard_link_count(disk.path / "t.raw"), 2u);
    EXPECT_TRUE(!fs::exists(dir / "state" / "zummarix" / "rescue") ||
                fs::is_empty(dir / "state" / "zummarix" / "rescue"));
}

// The converter, on a disk whose folders cannot be synced: the output may not
// last, so it says so and ends with status 1, and no new file is left.
TEST(FailingDisk, TheConverterSaysSoWhenTheFolderCannotBeSynced) {
    auto dir = scratchDir("folder-sync-fails");
    writeFileBytes(dir / "s.raw", bytesOf(2000, 3));
    auto convert = [&](const std::string& args, bool failing) {
        const std::string command = "cd " + shellQuote(dir.string()) + " && " +
                                    (failing ? "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                                                   shellQuote(ZX_FAILING_FOLDER_SYNC) + " "
                                             : std::string()) +
                                    shellQuote(ZX_CONVERT) + " " + args + " > out.txt 2> err.txt";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    ASSERT_EQ(convert("export s.raw old.wav", false), 0) << readFileText(dir / "err.txt");
    const std::string oldWav = readFileText(dir / "old.wav");
    writeFileBytes(dir / "old.raw", "old sound");
    struct {
        const char* args;
        const char* out;
        const char* before; // nullptr: a new file
    } cases[] = {
        {"export s.raw new.wav", "new.wav", nullptr},
        {"import old.wav new.raw", "new.raw", nullptr},
        {"import old.wav old.raw", "old.raw", "old sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(convert(c.args, true), 1);
        const std::string err = readFileText(dir / "err.txt");
        EXPECT_NE(err.find(std::string("zummarix-convert: ") + c.out + ": "), std::string::npos) << err;
        if (c.before) {
            EXPECT_EQ(readFileText(dir / c.out), c.before);
        } else {
            EXPECT_FALSE(fs::exists(dir / c.out));
        }
    }
    EXPECT_EQ(readFileText(dir / "old.wav"), oldWav);
}

// The converter in a folder of its own, with its rescue copies in `state`:
// its status, and what it said in err.txt.
int convertIn(const fs::path& dir, const std::string& args, const std::string& before = "") {
    const std::string command = "cd " + shellQuote(dir.string()) +
                                " && XDG_STATE_HOME=" + shellQuote((dir / "state").string()) + " " + before +
                                shellQuote(ZX_CONVERT) + " " + args + " > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A rescue copy that cannot be made (the file size limit stops it) fails the
// save, and the message names the rescue folder and the cause, not the target.
TEST(FailingDisk, TheConverterBlamesTheRescueFolderNotTheTarget) {
    auto dir = scratchDir("rescue-fails");
    writeFileBytes(dir / "s.raw", bytesOf(2000, 3));
    ASSERT_EQ(convertIn(dir, "export s.raw in.wav"), 0) << readFileText(dir / "err.txt");
    const std::string old = bytesOf(9000, 5);
    writeFileBytes(dir / "old.raw", old);
    fs::create_hard_link(dir / "old.raw", dir / "twin.raw"); // written in place, after its rescue copy
    fs::create_directories(dir / "state");
    // 8 blocks of 512 bytes: the 2,000 new bytes fit, the 9,000 old ones do not.
    EXPECT_EQ(convertIn(dir, "import in.wav old.raw", "sh -c 'trap \"\" XFSZ; ulimit -f 8; exec \"$0\" \"$@\"' "), 1);
    const std::string err = readFileText(dir / "err.txt");
    EXPECT_NE(err.find((dir / "state" / "zummarix" / "rescue").string()), std::string::npos) << err;
    EXPECT_NE(err.find("too large for the file system"), std::string::npos) << err;
    EXPECT_EQ(err.find("old.raw: cannot be written"), std::string::npos) << err;
    EXPECT_EQ(readFileText(dir / "old.raw"), old);
}

// A side file that cannot be removed after a good save: the converter says
// which, and the save stands.
TEST(FailingDisk, TheConverterNamesWhatAGoodSaveLeftBehind) {
    auto dir = scratchDir("left-behind");
    writeFileBytes(dir / "s.raw", bytesOf(2000, 3));
    ASSERT_EQ(convertIn(dir, "export s.raw in.wav"), 0) << readFileText(dir / "err.txt");
    writeFileBytes(dir / "old.raw", "old sound");
    const std::string preload = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + shellQuote(ZX_FAILING_REMOVAL) +
                                " ";
    EXPECT_EQ(convertIn(dir, "import in.wav old.raw", preload), 0);
    const std::string err = readFileText(dir / "err.txt");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".zummarix-", 0) == 0) left.push_back(entry.path());
    ASSERT_EQ(left.size(), 1u) << err;
    EXPECT_EQ(readFileText(left[0]), "old sound") << "the side name holds the old file";
    EXPECT_NE(err.find("zummarix-convert: old.raw: written, but "), std::string::npos) << err;
    EXPECT_NE(err.find(left[0].filename().string() + " is left"), std::string::npos) << err;
    EXPECT_NE(readFileText(dir / "old.raw"), "old sound");
}

// Rescue copies left from saves cut off are told of when a program starts:
// one line on standard error, where they are and how to take one back.
TEST(FailingDisk, LeftRescueCopiesAreToldOfAtTheStart) {
    auto dir = scratchDir("told-at-start");
    writeFileBytes(dir / "s.raw", bytesOf(2000, 3));
    const fs::path rescue = dir / "state" / "zummarix" / "rescue";
    fs::create_directories(rescue);
    fs::permissions(rescue, fs::perms::owner_all);
    fs::permissions(rescue.parent_path(), fs::perms::owner_all);
    writeFileBytes(rescue / "s.raw.20270105-023000.AbCdEf", "old");
    writeFileBytes(rescue / "s.raw.20270105-023000.AbCdEf.path", (dir / "s.raw").string() + "\n");
    EXPECT_EQ(convertIn(dir, "info s.raw"), 0);
    std::string err = readFileText(dir / "err.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("zummarix-convert: 1 rescue copy", 0), 0u) << err;
    EXPECT_NE(err.find(rescue.string()), std::string::npos) << err;
    const std::string command = "cd " + shellQuote(dir.string()) +
                                " && XDG_STATE_HOME=" + shellQuote((dir / "state").string()) + " " +
                                shellQuote(ZX_HEADLESS) + " --keys - s.raw < /dev/null > /dev/null 2> err.txt";
    std::system(command.c_str());
    err = readFileText(dir / "err.txt");
    EXPECT_NE(err.find("zummarix: 1 rescue copy"), std::string::npos) << err;
    EXPECT_NE(err.find(rescue.string()), std::string::npos) << err;
}

} // namespace

// ---- Names -----------------------------------------------------------------------------

// Names a user's files may have: each loads from the command line and plays its
// own bytes; the heading and Save's field take it without overflowing (the
// sanitizer build would see a write past a field).
TEST(OddNames, LoadFromTheCommandLineAndOpenInSave) {
    auto dir = scratchDir("odd-names");
    const std::string longest(255, 'n'); // the longest name a folder entry may have
    std::string deep;
    for (int i = 0; i < 15; ++i) deep += std::string(250, char('a' + i)) + "/"; // a path of about 3,800 bytes
    fs::create_directories(dir / deep);
    const std::string names[] = {"with space.raw", "h\xc3\xa1ng.raw", "bad\xff\xfe.raw", longest, deep + "x.raw"};
    for (const std::string& name : names) {
        const std::string sound = bytesOf(300, int(name.size()));
        writeFileBytes(dir / name, sound);
        HeadlessRun run = runHeadless(dir, "Space 9 snap:shown 1 2 Enter 0\n", {"--port-log", "ports.txt", name});
        EXPECT_EQ(run.status, 3) << name.size() << "-byte name: " << run.err;
        EXPECT_TRUE(run.snap("shown").valid()) << name.size() << "-byte name";
        std::string played;
        std::istringstream log(readFileText(dir / "ports.txt"));
        for (std::string time, port, value; log >> time >> port >> value;)
            played += char(std::stoi(value, nullptr, 16));
        EXPECT_TRUE(played == sound + "\xff") << name.size() << "-byte name: played " << played.size() << " bytes";
    }
}
