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
#include <vector>
#include <grp.h>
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

// A scratch directory, made empty, under the build tree.
inline std::filesystem::path scratchDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("zummarix-test-" + std::to_string(getpid())) / name;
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
