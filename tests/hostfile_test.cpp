#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hostfile.h"
#include "tests/headless_run.h"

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
