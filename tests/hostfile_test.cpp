#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dostext.h"
#include "platform/hostfile.h"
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
    {"\xe2\x82\xac.raw", "?.raw"},          // a character the code page lacks
    {"\xf0\x9f\x8e\xb5x", "?x"},            // four bytes, one character
    {"ab\xa0.raw", "ab\xa0.raw"},           // not UTF-8: kept as it is
    {"ab\xc3", "ab\xc3"},                   // cut short: kept as it is
    {"\xc0\xaf", "\xc0\xaf"},               // overlong: kept as it is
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

// The way each file is put in place, seen through the faults: the n-th write
// is the n-th file written, and a full disk is a full disk.
TEST(HostFile, InjectedFaultsHitTheWritesTheyName) {
    struct {
        const char* what;
        bool twoLinks;         // the file must be written in place
        HostWriteFaults faults;
        bool ok;
        std::string after;
    } cases[] = {
        {"renamed: no fault", false, {}, true, "new content!"},
        {"renamed: the write fails", false, {1, -1, 0}, false, "old"},
        {"renamed: the sync fails", false, {0, -1, 1}, false, "old"},
        {"renamed: a full disk", false, {0, 0, 0}, false, "old"},
        {"in place: the write fails", true, {1, -1, 0}, false, "old"},
        {"in place: the write after it fails", true, {2, -1, 0}, true, "new content!"},
        {"in place: the sync fails", true, {0, -1, 1}, false, "old"},
        {"in place: a disk with room for the old bytes and 4 more", true, {0, 4, 0}, false, "old"},
        {"in place: a disk with room enough", true, {0, 9, 0}, true, "new content!"},
    };
    for (const auto& c : cases) {
        fs::path dir = scratchDir("hostfile-faults");
        writeFileBytes(dir / "a.raw", "old");
        if (c.twoLinks) fs::create_hard_link(dir / "a.raw", dir / "b.raw");
        HostFile* f = createForWriting((dir / "a.raw").c_str());
        ASSERT_NE(f, nullptr) << c.what;
        for (char ch : std::string("new content!")) writeByte(f, uint8_t(ch));
        setHostWriteFaults(c.faults);
        EXPECT_EQ(closeFile(f), c.ok) << c.what;
        setHostWriteFaults({});
        EXPECT_EQ(readFileText(dir / "a.raw"), c.after) << c.what;
        EXPECT_EQ(entriesIn(dir), c.twoLinks ? 2u : 1u) << c.what;
    }
}
