// SPDX-License-Identifier: GPL-2.0-or-later
// The real window, end to end: build/zummarix runs on a virtual X display
// (Xvfb), keys are typed into it with xdotool, its window is captured with
// xwd, and every captured picture, mapped back to the program's screen, must
// equal pixel for pixel what the headless runner shows for the same keys.
// Its sound goes to SDL's disk audio driver and must carry the played sound
// at its pitch and length; closing the window must end the program at once.
//
// tools/install-deps.sh installs Xvfb, xdotool and xwd. The tests skip, and
// say so, only where the display server cannot start.
#include <gtest/gtest.h>
#include "runner_test_support.h"
#include "audio_test_support.h"
#include "host/backends/sdl/geometry.h"

#ifdef ZX_WINDOW

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// ---- Processes ---------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int status = -1; // exit status once it ended; -2 when a signal ended it

    bool running() {
        if (pid < 0) return false;
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == 0) return true;
        status = (r == pid && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -2;
        pid = -1;
        return false;
    }
    // True when it ended within `limit`.
    bool waitFor(Clock::duration limit) {
        auto end = Clock::now() + limit;
        while (running()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void stop() {
        if (!running()) return;
        kill(pid, SIGTERM);
        if (!waitFor(3s)) {
            kill(pid, SIGKILL);
            waitFor(3s);
        }
    }
};

// Starts `argv` in `dir` with `env` added, its output into the given files.
Child spawn(const std::vector<std::string>& argv, const fs::path& dir,
            const std::vector<std::pair<std::string, std::string>>& env, const fs::path& out, const fs::path& err,
            int keepFd = -1) {
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd) close(fd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return c;
}

struct Output {
    int status = -1;
    std::string text;
};

Output shell(const std::string& command) {
    Output r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) r.text.append(chunk, n);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

bool onPath(const std::string& tool) { return shell("command -v " + tool).status == 0; }

// ---- The display -------------------------------------------------------------

// A virtual X display of its own for each test, on the first free number.
struct VirtualDisplay {
    Child server;
    std::string name; // ":N"
    std::string why;  // why it did not start

    bool start(const fs::path& dir) {
        if (!onPath("Xvfb")) {
            why = "Xvfb is not installed (tools/install-deps.sh installs it)";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) return false;
        server = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1200x24", "-nolisten",
                        "tcp", "-noreset"},
                       dir, {}, dir / "xvfb.out", dir / "xvfb.err", fds[1]);
        close(fds[1]);
        std::string number;
        auto end = Clock::now() + 15s;
        pollfd p{fds[0], POLLIN, 0};
        while (Clock::now() < end && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 100) > 0) {
                char c[16];
                ssize_t n = read(fds[0], c, sizeof c);
                if (n <= 0) break;
                number.append(c, size_t(n));
            }
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why = "Xvfb did not start: " + readFileText(dir / "xvfb.err");
            server.stop();
            return false;
        }
        name = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    std::string run(const std::string& command, int* status = nullptr) {
        Output o = shell("DISPLAY=" + name + " " + command);
        if (status) *status = o.status;
        return o.text;
    }
    ~VirtualDisplay() { server.stop(); }
};

// ---- Keys ----------------------------------------------------------------------

// A key script's tokens (host/backends/headless/keyscript.h), quoted texts whole.
std::vector<std::string> scriptTokens(const std::string& script) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < script.size()) {
        if (std::isspace(static_cast<unsigned char>(script[i]))) {
            ++i;
            continue;
        }
        size_t end = script[i] == '"' ? script.find('"', i + 1) + 1 : script.find_first_of(" \t\n", i);
        if (end == std::string::npos || end == 0) end = script.size();
        tokens.push_back(script.substr(i, end - i));
        i = end;
    }
    return tokens;
}

std::string keysymOfCharacter(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, c);
    switch (c) {
    case '.': return "period";
    case '_': return "underscore";
    case '-': return "minus";
    case '/': return "slash";
    case ' ': return "space";
    default: return "";
    }
}

// The X keysyms that type a key script's token; empty for one it has no keys for.
std::vector<std::string> keysymsOf(const std::string& token) {
    static const std::pair<const char*, const char*> named[] = {
        {"Left", "Left"},
        {"Right", "Right"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Home", "Home"},
        {"End", "End"},
        {"Enter", "Return"},
        {"Esc", "Escape"},
        {"Tab", "Tab"},
        {"Space", "space"},
        {"Backspace", "BackSpace"},
        {"Ctrl+Left", "ctrl+Left"},
        {"Ctrl+Right", "ctrl+Right"},
        {"Ctrl+Enter", "ctrl+Return"},
        {"Ctrl+R", "ctrl+r"},
    };
    for (const auto& [name, keysym] : named)
        if (token == name) return {keysym};
    std::vector<std::string> keys;
    std::string chars = token;
    if (token.size() >= 2 && token.front() == '"') chars = token.substr(1, token.size() - 2);
    else if (token.size() != 1) return {};
    for (char c : chars) {
        std::string k = keysymOfCharacter(c);
        if (k.empty()) return {};
        keys.push_back(k);
    }
    return keys;
}

// ---- Pictures ------------------------------------------------------------------

uint32_t bigEndian32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint32_t(uint8_t(d[at + 3]));
}

// An xwd capture as colours: 0 black, 1 white, 2 anything else. Reads the
// ZPixmap form at 32 bits a pixel that xwd writes for a 24-bit display.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint8_t> colours;
    std::vector<float> grey; // 0 black to 1 white: what a filtered picture shows between the two
};

Capture readXwd(const fs::path& path) {
    Capture c;
    std::string d = readFileText(path);
    if (d.size() < 100) return c;
    uint32_t headerSize = bigEndian32(d, 0), format = bigEndian32(d, 8), width = bigEndian32(d, 16),
             height = bigEndian32(d, 20), byteOrder = bigEndian32(d, 28), bitsPerPixel = bigEndian32(d, 44),
             bytesPerLine = bigEndian32(d, 48), visualClass = bigEndian32(d, 52), redMask = bigEndian32(d, 56),
             greenMask = bigEndian32(d, 60), blueMask = bigEndian32(d, 64), colourCount = bigEndian32(d, 76);
    if (format != 2 || bitsPerPixel != 32) return c;
    size_t colourMap = headerSize, pixelStart = headerSize + size_t(colourCount) * 12;
    if (d.size() < pixelStart + size_t(bytesPerLine) * height) return c;
    // A DirectColor visual looks each component up in the colour map.
    auto component = [&](uint32_t pixel, uint32_t mask, int which) -> unsigned {
        int shift = __builtin_ctz(mask);
        uint32_t index = (pixel & mask) >> shift;
        if (visualClass == 5 && index < colourCount) {
            size_t entry = colourMap + size_t(index) * 12;
            return unsigned(uint8_t(d[entry + 4 + 2 * which])) << 8 | uint8_t(d[entry + 5 + 2 * which]);
        }
        uint32_t max = mask >> shift;
        return unsigned(index * 0xFFFFu / max);
    };
    c.width = int(width);
    c.height = int(height);
    c.colours.resize(size_t(width) * height);
    c.grey.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            size_t at = pixelStart + size_t(y) * bytesPerLine + size_t(x) * 4;
            uint32_t p = byteOrder == 0 ? uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
                                              uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24
                                        : bigEndian32(d, at);
            unsigned r = component(p, redMask, 0), g = component(p, greenMask, 1), b = component(p, blueMask, 2);
            uint8_t colour = 2;
            if (r >= 0xC000 && g >= 0xC000 && b >= 0xC000) colour = 1;
            else if (r <= 0x3FFF && g <= 0x3FFF && b <= 0x3FFF) colour = 0;
            c.colours[size_t(y) * width + x] = colour;
            c.grey[size_t(y) * width + x] = float(r + g + b) / (3.0f * 0xFFFF);
        }
    return c;
}

// The capture as the program's screen of `width` x `height`: every screen
// pixel must be a whole block of one colour. A mixed block gives 2.
Screen mapToScreen(const Capture& c, int width, int height) {
    Screen s;
    if (c.width == 0 || width == 0 || c.width % width != 0 || c.height % height != 0) return s;
    int sx = c.width / width, sy = c.height / height;
    s.width = width;
    s.height = height;
    s.pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t first = c.colours[size_t(y * sy) * c.width + size_t(x * sx)];
            uint8_t colour = first;
            for (int dy = 0; dy < sy && colour == first; ++dy)
                for (int dx = 0; dx < sx; ++dx)
                    if (c.colours[size_t(y * sy + dy) * c.width + size_t(x * sx + dx)] != first) colour = 2;
            s.pixels[size_t(y) * width + x] = colour;
        }
    return s;
}

// The capture of a window of any size as the program's screen: each screen
// pixel read at its centre in the picture the window fits in (black bars
// around it), where a sharp enlargement leaves it its own colour.
Screen mapScaled(const Capture& c, int width, int height) {
    Screen s;
    PictureRect r = fitPicture({c.width, c.height}, basePictureSize(width, height));
    if (r.width == 0) return s;
    s.width = width;
    s.height = height;
    s.pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int cx = r.x + int((x + 0.5) * r.width / width), cy = r.y + int((y + 0.5) * r.height / height);
            s.pixels[size_t(y) * width + x] = c.colours[size_t(cy) * c.width + size_t(cx)];
        }
    return s;
}

// "" when equal, else how they differ.
std::string difference(const Screen& shown, const Screen& expected) {
    if (!shown.valid())
        return "the capture does not map onto a " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height) + " screen";
    if (shown.width != expected.width || shown.height != expected.height) return "size differs";
    size_t count = 0, first = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i)
        if (shown.pixels[i] != expected.pixels[i] && count++ == 0) first = i;
    if (count == 0) return "";
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % expected.width) + "," +
           std::to_string(first / expected.width) + ")";
}

// ---- The program in its window ---------------------------------------------------

struct WindowRun {
    VirtualDisplay display;
    Child program;
    fs::path dir;       // the program's current directory
    fs::path logs;      // its output, the captures, the display's files
    std::string window; // X window id

    // False (with `why`) when the display cannot start: the caller skips.
    bool startDisplay(const std::string& name, std::string& why) {
        logs = scratchDir(name + "-logs");
        dir = scratchDir(name);
        if (!display.start(logs)) {
            why = display.why;
            return false;
        }
        return true;
    }

    // Starts the program on `sounds` (already in `dir`) and waits for its window.
    ::testing::AssertionResult start(const std::vector<std::string>& sounds,
                                     const std::vector<std::pair<std::string, std::string>>& extraEnv = {},
                                     const char* exe = ZX_WINDOW) {
        std::vector<std::pair<std::string, std::string>> env;
        env.push_back({"DISPLAY", display.name});
        env.push_back({"SDL_AUDIODRIVER", "disk"});
        env.push_back({"SDL_DISKAUDIOFILE", (logs / "audio.raw").string()});
        env.insert(env.end(), extraEnv.begin(), extraEnv.end()); // set last: they win
        // Under the sanitizers: the display and sound libraries (D-Bus, the
        // GL driver they unload) keep some memory to the end on purpose. The
        // program's own code is searched for leaks by the headless tests,
        // which run the same code.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"});
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), sounds.begin(), sounds.end());
        program = spawn(argv, dir, env, logs / "stdout.txt", logs / "stderr.txt");
        auto end = Clock::now() + 20s;
        while (Clock::now() < end) {
            std::string found = display.run("xdotool search --onlyvisible --name '^ZUMMARIX$'");
            if (!found.empty() && std::isdigit(static_cast<unsigned char>(found[0]))) {
                window = found.substr(0, found.find('\n'));
                display.run("xdotool windowfocus " + window);
                return ::testing::AssertionSuccess();
            }
            if (!program.running())
                return ::testing::AssertionFailure()
                       << "the program ended (" << program.status
                       << ") before its window showed: " << readFileText(logs / "stderr.txt");
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionFailure() << "no window within 20 s";
    }

    ::testing::AssertionResult type(const std::string& script) {
        std::string command = "xdotool key --delay 20";
        bool any = false;
        for (const std::string& token : scriptTokens(script)) {
            std::vector<std::string> keys = keysymsOf(token);
            if (keys.empty()) return ::testing::AssertionFailure() << "no X keys for the token " << token;
            for (const std::string& k : keys) command += " " + k;
            any = true;
        }
        if (!any) return ::testing::AssertionSuccess();
        int status = 0;
        std::string out = display.run(command, &status);
        if (status != 0) return ::testing::AssertionFailure() << command << ": " << out;
        return ::testing::AssertionSuccess();
    }

    Screen capture(int width, int height) { return mapToScreen(captureWhole(), width, height); }

    Capture captureWhole() {
        fs::path file = logs / "capture.xwd";
        int status = 0;
        captureProblem = display.run("xwd -silent -id " + window + " -out " + shellQuote(file.string()), &status);
        Capture c = readXwd(file);
        if (status != 0 || c.width == 0) {
            captureProblem = "xwd: " + captureProblem;
            // A window that went away under us: look for the program's again.
            std::string found = display.run("xdotool search --onlyvisible --name '^ZUMMARIX$'");
            if (!found.empty() && std::isdigit(static_cast<unsigned char>(found[0])))
                window = found.substr(0, found.find('\n'));
        } else captureProblem = "captured " + std::to_string(c.width) + "x" + std::to_string(c.height);
        return c;
    }
    std::string captureProblem; // what the last capture was

    // Waits until `look` finds nothing wrong ("") and says what it found
    // last when it gives up; the window may still be busy drawing (the title
    // animates, an edit view closes in, a resize is under way).
    template <class Look>::testing::AssertionResult eventually(Look look, Clock::duration limit) {
        auto end = Clock::now() + limit;
        std::string why;
        for (;;) {
            why = look();
            if (why.empty()) return ::testing::AssertionSuccess();
            if (Clock::now() > end) break;
            if (!program.running()) {
                why += "; the program ended (" + std::to_string(program.status) + ")";
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return ::testing::AssertionFailure() << why;
    }

    // Waits until the window shows `expected`, a whole multiple of it.
    ::testing::AssertionResult shows(const Screen& expected, Clock::duration limit = 30s) {
        return eventually(
            [&] {
                std::string why = difference(capture(expected.width, expected.height), expected);
                return why.empty() ? why : why + " (" + captureProblem + ")";
            },
            limit);
    }

    // Waits until the window is `windowWidth` x `windowHeight` and shows
    // `expected` in the picture it fits into that size.
    ::testing::AssertionResult showsAtSize(const Screen& expected, int windowWidth, int windowHeight,
                                           Clock::duration limit = 30s) {
        return eventually(
            [&] {
                Capture c = captureWhole();
                if (c.width != windowWidth || c.height != windowHeight)
                    return "the window is " + std::to_string(c.width) + "x" + std::to_string(c.height);
                return difference(mapScaled(c, expected.width, expected.height), expected);
            },
            limit);
    }

    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ~WindowRun() { program.stop(); }
};

void copySamples(const fs::path& dir, const std::vector<std::string>& sounds) {
    for (const std::string& s : sounds)
        fs::copy_file(fs::path(ZX_SOURCE_DIR) / "samples" / s, dir / s, fs::copy_options::overwrite_existing);
}

std::vector<std::string> withArgs(std::vector<std::string> runnerArgs, const std::vector<std::string>& sounds) {
    runnerArgs.push_back("--");
    runnerArgs.insert(runnerArgs.end(), sounds.begin(), sounds.end());
    return runnerArgs;
}

#define SKIP_WITHOUT_DISPLAY(run, name)                            \
    do {                                                           \
        std::string why_;                                          \
        if (!(run).startDisplay(name, why_)) GTEST_SKIP() << why_; \
    } while (0)

// ---- The window shows what the runner shows ----------------------------------------

struct Step {
    const char* keys; // key script tokens typed before the picture is compared
    const char* what;
};

struct WindowCase {
    const char* name;
    std::vector<std::string> sounds; // from samples/, on the command line
    std::vector<Step> steps;
    bool hercules = false; // ZUMMARIX_SCREEN=hercules, compared with --adapter 7
    bool english = false;  // ZUMMARIX_LANGUAGE=en, compared with --language en
};

const WindowCase windowCases[] = {
    {"title", {"hello.raw"}, {{"", "the title after its animation"}}},
    {"main_screen",
     {"hello.raw", "chord.raw"},
     {{"Space", "the main screen with two sounds"},
      {"Tab Tab", "slot 3 current"},
      {"Tab Right Right Right Left", "slot 1 again, the slider moved"},
      {"Enter", "fast drawing on"},
      {"Home End Enter", "fast drawing off, keys outside the set ignored"}}},
    {"file_menu",
     {"hello.raw"},
     {{"Space 1", "the File menu"},
      {"2", "the save field"},
      {"\"ab.raw\" Backspace", "text typed into the field"},
      {"Esc", "the field left"},
      {"Esc Tab 1 1", "the load field for slot 2"},
      {"\"drum.raw\" Enter", "slot 2's panel after loading"}}},
    {"typed_during_playback",
     {"hello.raw", "chord.raw"},
     {{"Space", "the main screen"}, {"9 Tab Tab Right Right", "keys typed while the sound plays, taken after it"}}},
    {"hercules",
     {"hello.raw", "chord.raw"},
     {{"", "the title on the Hercules screen"}, {"Space", "the main screen in its upper left"}, {"1", "the File menu"}},
     true},
    {"english",
     {"hello.raw", "chord.raw"},
     {{"", "the title in English"},
      {"Space", "the main screen in English"},
      {"0 i", "the quit question, which i does not answer"},
      {"n 3 y", "slot 3's panel after Mix, answered y"},
      {"1", "the File menu in English"}},
     false,
     true},

    // ---- The editing commands ------------------------------------------------------
    {"volume_view",
     {"hello.raw"},
     {{"Space 2", "the Volume view"},
      {"Up Up Up", "the level markers moved apart"},
      {"Enter", "the louder sound"},
      {"Esc", "slot 1's panel after Volume"}}},
    {"cut_view",
     {"hello.raw"},
     {{"Space 4", "the Cut view"},
      {"Left Left Left Ctrl+Right", "the cursors moved"},
      {"Enter", "the sound after the cut"},
      {"Esc", "slot 1's panel after Cut"}}},
    {"fade_view",
     {"hello.raw"},
     {{"Space 7", "the Fade view"},
      {"Left Left Left Left", "the cursor moved"},
      {"Enter", "faded out from the cursor"},
      {"Esc", "slot 1's panel after Fade"}}},
    {"echo_view",
     {"hello.raw"},
     {{"Space 8", "the Echo view"},
      {"Down Down Right Right Right", "the level markers and the cursor moved"},
      {"Enter", "the sound with its echo"},
      {"Esc", "slot 1's panel after Echo"}}},
    {"mix_prompt", {"hello.raw", "chord.raw"}, {{"Space 3", "the Mix prompt"}, {"i", "slot 3's panel after Mix"}}},
    {"reverse_panel", {"hello.raw"}, {{"Space 5", "the Reverse prompt"}, {"i", "slot 1's panel after Reverse"}}},
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class RealWindowShows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RealWindowShows, WhatTheHeadlessRunnerShows) {
    const WindowCase& c = GetParam();
    // What the runner shows after each step.
    fs::path headlessDir = scratchDir(std::string(c.name) + "-headless");
    copySamples(headlessDir, c.sounds);
    std::string script;
    for (size_t i = 0; i < c.steps.size(); ++i)
        script += std::string(c.steps[i].keys) + " snap:step" + std::to_string(i) + "\n";
    HeadlessRun expected = runHeadless(headlessDir, script,
                                       withArgs(c.hercules  ? std::vector<std::string>{"--adapter", "7"}
                                                : c.english ? std::vector<std::string>{"--language", "en"}
                                                            : std::vector<std::string>{},
                                                c.sounds));
    ASSERT_EQ(expected.status, 3) << expected.err;

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, c.name);
    copySamples(run.dir, c.sounds);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.hercules) env.push_back({"ZUMMARIX_SCREEN", "hercules"});
    if (c.english) env.push_back({"ZUMMARIX_LANGUAGE", "en"});
    ASSERT_TRUE(run.start(c.sounds, env));
    for (size_t i = 0; i < c.steps.size(); ++i) {
        Screen want = expected.snap("step" + std::to_string(i));
        ASSERT_TRUE(want.valid()) << "no headless snapshot for " << c.steps[i].what;
        ASSERT_EQ(want.width, c.hercules ? 720 : 640);
        ASSERT_TRUE(run.type(c.steps[i].keys)) << c.steps[i].what;
        ASSERT_TRUE(run.shows(want)) << c.steps[i].what << " (keys: " << c.steps[i].keys << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowShows, ::testing::ValuesIn(windowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The sound through SDL's disk audio driver ---------------------------------------

TEST(RealWindowSound, PlaysTheSoundAtItsPitchAndLength) {
    // A square wave, 20 bytes low and 20 high: its pitch is the byte rate / 40.
    const int period = 40, bytes = 11'000;
    std::string sound;
    for (int i = 0; i < bytes; ++i) sound += char((i % period) < period / 2 ? 0x40 : 0xC0);

    fs::path headlessDir = scratchDir("sound-headless");
    writeFileBytes(headlessDir / "square.raw", sound);
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space 9 0 i",
                                       {"--port-log", "ports.txt", "--", "square.raw"});
    ASSERT_EQ(expected.status, 0) << expected.err;
    std::istringstream log(expected.file("ports.txt"));
    std::vector<double> times;
    unsigned long long us;
    std::string port, value;
    while (log >> us >> port >> value)
        if (port == "378") times.push_back(double(us) / 1e6);
    ASSERT_EQ(times.size(), size_t(bytes) + 1); // the loaded sound ends in one byte 255
    double byteSeconds = (times.back() - times.front()) / double(times.size() - 1);
    double wantLength = byteSeconds * double(times.size());
    double wantPitch = 1.0 / (period * byteSeconds);

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "sound");
    writeFileBytes(run.dir / "square.raw", sound);
    ASSERT_TRUE(run.start({"square.raw"}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space 9 0 i"));
    ASSERT_TRUE(run.program.waitFor(30s)) << "the program did not end after 0 i";
    EXPECT_EQ(run.program.status, 0);
    EXPECT_EQ(readFileText(run.dir / "zummarix.cfg"), "64,378,") << "left through the menu: settings written";

    // 16-bit mono at the DAC's rate, as the program asked of SDL.
    std::string raw = readFileText(run.logs / "audio.raw");
    std::vector<double> samples(raw.size() / 2);
    double peak = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t s;
        std::memcpy(&s, raw.data() + 2 * i, 2);
        samples[i] = s;
        peak = std::max(peak, std::abs(samples[i]));
    }
    ASSERT_GT(peak, 1000) << "the disk audio holds no sound (" << raw.size() << " bytes)";
    // Crossings of the wave, with hysteresis so that ripple is no crossing.
    std::vector<size_t> crossings;
    bool high = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!high && samples[i] > 0.3 * peak) high = true, crossings.push_back(i);
        else if (high && samples[i] < -0.3 * peak) high = false, crossings.push_back(i);
    }
    ASSERT_GT(crossings.size(), 100u);
    const double rate = 48'000;
    double halfPeriods = double(crossings.size() - 1);
    double span = double(crossings.back() - crossings.front()) / rate;
    double pitch = halfPeriods / (2 * span);
    double length = span + period * byteSeconds; // the first and last half periods
    std::printf("disk audio: %.2f Hz over %.3f s; the runner's port writes: %.2f Hz over %.3f s\n", pitch, length,
                wantPitch, wantLength);
    EXPECT_NEAR(pitch, wantPitch, wantPitch * 0.01) << "Hz";
    EXPECT_NEAR(length, wantLength, wantLength * 0.02 + period * byteSeconds) << "seconds";
}

// Ctrl+R through SDL's disk driver, whose capture device reads
// SDL_DISKAUDIOFILEIN: raw samples in the format the window asks for (32-bit
// float, mono) at the rate it opens at (48 kHz: the disk driver names no rate
// of its own). At tuning 0 the slot's limit stops it, and the slot holds
// the converter's import of the same samples, byte for byte.
TEST(RealWindowRecording, HoldsTheConvertersImportOfTheCaptureDevicesSound) {
    const int rate = 48'000;
    std::vector<float> sound(static_cast<size_t>(rate)); // a second: more than the limit's 0.17 s and the margin
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = float(0.4 * std::sin(2 * testPi * 440.0 * double(i) / rate) +
                         0.3 * std::sin(2 * testPi * (97.0 + double(i) / 200.0) * double(i) / rate));

    fs::path headlessDir = scratchDir("record-headless");
    ASSERT_TRUE(writeAudioFile((headlessDir / "in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, sound));
    writeFileBytes(headlessDir / "zummarix.cfg", "0,378,");
    // The screen as the recording left it: the runner's final snapshot.
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space Ctrl+R wait:1000", {"--record", "in.wav"});
    ASSERT_EQ(expected.status, 3) << expected.err;
    const std::string convert = "cd " + shellQuote(headlessDir.string()) + " && " + shellQuote(ZX_CONVERT) +
                                " import in.wav imported.raw --tuning 0";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const std::string recorded = readFileText(headlessDir / "imported.raw");
    ASSERT_EQ(recorded.size(), 65'535u);

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "record");
    std::string raw(sound.size() * sizeof(float), '\0');
    std::memcpy(raw.data(), sound.data(), raw.size());
    writeFileBytes(run.logs / "capture-in.raw", raw);
    writeFileBytes(run.dir / "zummarix.cfg", "0,378,");
    ASSERT_TRUE(run.start({}, {{"SDL_DISKAUDIOFILEIN", (run.logs / "capture-in.raw").string()}}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space Ctrl+R"));
    ASSERT_TRUE(run.shows(expected.snap("final"))) << "the slot drawn from the recording, the status line gone";
    ASSERT_TRUE(run.type("1 2 Enter 0 0 i"));
    ASSERT_TRUE(run.program.waitFor(30s)) << "the program did not end after 0 i";
    EXPECT_EQ(run.program.status, 0);
    EXPECT_TRUE(readFileText(run.dir / "felvetel.raw") == recorded) << "not the converter's import";
    // The disk driver says on stderr that it is one; nothing of ours.
    EXPECT_EQ(readFileText(run.logs / "stderr.txt").find("zummarix:"), std::string::npos);
}

// Where no capture device opens: one line of ours on stderr, the message
// until a key, and the slot as it was.
TEST(RealWindowRecording, WithoutACaptureDeviceSaysSoInOneLine) {
    fs::path headlessDir = scratchDir("record-none-headless");
    copySamples(headlessDir, {"hello.raw"});
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space Ctrl+R snap:message x snap:after",
                                       {"--", "hello.raw"});
    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "record-none");
    copySamples(run.dir, {"hello.raw"});
    ASSERT_TRUE(run.start({"hello.raw"}, {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "zummarix_no_such_device"}}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space Ctrl+R"));
    ASSERT_TRUE(run.shows(expected.snap("message")));
    ASSERT_TRUE(run.type("x"));
    ASSERT_TRUE(run.shows(expected.snap("after")));
    const std::string err = readFileText(run.logs / "stderr.txt");
    EXPECT_TRUE(err.starts_with("zummarix: no capture device to record from (")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A main thread that stops for a while in the middle of a sound (a loaded
// machine) must leave no gap in it: the sound's writes are all known before
// it is heard, and the audio device's own thread renders them.
struct StallCase {
    const char* name;
    const char* tuning; // the settings file's first field
    const char* stall;  // ZUMMARIX_TEST_STALL
};

const StallCase stallCases[] = {
    {"while_it_plays", "64", "ms:600:300"},
    {"early_in_the_sound", "64", "writes:1500:250"},
    {"while_the_loop_runs_on", "64", "writes:12000:300"}, // the sound already started
    {"at_tuning_0", "0", "ms:60:200"},
    {"at_tuning_256", "256", "ms:700:300"},
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class RealWindowStalled : public ::testing::TestWithParam<StallCase> {};

TEST_P(RealWindowStalled, LeavesNoGapInTheSound) {
    const StallCase& c = GetParam();
    // About 1.5 s of a square wave at each tuning, 20 bytes low and 20 high.
    const int bytes = std::string(c.tuning) == "0" ? 65'000 : std::string(c.tuning) == "256" ? 4'200 : 16'000;
    std::string sound;
    for (int i = 0; i < bytes; ++i) sound += char((i % 40) < 20 ? 0x40 : 0xC0);
    const std::string settings = std::string(c.tuning) + ",378,";

    fs::path headlessDir = scratchDir(std::string("stall-") + c.name + "-headless");
    writeFileBytes(headlessDir / "square.raw", sound);
    writeFileBytes(headlessDir / "zummarix.cfg", settings);
    HeadlessRun title = runHeadless(headlessDir, "snap:title Space 9 0 i", {"--wav", "out.wav", "--", "square.raw"});
    ASSERT_EQ(title.status, 0) << title.err;
    std::vector<int16_t> wav = wavSamples(title.file("out.wav"));

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, std::string("stall-") + c.name);
    writeFileBytes(run.dir / "square.raw", sound);
    writeFileBytes(run.dir / "zummarix.cfg", settings);
    ASSERT_TRUE(run.start({"square.raw"}, {{"ZUMMARIX_TEST_STALL", c.stall}}, ZX_WINDOW_HOOKED));
    ASSERT_TRUE(run.shows(title.snap("title")));
    ASSERT_TRUE(run.type("Space 9 0 i"));
    ASSERT_TRUE(run.program.waitFor(30s)) << "the program did not end after 0 i";
    EXPECT_EQ(run.program.status, 0);

    std::string raw = readFileText(run.logs / "audio.raw");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(int(samples[i])) > 1000) first = std::min(first, i), last = i;
    ASSERT_LT(first, last) << "the disk audio holds no sound (" << raw.size() << " bytes)";
    // The wave's crossings give a zero sample now and then, never a run of them.
    size_t longest = 0, at = 0;
    for (size_t i = first, run0 = 0; i <= last; ++i) {
        run0 = samples[i] == 0 ? run0 + 1 : 0;
        if (run0 > longest) longest = run0, at = i + 1 - run0;
    }
    std::printf("the sound: %.3f s; its longest run of zeros %zu samples\n", double(last - first) / 48'000, longest);
    EXPECT_LT(longest, 4u) << "a gap of " << double(longest) / 48.0 << " ms, " << double(at - first) / 48'000
                           << " s into the sound";
    EXPECT_NE(readFileText(run.logs / "stderr.txt").find("test stall of"), std::string::npos) << "no stall came";

    // The sound of the runner's --wav, from its first sample to its last.
    auto soundOf = [](const std::vector<int16_t>& s) {
        auto begin = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
        auto end = std::find_if(s.rbegin(), s.rend(), [](int16_t v) { return v != 0; }).base();
        return begin < end ? std::vector<int16_t>(begin, end) : std::vector<int16_t>{};
    };
    std::vector<int16_t> heard = soundOf(samples), rendered = soundOf(wav);
    ASSERT_FALSE(rendered.empty()) << "the runner's --wav holds no sound";
    // The stream starts on the sound's first write, the runner's render at
    // time 0: the same samples but for where the writes fall within a sample
    // (dacstream_test shows them equal for the same start). That moves where
    // the decimator's faint ringing after the last byte (steps of 1 or 2)
    // last rounds to something, by up to 0.2 ms; a gap or a cut is far longer.
    EXPECT_NEAR(double(heard.size()), double(rendered.size()), 10.0);
    int worst = 0;
    double peak = 0;
    for (size_t i = 0; i < std::min(heard.size(), rendered.size()); ++i) {
        worst = std::max(worst, std::abs(heard[i] - rendered[i]));
        peak = std::max(peak, std::abs(double(rendered[i])));
    }
    EXPECT_LT(worst, 0.15 * peak) << "not the sound of the runner's --wav";
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowStalled, ::testing::ValuesIn(stallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The real parallel port ---------------------------------------------------------

// With ZUMMARIX_LPT the window's playback goes to the port (the tests' ppdev
// stand-in, preloaded) byte for byte as the runner logs it, claimed and
// released once, and the emulated DAC stays silent.
TEST(RealWindow, PlaysOnTheRealPortAndTheDacStaysQuiet) {
    std::string sound(3000, '\0');
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = char(i * 7);
    fs::path headlessDir = scratchDir("real-port-headless");
    writeFileBytes(headlessDir / "a.raw", sound);
    HeadlessRun expected = runHeadless(headlessDir, "Space 9 0 i\n", {"--port-log", "port.log", "--", "a.raw"});
    std::vector<int> want;
    {
        std::istringstream in(expected.file("port.log"));
        unsigned long long us;
        unsigned port, value;
        while (in >> std::dec >> us >> std::hex >> port >> value) want.push_back(int(value));
    }
    ASSERT_EQ(want.size(), 3001u);

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "real-port");
    writeFileBytes(run.dir / "a.raw", sound);
    fs::path log = run.logs / "fake.log";
    // The stand-in comes before the sanitizers' runtime: they must not mind.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanBefore = asan ? asan : "";
    setenv("ASAN_OPTIONS", (asanBefore + (asanBefore.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    ::testing::AssertionResult started = run.start({"a.raw"}, {{"LD_PRELOAD", ZX_FAKE_PARPORT},
                                                               {"ZUMMARIX_LPT", "/dev/parport0"},
                                                               {"ZX_FAKE_PARPORT_DEVICES", "/dev/parport0"},
                                                               {"ZX_FAKE_PARPORT_LOG", log.string()}});
    if (asan) setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(started);
    ASSERT_TRUE(run.type("Space 9"));
    auto end = Clock::now() + 30s; // the sound lasts 0.3 s; the window then waits for a key
    while (readFileText(log).find("release ") == std::string::npos && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(run.type("0 i"));
    ASSERT_TRUE(run.program.waitFor(30s)) << "the program did not end after 0 i";

    std::vector<int> got;
    std::vector<std::string> calls;
    std::istringstream in(readFileText(log));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word, device;
        unsigned long long ns;
        int value;
        if (fields >> word >> device && word == "data" && fields >> ns >> value) got.push_back(value);
        else if (word != "mlockall" && word != "munlockall") calls.push_back(line); // the runner's tests count those
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(calls, (std::vector<std::string>{"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 0",
                                               "release /dev/parport0 0", "close /dev/parport0"}));
    // One sound, not two: nothing reached the sound device.
    std::string audio = readFileText(run.logs / "audio.raw");
    EXPECT_EQ(audio.find_first_not_of('\0'), std::string::npos) << audio.size() << " bytes of audio";
}

// ---- Closing the window -----------------------------------------------------------

struct CloseCase {
    const char* name;
    const char* keys;       // typed before the window is closed
    bool destroyed = false; // destroyed from outside (xdotool windowclose), not closed
};

const CloseCase closeCases[] = {
    {"during_title", ""},
    {"during_playback", "Space 9"},
    {"in_a_field", "Space 1 2 \"ab\""},
    // ---- In the edit views ----
    {"in_the_volume_view", "Space 2 Up"},
    {"in_the_cut_view", "Space 4 Left"},
    {"in_the_fade_view", "Space 7 Left"},
    {"in_the_echo_view", "Space 8 Down"},
    // ---- The window destroyed from outside: the same switch ----
    {"destroyed_during_title", "", true},
    {"destroyed_during_playback", "Space 9", true},
    {"destroyed_in_a_field", "Space 1 2 \"ab\"", true},
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class RealWindowClosed : public ::testing::TestWithParam<CloseCase> {};

// The switch of the machine: the run ends at once and nothing is written, no
// settings file, no sound, not even the farewell.
TEST_P(RealWindowClosed, EndsAtOnceAndWritesNothing) {
    const CloseCase& c = GetParam();
    // About six seconds of sound: playback is still running when the window closes.
    std::string sound(65'534, '\0');
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = char((i / 20) % 2 ? 0x50 : 0xB0);

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, std::string("close-") + c.name);
    writeFileBytes(run.dir / "long.raw", sound);
    ASSERT_TRUE(run.start({"long.raw"}));
    if (std::string(c.keys).find("Space") == 0) {
        // Past the title's animation before anything else is typed.
        fs::path headlessDir = scratchDir(std::string("close-") + c.name + "-headless");
        writeFileBytes(headlessDir / "long.raw", sound);
        HeadlessRun title = runHeadless(headlessDir, "", {"--", "long.raw"});
        ASSERT_TRUE(run.shows(title.snap("final")));
    }
    ASSERT_TRUE(run.type(c.keys));
    std::this_thread::sleep_for(700ms); // well inside the command
    ASSERT_TRUE(run.program.running()) << "ended before the window was closed";
    std::vector<std::string> before = run.filesInDir(); // start-up may have made the settings file
    int status = 0;
    std::string out = run.display.run(c.destroyed ? "xdotool windowclose " + run.window
                                                  : shellQuote(ZX_WINDOW_PROBE) + " close " + run.window,
                                      &status);
    ASSERT_EQ(status, 0) << out;
    // At once, with room for a loaded machine: the rest of a six-second sound
    // or an edit view's key wait would keep it far longer.
    ASSERT_TRUE(run.program.waitFor(3s)) << "still running 3 s after its window was closed";
    EXPECT_EQ(run.program.status, 0);
    EXPECT_EQ(run.filesInDir(), before);
    EXPECT_EQ(readFileText(run.logs / "stdout.txt"), "") << "no farewell";
    EXPECT_EQ(readFileText(run.logs / "stderr.txt").find("X Error"), std::string::npos)
        << readFileText(run.logs / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowClosed, ::testing::ValuesIn(closeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The command line and the messages --------------------------------------------------

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// The window's program run to its end (at most 20 s) in `dir`.
ProgramRun runProgram(const std::vector<std::string>& args, const fs::path& dir,
                      std::vector<std::pair<std::string, std::string>> env) {
    std::vector<std::string> argv{ZX_WINDOW};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"});
    Child c = spawn(argv, dir, env, dir / "stdout.txt", dir / "stderr.txt");
    ProgramRun r;
    if (!c.waitFor(20s)) c.stop();
    r.status = c.status;
    r.out = readFileText(dir / "stdout.txt");
    r.err = readFileText(dir / "stderr.txt");
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return r;
}

// Answered before any display is looked for: none is there.
TEST(WindowProgram, AnswersHelpAndVersionWithoutADisplay) {
    const struct {
        std::vector<std::string> args;
        const char* startOfOutput;
    } cases[] = {
        {{"--help"}, "Usage: zummarix "},
        {{"-h"}, "Usage: zummarix "},
        {{"hello.raw", "--help"}, "Usage: zummarix "},
        {{"--version"}, "zummarix " ZX_VERSION "\n"},
    };
    fs::path dir = scratchDir("window-help");
    for (const auto& c : cases) {
        ProgramRun r = runProgram(c.args, dir, {{"DISPLAY", ":0.987"}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out.rfind(c.startOfOutput, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "no settings file";
}

TEST(WindowProgram, NamesTheDisplayItCannotOpen) {
    fs::path dir = scratchDir("window-no-display");
    int free = 900;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free))) ++free;
    std::string display = ":" + std::to_string(free);
    ProgramRun r = runProgram({"hello.raw"}, dir, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zummarix: cannot open display " + display + "\n");
    // -- passes a sound named like an option: the program then looks for its window.
    r = runProgram({"--", "--help"}, dir, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zummarix: cannot open display " + display + "\n");
}

// A sound played where no audio device opens: one line of ours, not the
// sound library's, and the playback still takes its time.
TEST(WindowProgram, SaysInOneLineThatThereIsNoAudioDevice) {
    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "no-audio");
    copySamples(run.dir, {"hello.raw"});
    fs::path headlessDir = scratchDir("no-audio-headless");
    copySamples(headlessDir, {"hello.raw"});
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space snap:main", {"--", "hello.raw"});
    // The sound library's default card is named after AUDIODEV: one that no machine has.
    ASSERT_TRUE(run.start({"hello.raw"}, {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "zummarix_no_such_device"}}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space 9"));
    auto end = Clock::now() + 20s;
    while (readFileText(run.logs / "stderr.txt").empty() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(run.type("9")); // played again: said once
    ASSERT_TRUE(run.shows(expected.snap("main")));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(run.program.running());
    EXPECT_EQ(readFileText(run.logs / "stderr.txt"), "zummarix: no audio device: playing silently\n");
}

// A small window manager on the run's display, up and answering.
::testing::AssertionResult startWindowManager(WindowRun& run, Child& manager) {
    if (!onPath("openbox"))
        return ::testing::AssertionFailure() << "openbox is not installed (tools/install-deps.sh installs it)";
    manager = spawn({"openbox"}, run.logs, {{"DISPLAY", run.display.name}}, run.logs / "wm.out", run.logs / "wm.err");
    auto end = Clock::now() + 20s;
    while (run.display.run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos) {
        if (!manager.running())
            return ::testing::AssertionFailure() << "openbox ended: " << readFileText(run.logs / "wm.err");
        if (Clock::now() > end) return ::testing::AssertionFailure() << "openbox did not start";
        std::this_thread::sleep_for(50ms);
    }
    return ::testing::AssertionSuccess();
}

// ---- The launcher ------------------------------------------------------------------------

// A file opened from a file manager comes with its full name: the launcher
// starts the program in its folder with the short name, so the heading and
// Save's field show it whole and Enter saves it where it came from.
TEST(RealWindowLauncher, OpensAFileOfAnotherFolderByItsShortName) {
    fs::path headlessDir = scratchDir("launcher-headless");
    copySamples(headlessDir, {"drum.raw"});
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space 1 2 snap:save", {"--", "drum.raw"});
    ASSERT_EQ(expected.status, 3) << expected.err;

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "launcher");
    fs::path sounds = run.dir / "my sounds" / "drums";
    fs::create_directories(sounds);
    copySamples(sounds, {"drum.raw"});
    ASSERT_TRUE(run.start({(sounds / "drum.raw").string()}, {}, ZX_LAUNCH));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space 1 2"));
    ASSERT_TRUE(run.shows(expected.snap("save"))) << "the heading and Save's field with the short name";
    auto end = Clock::now() + 20s;
    while (!fs::exists(sounds / "zummarix.cfg") && Clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(sounds / "zummarix.cfg")) << "the settings beside the sound";
    EXPECT_EQ(run.filesInDir(), std::vector<std::string>{"my sounds"}) << "nothing where the launcher was started";
}

// ---- Waiting ------------------------------------------------------------------------------

// Times the program's threads went to sleep so far (their voluntary context
// switches): each wake-up ends in one.
long sleepsSoFar(pid_t pid) {
    long total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::istringstream status(readFileText(task.path() / "status"));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
    return total;
}

// A program waiting for a key sleeps on the window's events: at most one
// wake-up a second on the main screen, in an edit view and in a field.
TEST(RealWindowWaiting, WakesAtMostOnceASecond) {
    fs::path headlessDir = scratchDir("waiting-headless");
    copySamples(headlessDir, {"hello.raw"});
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space snap:main 2 snap:volume Esc 1 2 snap:field",
                                       {"--", "hello.raw"});
    ASSERT_EQ(expected.status, 3) << expected.err;

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "waiting");
    copySamples(run.dir, {"hello.raw"});
    ASSERT_TRUE(run.start({"hello.raw"}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    const struct {
        const char* keys;
        const char* snap;
    } places[] = {{"Space", "main"}, {"2", "volume"}, {"Esc 1 2", "field"}};
    for (const auto& place : places) {
        ASSERT_TRUE(run.type(place.keys));
        ASSERT_TRUE(run.shows(expected.snap(place.snap)));
        // Settled into the key wait: a while with no wake-up at all (the
        // last frame shown, the sound device let go).
        long before = sleepsSoFar(run.program.pid);
        for (auto end = Clock::now() + 20s; Clock::now() < end;) {
            std::this_thread::sleep_for(300ms);
            long now = sleepsSoFar(run.program.pid);
            if (now == before) break;
            before = now;
        }
        const auto span = 4s;
        std::this_thread::sleep_for(span);
        long wakeUps = sleepsSoFar(run.program.pid) - before;
        std::printf("waiting in %s: %ld wake-ups in %lld s\n", place.snap, wakeUps,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(span).count()));
        EXPECT_LE(wakeUps, 4) << place.snap;
    }
}

// ---- Keyboard layouts ---------------------------------------------------------------------

// AltGr on a dead key gives the program nothing; the layout composes the
// accent with the next key, and the field drops what it cannot take (only
// ! to z). A Hungarian layout: AltGr+2 is a dead caron, AltGr+9 a dead acute.
TEST(RealWindowKeyboard, AltGrDeadKeysTypeNoStrayLetters) {
    const std::string clear =
        "Backspace Backspace Backspace Backspace Backspace Backspace Backspace Backspace "
        "Backspace Backspace Backspace Backspace";
    fs::path headlessDir = scratchDir("deadkeys-headless");
    copySamples(headlessDir, {"hello.raw"});
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space 1 2 " + clear + " \"txb\" snap:typed",
                                       {"--", "hello.raw"});
    ASSERT_EQ(expected.status, 3) << expected.err;

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "deadkeys");
    int status = 0;
    std::string out = run.display.run("setxkbmap hu", &status); // the display runs with -noreset: it stays
    ASSERT_EQ(status, 0) << out;
    copySamples(run.dir, {"hello.raw"});
    ASSERT_TRUE(run.start({"hello.raw"}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space 1 2 " + clear));
    out = run.display.run("xdotool key --delay 20 t ISO_Level3_Shift+2 space x ISO_Level3_Shift+9 e b", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(run.shows(expected.snap("typed")));
    ASSERT_TRUE(run.type("Enter"));
    auto end = Clock::now() + 20s;
    while (!fs::exists(run.dir / "txb") && Clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(run.dir / "txb")) << "saved under the name typed";
}

// ---- The picture at any size -------------------------------------------------------------

// How far the window's picture strays from the sharp enlargement of the
// screen: each pixel a whole block (the smallest whole factors at least as
// large as the picture), filtered linearly to the picture's size.
struct SharpCheck {
    double worst = 0;    // the largest difference of a device pixel, 0 to 1
    size_t offCount = 0; // device pixels more than 0.25 off
    int columnWidthMin = 0, columnWidthMax = 0;
    int columnsMeasured = 0;
    int columnSpan = 0; // from the first measured column edge to the last
    int expectedSpan = 0;
};

SharpCheck checkSharp(const Capture& c, const Screen& screen) {
    SharpCheck k;
    PictureRect r = fitPicture({c.width, c.height}, basePictureSize(screen.width, screen.height));
    int fx = (r.width + screen.width - 1) / screen.width, fy = (r.height + screen.height - 1) / screen.height;
    int ew = screen.width * fx, eh = screen.height * fy;
    auto enlarged = [&](int u, int v) {
        u = std::clamp(u, 0, ew - 1);
        v = std::clamp(v, 0, eh - 1);
        return double(screen.pixels[size_t(v / fy) * screen.width + size_t(u / fx)]);
    };
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            double u = (x - r.x + 0.5) * ew / r.width - 0.5, v = (y - r.y + 0.5) * eh / r.height - 0.5;
            int u0 = int(std::floor(u)), v0 = int(std::floor(v));
            double a = u - u0, b = v - v0;
            double want = (1 - a) * (1 - b) * enlarged(u0, v0) + a * (1 - b) * enlarged(u0 + 1, v0) +
                          (1 - a) * b * enlarged(u0, v0 + 1) + a * b * enlarged(u0 + 1, v0 + 1);
            double off = std::abs(want - c.grey[size_t(y) * c.width + x]);
            k.worst = std::max(k.worst, off);
            if (off > 0.25) ++k.offCount;
        }
    // Column widths as the eye takes them: where each edge between two
    // columns crosses half brightness, in the device row through the middle
    // of a screen row that has the edge.
    std::vector<int> edgeAt(size_t(screen.width), -1);
    for (int i = 1; i < screen.width; ++i)
        for (int row = 0; row < screen.height && edgeAt[size_t(i)] < 0; ++row) {
            int left = screen.pixels[size_t(row) * screen.width + size_t(i - 1)];
            if (left == screen.pixels[size_t(row) * screen.width + size_t(i)]) continue;
            // Both neighbours must hold their colour, or the edge is no clean step.
            if (i < 2 || i + 1 >= screen.width || screen.pixels[size_t(row) * screen.width + size_t(i - 2)] != left ||
                screen.pixels[size_t(row) * screen.width + size_t(i + 1)] == left)
                continue;
            int y = r.y + int((row + 0.5) * r.height / screen.height);
            int from = r.x + int((i - 1.5) * r.width / screen.width),
                to = r.x + int((i + 1.5) * r.width / screen.width);
            for (int x = from; x < to; ++x)
                if ((c.grey[size_t(y) * c.width + size_t(x)] >= 0.5f) != bool(left)) {
                    edgeAt[size_t(i)] = x - r.x;
                    break;
                }
        }
    int last = -1, lastEdge = 0, first = -1, firstEdge = 0;
    for (int i = 1; i < screen.width; ++i) {
        if (edgeAt[size_t(i)] < 0) continue;
        if (last >= 0 && i == last + 1) {
            int width = edgeAt[size_t(i)] - lastEdge;
            if (k.columnsMeasured == 0) k.columnWidthMin = k.columnWidthMax = width;
            k.columnWidthMin = std::min(k.columnWidthMin, width);
            k.columnWidthMax = std::max(k.columnWidthMax, width);
            ++k.columnsMeasured;
        }
        if (first < 0) first = i, firstEdge = edgeAt[size_t(i)];
        last = i;
        lastEdge = edgeAt[size_t(i)];
    }
    k.columnSpan = lastEdge - firstEdge;
    k.expectedSpan = int(std::lround(double(last - first) * r.width / screen.width));
    return k;
}

// At window sizes that are no whole multiple of the screen, every pixel
// keeps its width and height to within a device pixel: sharp blocks,
// filtered only at their edges. Below the smallest size the window refuses
// (the window manager holds it to that).
TEST(RealWindowPicture, SharpAtSizesThatAreNoWholeMultiple) {
    fs::path headlessDir = scratchDir("sharp-headless");
    copySamples(headlessDir, {"hello.raw", "chord.raw"});
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space snap:main", {"--", "hello.raw", "chord.raw"});
    ASSERT_EQ(expected.status, 3) << expected.err;
    Screen main = expected.snap("main");

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, "sharp");
    Child manager;
    ASSERT_TRUE(startWindowManager(run, manager));
    copySamples(run.dir, {"hello.raw", "chord.raw"});
    ASSERT_TRUE(run.start({"hello.raw", "chord.raw"}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space"));
    ASSERT_TRUE(run.shows(main));
    const struct { int width, height; } sizes[] = {{922, 720}, {1000, 760}};
    for (const auto& size : sizes) {
        std::string what = std::to_string(size.width) + "x" + std::to_string(size.height);
        run.display.run("xdotool windowsize " + run.window + " " + std::to_string(size.width) + " " +
                        std::to_string(size.height));
        SharpCheck k;
        auto end = Clock::now() + 30s;
        for (;;) {
            Capture c = run.captureWhole();
            if (c.width == size.width && c.height == size.height) {
                k = checkSharp(c, main);
                if (k.offCount == 0) break;
            }
            ASSERT_LT(Clock::now(), end) << what << ": captured " << c.width << "x" << c.height << ", " << k.offCount
                                         << " device pixels off the sharp picture (worst " << k.worst << ")";
            std::this_thread::sleep_for(50ms);
        }
        std::printf(
            "%s: columns %d to %d device pixels wide over %d edges; %d device pixels from the first edge to "
            "the last (%d expected); worst pixel %.3f off\n",
            what.c_str(), k.columnWidthMin, k.columnWidthMax, k.columnsMeasured, k.columnSpan, k.expectedSpan, k.worst);
        EXPECT_GT(k.columnsMeasured, 100) << what;
        EXPECT_LE(k.columnWidthMax - k.columnWidthMin, 1) << what;
        EXPECT_LE(std::abs(k.columnSpan - k.expectedSpan), 1) << what;
    }
    run.display.run("xdotool windowsize " + run.window + " 300 200");
    auto end = Clock::now() + 30s;
    Capture c;
    do {
        std::this_thread::sleep_for(50ms);
        c = run.captureWhole();
    } while (c.width != 640 && Clock::now() < end);
    EXPECT_EQ(c.width, 640) << "the smallest width";
    EXPECT_EQ(c.height, 500) << "the smallest height";
    run.program.stop();
    manager.stop();
}

// ---- Full screen ---------------------------------------------------------------------

// Alt+Enter fills the display and gives the window back, the picture whole
// each time: with a window manager, which makes it full screen, and without
// one, where the window must do it itself.
class RealWindowFullScreen : public ::testing::TestWithParam<bool> {};

TEST_P(RealWindowFullScreen, PictureWholeAfterEveryToggle) {
    bool withWindowManager = GetParam();
    fs::path headlessDir = scratchDir(withWindowManager ? "fullscreen-wm-headless" : "fullscreen-headless");
    copySamples(headlessDir, {"hello.raw"});
    HeadlessRun expected = runHeadless(headlessDir, "snap:title Space snap:main Tab snap:slot2", {"--", "hello.raw"});
    ASSERT_EQ(expected.status, 3) << expected.err;

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, withWindowManager ? "fullscreen-wm" : "fullscreen");
    Child manager;
    if (withWindowManager) {
        ASSERT_TRUE(startWindowManager(run, manager));
    }
    copySamples(run.dir, {"hello.raw"});
    ASSERT_TRUE(run.start({"hello.raw"}));
    ASSERT_TRUE(run.shows(expected.snap("title")));
    ASSERT_TRUE(run.type("Space"));
    ASSERT_TRUE(run.showsAtSize(expected.snap("main"), 1280, 1000));
    const char* steps[] = {"into full screen", "back into the window", "full screen again"};
    for (int i = 0; i < 3; ++i) {
        int status = 0;
        std::string out = run.display.run("xdotool key alt+Return", &status);
        ASSERT_EQ(status, 0) << out;
        bool full = i % 2 == 0;
        ASSERT_TRUE(run.showsAtSize(expected.snap("main"), full ? 1920 : 1280, full ? 1200 : 1000)) << steps[i];
    }
    ASSERT_TRUE(run.type("Tab")) << "keys still reach the program";
    EXPECT_TRUE(run.showsAtSize(expected.snap("slot2"), 1920, 1200));
    EXPECT_EQ(readFileText(run.logs / "stderr.txt"), "");
    run.program.stop();
    manager.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowFullScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openbox" : "no_window_manager"; });

} // namespace

#else

TEST(RealWindow, NeedsTheSdlProgramAndX11) {
    GTEST_SKIP() << "built without the SDL window or the X11 development files: nothing to test end to end";
}

#endif
