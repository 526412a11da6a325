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
#include "headless_run.h"

#ifdef ZX_WINDOW

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// A key script's tokens (platform/headless/keyscript.h), quoted texts whole.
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
        {"Left", "Left"},   {"Right", "Right"},   {"Up", "Up"},       {"Down", "Down"},
        {"Home", "Home"},   {"End", "End"},       {"Enter", "Return"}, {"Esc", "Escape"},
        {"Tab", "Tab"},     {"Space", "space"},   {"Backspace", "BackSpace"},
        {"Ctrl+Left", "ctrl+Left"}, {"Ctrl+Right", "ctrl+Right"}, {"Ctrl+Enter", "ctrl+Return"},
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

// "" when equal, else how they differ.
std::string difference(const Screen& shown, const Screen& expected) {
    if (!shown.valid()) return "the capture does not map onto a " + std::to_string(expected.width) + "x" +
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
                                     std::vector<std::pair<std::string, std::string>> env = {},
                                     const char* exe = ZX_WINDOW) {
        env.push_back({"DISPLAY", display.name});
        env.push_back({"SDL_AUDIODRIVER", "disk"});
        env.push_back({"SDL_DISKAUDIOFILE", (logs / "audio.raw").string()});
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
                       << "the program ended (" << program.status << ") before its window showed: "
                       << readFileText(logs / "stderr.txt");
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

    Screen capture(int width, int height) {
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
        }
        else captureProblem = "captured " + std::to_string(c.width) + "x" + std::to_string(c.height);
        return mapToScreen(c, width, height);
    }
    std::string captureProblem; // what the last capture was

    // Waits until the window shows `expected`; the window may still be busy
    // drawing (the title animates, an edit view closes in).
    ::testing::AssertionResult shows(const Screen& expected, Clock::duration limit = 30s) {
        auto end = Clock::now() + limit;
        std::string why;
        for (;;) {
            Screen shown = capture(expected.width, expected.height);
            why = difference(shown, expected);
            if (why.empty()) return ::testing::AssertionSuccess();
            why += " (" + captureProblem + ")";
            if (Clock::now() > end) break;
            if (!program.running()) {
                why += "; the program ended (" + std::to_string(program.status) + ")";
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return ::testing::AssertionFailure() << why;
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

#define SKIP_WITHOUT_DISPLAY(run, name)                         \
    do {                                                        \
        std::string why_;                                       \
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
    bool hercules = false;           // ZUMMARIX_SCREEN=hercules, compared with --adapter 7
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
    {"mix_prompt",
     {"hello.raw", "chord.raw"},
     {{"Space 3", "the Mix prompt"}, {"i", "slot 3's panel after Mix"}}},
    {"reverse_panel",
     {"hello.raw"},
     {{"Space 5", "the Reverse prompt"}, {"i", "slot 1's panel after Reverse"}}},
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class RealWindowShows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RealWindowShows, WhatTheHeadlessRunnerShows) {
    const WindowCase& c = GetParam();
    // What the runner shows after each step.
    fs::path headlessDir = scratchDir(std::string(c.name) + "-headless");
    copySamples(headlessDir, c.sounds);
    std::string script;
    for (size_t i = 0; i < c.steps.size(); ++i) script += std::string(c.steps[i].keys) + " snap:step" + std::to_string(i) + "\n";
    HeadlessRun expected =
        runHeadless(headlessDir, script, withArgs(c.hercules ? std::vector<std::string>{"--adapter", "7"}
                                                             : std::vector<std::string>{},
                                                  c.sounds));
    ASSERT_EQ(expected.status, 3) << expected.err;

    WindowRun run;
    SKIP_WITHOUT_DISPLAY(run, c.name);
    copySamples(run.dir, c.sounds);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.hercules) env.push_back({"ZUMMARIX_SCREEN", "hercules"});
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
    HeadlessRun expected =
        runHeadless(headlessDir, "snap:title Space 9 0 i", {"--port-log", "ports.txt", "--", "square.raw"});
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
    HeadlessRun title =
        runHeadless(headlessDir, "snap:title Space 9 0 i", {"--wav", "out.wav", "--", "square.raw"});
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
    // (dacstream_test shows them equal for the same start).
    EXPECT_NEAR(double(heard.size()), double(rendered.size()), 1.0);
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

// ---- Closing the window -----------------------------------------------------------

struct CloseCase {
    const char* name;
    const char* keys;    // typed before the window is closed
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
    std::string out = run.display.run(shellQuote(ZX_WINDOW_PROBE) + " close " + run.window, &status);
    ASSERT_EQ(status, 0) << out;
    // At once, with room for a loaded machine: the rest of a six-second sound
    // or an edit view's key wait would keep it far longer.
    ASSERT_TRUE(run.program.waitFor(3s)) << "still running 3 s after its window was closed";
    EXPECT_EQ(run.program.status, 0);
    EXPECT_EQ(run.filesInDir(), before);
    EXPECT_EQ(readFileText(run.logs / "stdout.txt"), "") << "no farewell";
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowClosed, ::testing::ValuesIn(closeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#else

TEST(RealWindow, NeedsTheSdlProgramAndX11) {
    GTEST_SKIP() << "built without the SDL window or the X11 development files: nothing to test end to end";
}

#endif
