// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the zummarix-headless runner as a user would, in a scratch directory of
// its own, and reads back what it left: exit status, standard output, PGM
// snapshots, port log, settings file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program/dos/graphics.h"

struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // 0 or 1
    bool valid() const { return width > 0; }
    int at(int x, int y) const {
        return (x < 0 || y < 0 || x >= width || y >= height) ? -1 : pixels[size_t(y) * width + x];
    }
};

// Runs `body` in a child process and gives its exit status (-1 when it did not
// exit). With `asOrdinaryUser`, a child of root first becomes nobody (65534),
// in no group but its own: root may write anything, so permission checks need
// an ordinary user.
template <typename Body> int statusOfChild(bool asOrdinaryUser, Body body) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (asOrdinaryUser && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The in-process framebuffer as it is now.
inline Screen captureScreen() {
    Screen s;
    s.width = screenWidth();
    s.height = screenHeight();
    s.pixels.assign(framebuffer(), framebuffer() + size_t(s.width) * s.height);
    return s;
}

inline std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Reads a binary PGM written by the runner (0 black, 255 white).
inline Screen readPgm(const std::filesystem::path& path) {
    Screen s;
    std::string data = readFileText(path);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> s.width >> s.height >> maxval;
    if (magic != "P5" || !in) return Screen{};
    in.get();
    size_t offset = size_t(in.tellg());
    size_t count = size_t(s.width) * s.height;
    if (data.size() < offset + count) return Screen{};
    s.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) s.pixels[i] = uint8_t(data[offset + i]) ? 1 : 0;
    return s;
}

struct HeadlessRun {
    std::filesystem::path dir; // the run's current directory, kept for inspection
    int status = -1;
    std::string out; // standard output
    std::string err; // standard error
    Screen snap(const std::string& name) const { return readPgm(dir / (name + ".pgm")); }
    std::string file(const std::string& name) const { return readFileText(dir / name); }
};

// Removes a scratch tree whole, the folders a test locked included.
inline void removeScratch(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(dir, ignored))) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::directory_iterator(dir, ignored)) removeScratch(entry.path());
    }
    fs::remove(dir, ignored);
}

// The test program's scratch: a folder of its own in the temporary folder,
// made by mkdtemp, so no earlier run's folder (another user's, a reused pid)
// is ever taken for it. Removed at exit when every test of the run passed;
// kept for inspection otherwise. Open to all: tests whose child becomes
// nobody work inside it. The programs the tests start keep their state there too: its
// own state, runtime and temporary folders, so that no rescue copy another
// run left in the user's folders (the machine's other test runs, as the
// same user) is announced to these tests, and none of theirs stays behind.
inline const std::filesystem::path& scratchRoot() {
    // Never destroyed: the exit handler below may run after static destructors.
    static const std::filesystem::path& root = *new std::filesystem::path([] {
        std::string made = (std::filesystem::temp_directory_path() / "zummarix-test-XXXXXX").string();
        if (!mkdtemp(made.data()) || chmod(made.c_str(), 0755) != 0) {
            std::perror("mkdtemp for the tests' scratch");
            std::abort();
        }
        const std::string state = made + "/state", run = made + "/run", tmp = made + "/tmp";
        if (mkdir(state.c_str(), 0700) != 0 || mkdir(run.c_str(), 0700) != 0 || mkdir(tmp.c_str(), 0700) != 0 ||
            chmod(tmp.c_str(), 01777) != 0) {
            std::perror("the tests' state, runtime and temporary folders");
            std::abort();
        }
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        // At exit rather than at the run's end: a run that only lists the
        // tests makes it too. Forked children leave it to their parent.
        static const pid_t maker = getpid();
        testing::UnitTest::GetInstance();
        std::atexit([] {
            if (getpid() == maker && testing::UnitTest::GetInstance()->Passed()) removeScratch(scratchRoot());
        });
        return made;
    }());
    return root;
}

// Made before any test starts a program.
inline const bool scratchMadeAtStart = (scratchRoot(), true);

// A scratch directory of that name, made empty, in the program's scratch.
inline std::filesystem::path scratchDir(const std::string& name) {
    auto dir = scratchRoot() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The samples of the runner's --wav (16-bit mono, the data chunk at byte 36).
inline std::vector<int16_t> wavSamples(const std::string& b) {
    std::vector<int16_t> s;
    if (b.size() < 44 || b.compare(36, 4, "data") != 0) return s;
    for (size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(int16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
    return s;
}

// Runs the runner in `dir` with the key script and extra options/arguments
// (each one word, quoted for the shell here). Snapshots land in `dir`.
inline HeadlessRun runHeadless(const std::filesystem::path& dir, const std::string& keys,
                               const std::vector<std::string>& args = {}) {
    HeadlessRun run;
    run.dir = dir;
    writeFileBytes(dir / "keys.txt", keys);
    // Hungarian, as every run of these tests expects, whatever the caller's machine says.
    std::string command = "unset ZUMMARIX_LANGUAGE; cd " + shellQuote(dir.string()) + " && " + shellQuote(ZX_HEADLESS) +
                          " --keys keys.txt --snap-dir .";
    for (const auto& a : args) command += " " + shellQuote(a);
    command += " > stdout.bin 2> stderr.txt";
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFileText(dir / "stdout.bin");
    run.err = readFileText(dir / "stderr.txt");
    return run;
}
