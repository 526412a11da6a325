// SPDX-License-Identifier: GPL-2.0-or-later
// The real parallel port's path, through a stand-in for the kernel's ppdev
// (fake_parport.cpp, preloaded): what the kernel would get from a playback is
// the headless port log's bytes, in order, never ahead of their time, with
// one claim and one release a sound, memory locked once a run; a stall holds
// the level and moves the rest rather than making a burst; a port that cannot
// be had leaves the sound to the emulated DAC after one line on stderr, a
// fault in the middle of a sound only that sound; "auto" picks the port by
// base address, and a port the Output port misses says what to set. And the
// period machine's presets play at the rates their instruction timings give.
#include <gtest/gtest.h>
#include "runner_test_support.h"
#include "host/machine/periodmachine.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// ---- Runs ----------------------------------------------------------------------

struct PlayRun {
    int status = -1;
    std::string out, err;
    std::vector<std::string> log; // the stand-in's lines
};

struct FakeData {
    std::string device;
    uint64_t ns;
    int value;
};

// parport_play in `dir` with the stand-in preloaded; `env` adds to what the
// stand-in is told (each "NAME=value").
PlayRun runPlayer(const fs::path& dir, const std::string& keys, const std::vector<std::string>& sounds,
                  const std::vector<std::string>& env, const std::vector<std::string>& options = {},
                  const std::string& asUser = "") {
    writeFileBytes(dir / "keys.txt", keys);
    fs::remove(dir / "fake.log");
    std::string command = "cd " + shellQuote(dir.string()) + " && " + asUser + " env";
    command += " LD_PRELOAD=" + shellQuote(ZX_FAKE_PARPORT);
    command += " ZX_FAKE_PARPORT_LOG=" + shellQuote((dir / "fake.log").string());
    // The stand-in comes before the sanitizers' runtime: they must not mind.
    command += " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
    for (const std::string& e : env) command += " " + shellQuote(e);
    command += " " + shellQuote(ZX_PARPORT_PLAY);
    for (const std::string& o : options) command += " " + shellQuote(o);
    command += " keys.txt";
    for (const std::string& s : sounds) command += " " + shellQuote(s);
    command += " > play.out 2> play.err";
    int raw = std::system(command.c_str());
    PlayRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFileText(dir / "play.out");
    run.err = readFileText(dir / "play.err");
    std::istringstream in(readFileText(dir / "fake.log"));
    for (std::string line; std::getline(in, line);) run.log.push_back(line);
    return run;
}

std::vector<FakeData> dataOf(const PlayRun& run) {
    std::vector<FakeData> data;
    for (const std::string& line : run.log) {
        std::istringstream in(line);
        std::string word;
        FakeData d;
        if (in >> word && word == "data" && in >> d.device >> d.ns >> d.value) data.push_back(d);
    }
    return data;
}

bool isLock(const std::string& line) { return line.rfind("mlockall ", 0) == 0 || line.rfind("munlockall ", 0) == 0; }

// The stand-in's lines other than the data written and the memory locks, in
// order.
std::vector<std::string> callsOf(const PlayRun& run) {
    std::vector<std::string> calls;
    for (const std::string& line : run.log) {
        bool written = line.rfind("data ", 0) == 0 && line.find("refused") == std::string::npos &&
                       line.find(" EIO") == std::string::npos;
        if (!written && !isLock(line)) calls.push_back(line);
    }
    return calls;
}

struct LoggedWrite {
    uint64_t us;
    unsigned port;
    int value;
};

std::vector<LoggedWrite> headlessLog(const fs::path& dir, const std::string& keys,
                                     const std::vector<std::string>& sounds,
                                     const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.push_back("--port-log");
    args.push_back("port.log");
    args.insert(args.end(), sounds.begin(), sounds.end());
    HeadlessRun run = runHeadless(dir, keys, args);
    std::vector<LoggedWrite> writes;
    std::istringstream in(run.file("port.log"));
    LoggedWrite w;
    while (in >> std::dec >> w.us >> std::hex >> w.port >> w.value) writes.push_back(w);
    return writes;
}

std::string repeated(const std::string& key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += key + " ";
    return keys;
}

// Keys from the title to a played sound at `tuning` (even, from 64), then a key request.
std::string playAt(int tuning) {
    std::string move = tuning < 64 ? repeated("Left", (64 - tuning) / 2) : repeated("Right", (tuning - 64) / 2);
    return "Space " + move + "9\n";
}

std::string soundBytes(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(seed == 0 ? i % 256 : x >> 24);
    }
    return bytes;
}

const std::string normalPriorityLine =
    "zummarix: /dev/parport0: plays at normal priority; real-time priority "
    "(SCHED_FIFO) needs an rtprio limit in /etc/security/limits.d\n";

// The lines of stderr but those that depend on the machine: the late-byte
// counts (its load; the benchmark measures them), whether the user may have
// real-time priority, and whether the kernel throttles it.
std::string otherLines(const std::string& err) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find(" bytes late, the latest by ") == std::string::npos && line + "\n" != normalPriorityLine &&
            line.find("is too fast to keep on time here") == std::string::npos)
            kept += line + "\n";
    return kept;
}

const std::string deniedLine = "zummarix: /dev/parport0: permission denied \u2014 add yourself to the lp group\n";

// A fake /proc/sys/dev/parport with these ports and base addresses.
fs::path fakeProc(const fs::path& dir, const std::map<int, unsigned>& bases) {
    fs::path root = dir / "proc-parport";
    for (const auto& [number, base] : bases) {
        fs::path port = root / ("parport" + std::to_string(number));
        fs::create_directories(port);
        writeFileBytes(port / "base-addr", std::to_string(base) + "\t" + std::to_string(base + 0x400) + "\n");
    }
    return root;
}

} // namespace

// ---- The bytes -------------------------------------------------------------------

TEST(RealPort, GetsTheHeadlessPortLogsBytesInOrderNeverEarly) {
    struct Case {
        const char* name;
        std::string sound; // file name in the scratch folder, or a sample
        int tuning;
        std::vector<std::string> machine;
    } cases[] = {
        {"ramp at 0", "ramp.raw", 0, {}},
        {"noise at 64", "noise.raw", 64, {}},
        {"ramp at 256", "ramp.raw", 256, {}},
        {"drum at 64", ZX_SOURCE_DIR "/samples/drum.raw", 64, {}},
        {"noise at 16 on the 8088", "short.raw", 16, {"--machine", "8088"}},
        {"noise at 2 on the 486", "noise.raw", 2, {"--machine", "486"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratchDir("parport-bytes");
        writeFileBytes(dir / "ramp.raw", soundBytes(700, 0));
        writeFileBytes(dir / "noise.raw", soundBytes(3000, 7));
        writeFileBytes(dir / "short.raw", soundBytes(120, 9));
        std::string keys = playAt(c.tuning);
        std::vector<LoggedWrite> expected = headlessLog(dir, keys, {c.sound}, c.machine);
        ASSERT_GT(expected.size(), 100u);

        PlayRun run = runPlayer(dir, keys, {c.sound},
                                {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0"}, c.machine);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated 0");
        std::vector<FakeData> data = dataOf(run);
        ASSERT_EQ(data.size(), expected.size());
        for (size_t i = 0; i < data.size(); ++i) {
            ASSERT_EQ(data[i].value, expected[i].value) << "byte " << i;
            ASSERT_EQ(expected[i].port, 0x378u);
        }
        // Each write waits for its time, so none is earlier than the emulated
        // clock says (the log's times are in whole µs: 1 µs to spare, and the
        // first write's own cost).
        for (size_t i = 1; i < data.size(); ++i) {
            uint64_t real = data[i].ns - data[0].ns, emulated = (expected[i].us - expected[0].us) * 1000;
            ASSERT_GE(real + 20'000, emulated) << "byte " << i << " came early";
        }
        EXPECT_EQ(callsOf(run),
                  (std::vector<std::string>{"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 0",
                                            "release /dev/parport0 0", "close /dev/parport0"}));
        EXPECT_EQ(otherLines(run.err), "");
    }
}

TEST(RealPort, EachSoundClaimsAndReleasesOnceAndKeysWaitTheirTurn) {
    fs::path dir = scratchDir("parport-twice");
    writeFileBytes(dir / "a.raw", soundBytes(400, 3));
    // Tab to an empty slot and back between the sounds: keys typed between
    // two sounds are the main loop's, as always.
    std::string keys = "Space 9 Tab Tab Tab 9\n";
    std::vector<LoggedWrite> expected = headlessLog(dir, keys, {"a.raw"});
    PlayRun run = runPlayer(dir, keys, {"a.raw"},
                            {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(expected.size(), 802u);
    std::vector<FakeData> data = dataOf(run);
    ASSERT_EQ(data.size(), expected.size());
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i].value, expected[i].value) << "byte " << i;
    EXPECT_EQ(callsOf(run),
              (std::vector<std::string>{"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 0",
                                        "release /dev/parport0 0", "claim /dev/parport0 0", "release /dev/parport0 0",
                                        "close /dev/parport0"}));
    // The second sound starts its own clock: the time between the sounds is
    // none of its bytes' business.
    EXPECT_GE(data[401].ns, data[400].ns);
}

TEST(RealPort, MemoryIsLockedOnceARunAtTheFirstOpenNotEachSound) {
    fs::path dir = scratchDir("parport-lock");
    writeFileBytes(dir / "a.raw", soundBytes(200, 31));
    PlayRun run = runPlayer(dir, "Space 9 9 9\n", {"a.raw"},
                            {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(dataOf(run).size(), 603u);
    std::vector<std::string> locks;
    std::copy_if(run.log.begin(), run.log.end(), std::back_inserter(locks), isLock);
    ASSERT_GE(run.log.size(), 2u);
    // As root it locks, as an ordinary user (a memlock limit of 8 MB) the
    // kernel says no; either way it is asked once, right after the open.
    EXPECT_EQ(run.log[0], "open /dev/parport0");
    EXPECT_TRUE(run.log[1] == "mlockall 0" || run.log[1] == "mlockall ENOMEM" || run.log[1] == "mlockall EPERM")
        << run.log[1];
    if (run.log[1] == "mlockall 0") {
        EXPECT_EQ(locks, (std::vector<std::string>{"mlockall 0", "munlockall 0"}));
        EXPECT_EQ(run.log.back(), "munlockall 0"); // after the last sound, at the close
    } else {
        EXPECT_EQ(locks.size(), 1u);
    }
}

// A stall (here the stand-in's write of byte 200 takes 1.4 ms, as a machine
// that stops) holds the level: the bytes due meanwhile are not written back
// to back, which the DAC would squeeze into a click; the rest of the sound
// keeps its pace from there, and the stall is in the late report.
TEST(RealPort, AfterAStallTheRestKeepsItsPaceNotABurst) {
    fs::path dir = scratchDir("parport-stall");
    writeFileBytes(dir / "a.raw", soundBytes(700, 37));
    std::vector<LoggedWrite> expected = headlessLog(dir, "Space 9\n", {"a.raw"});
    ASSERT_EQ(expected.size(), 701u);
    PlayRun run = runPlayer(
        dir, "Space 9\n", {"a.raw"},
        {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0", "ZX_FAKE_PARPORT_STALL=200:1400"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<FakeData> data = dataOf(run);
    ASSERT_EQ(data.size(), expected.size());
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i].value, expected[i].value) << "byte " << i;
    const uint64_t periodNs = 65 * 1380 + 1200; // tuning 64
    ASSERT_GE(data[200].ns - data[199].ns, 1'400'000u);
    // Without the hold the next 15 bytes go out within microseconds of each
    // other. A loaded machine may hold the writer up now and then: two bytes
    // close together are its, not a burst.
    int close = 0;
    for (size_t i = 200; i < 216; ++i) close += data[i + 1].ns - data[i].ns < periodNs / 4;
    EXPECT_LE(close, 2);
    // The rest keeps the emulated pace from the stall on: caught up, it would
    // be the stall's 1.4 ms short. A busy machine may wake the writer for
    // byte 200 late, so a period less is still the pace.
    EXPECT_GE(data[700].ns - data[200].ns + periodNs, 500 * periodNs);
    std::smatch late;
    ASSERT_TRUE(std::regex_search(run.err, late,
                                  std::regex("(\\d+) of 701 bytes late, the latest by (\\d+) \u00b5s; (\\d+) stalls? "
                                             "held the level and moved the rest by (\\d+) \u00b5s")))
        << run.err;
    EXPECT_GE(std::stoi(late[1]), 1);
    EXPECT_GE(std::stoi(late[2]), 1'300); // 1,400 less the period the byte had anyway
    EXPECT_GE(std::stoi(late[3]), 1);
    EXPECT_GE(std::stoi(late[4]), 1'300);
}

// A sound too fast to sleep between its bytes (tuning 16, 12,000 bytes: 0.3 s)
// spins through them under SCHED_FIFO; only where the kernel would throttle
// that, or with one core to run on, does it give real-time priority up and
// say so, once.
TEST(RealPort, ASpinningSoundKeepsRealTimeUnlessTheKernelWouldThrottleIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs real-time priority: root";
    struct Case {
        const char* name;
        const char* runtime; // sched_rt_runtime_us, of a period of 1,000,000
        const char* cores;   // taskset's list, or none
        bool gives;          // gives up SCHED_FIFO and says so
    } cases[] = {
        {"throttling off", "1000000", "", false},
        {"throttling off, never set", "-1", "", false},
        {"throttled, as a stock kernel", "950000", "", true},
        {"throttling off, one core", "1000000", "0", true},
    };
    const std::string line = "zummarix: /dev/parport0: this sound is too fast to keep on time here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratchDir("parport-spin");
        writeFileBytes(dir / "a.raw", soundBytes(12'000, 47));
        fs::create_directories(dir / "kernel");
        writeFileBytes(dir / "kernel" / "sched_rt_runtime_us", std::string(c.runtime) + "\n");
        writeFileBytes(dir / "kernel" / "sched_rt_period_us", "1000000\n");
        PlayRun run = runPlayer(dir, playAt(16), {"a.raw"},
                                {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0",
                                 "ZX_FAKE_PARPORT_KERNEL=" + (dir / "kernel").string()},
                                {}, *c.cores ? std::string("taskset -c ") + c.cores : "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(dataOf(run).size(), 12'001u);
        size_t said = run.err.find(line);
        EXPECT_EQ(said != std::string::npos, c.gives) << run.err;
        if (c.gives) {
            EXPECT_EQ(run.err.find(line, said + 1), std::string::npos) << "said twice: " << run.err;
        }
    }
}

// ---- A port that cannot be had ---------------------------------------------------

TEST(RealPort, WithoutAccessOrWhenHeldTheEmulatedDacPlaysAfterOneLine) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string line;               // on stderr, once
        std::vector<std::string> calls; // what the kernel was asked
    } cases[] = {
        {"permission denied", {"ZX_FAKE_PARPORT_DENIED=/dev/parport0"}, deniedLine, {"denied /dev/parport0"}},
        {"held: the kernel's ENXIO",
         {"ZX_FAKE_PARPORT_DEVICES=/dev/parport0", "ZX_FAKE_PARPORT_HELD=/dev/parport0"},
         "zummarix: /dev/parport0: busy, another program or driver holds it (the printer driver lp, while loaded)\n",
         {"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 ENXIO", "claim /dev/parport0 ENXIO",
          "close /dev/parport0"}},
        {"held: EBUSY",
         {"ZX_FAKE_PARPORT_DEVICES=/dev/parport0", "ZX_FAKE_PARPORT_HELD=/dev/parport0",
          "ZX_FAKE_PARPORT_HELD_ERROR=EBUSY"},
         "zummarix: /dev/parport0: busy, another program or driver holds it (the printer driver lp, while loaded)\n",
         {"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 EBUSY", "claim /dev/parport0 EBUSY",
          "close /dev/parport0"}},
        {"no such device",
         {},
         "zummarix: /dev/parport0: no such device (is the ppdev module loaded? modprobe ppdev)\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratchDir("parport-refused");
        writeFileBytes(dir / "a.raw", soundBytes(300, 5));
        std::vector<std::string> env = c.env;
        env.push_back("ZUMMARIX_LPT=/dev/parport0");
        PlayRun run = runPlayer(dir, "Space 9 9\n", {"a.raw"}, env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated 602"); // both sounds, every byte
        EXPECT_TRUE(dataOf(run).empty());
        EXPECT_EQ(callsOf(run), c.calls);
    }
}

TEST(RealPort, WithoutRealTimePriorityItPlaysAllTheSameAfterOneLine) {
    // Root becomes an ordinary user; an ordinary user is one already, unless
    // an rtprio limit lets it have SCHED_FIFO.
    rlimit rtprio{};
    const bool root = geteuid() == 0;
    if (!root && (getrlimit(RLIMIT_RTPRIO, &rtprio) != 0 || rtprio.rlim_cur != 0))
        GTEST_SKIP() << "this user may have real-time priority";
    fs::path dir = scratchDir("parport-normal");
    fs::permissions(dir, fs::perms::all); // the ordinary user writes the stand-in's log there
    writeFileBytes(dir / "a.raw", soundBytes(300, 29));
    PlayRun run = runPlayer(dir, "Space 9 9\n", {"a.raw"},
                            {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0"}, {},
                            root ? "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all" : "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(otherLines(run.err), "");
    size_t said = run.err.find(normalPriorityLine); // once a run, not once a sound
    EXPECT_NE(said, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(normalPriorityLine, said + 1), std::string::npos) << run.err;
    EXPECT_EQ(dataOf(run).size(), 602u);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated 0");
}

// One fault from the driver in the middle of a sound (EIO: a flaky cable or
// card) gives the DAC the rest of that sound, not the rest of the run: the
// next sound claims the port again. PPEXCL stays once an open.
TEST(RealPort, AFaultGivesTheDacTheRestOfThatSoundOnly) {
    struct Case {
        const char* name;
        const char* faults;
        size_t real;                    // bytes the port gets, of 2 × 301
        std::string line;               // on stderr
        std::vector<std::string> calls; // what the kernel was asked
    } cases[] = {
        {"a write",
         "data:150",
         149 + 301,
         "zummarix: /dev/parport0: the write was refused (Input/output error); the emulated DAC plays this sound\n",
         {"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 0", "data /dev/parport0 EIO",
          "release /dev/parport0 0", "claim /dev/parport0 0", "release /dev/parport0 0", "close /dev/parport0"}},
        {"a claim",
         "claim:1",
         301,
         "zummarix: /dev/parport0: cannot be claimed (Input/output error); the emulated DAC plays this sound\n",
         {"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 EIO", "claim /dev/parport0 0",
          "release /dev/parport0 0", "close /dev/parport0"}},
        {"each sound's claim",
         "claim:1,claim:2",
         0,
         "zummarix: /dev/parport0: cannot be claimed (Input/output error); the emulated DAC plays this sound\n"
         "zummarix: /dev/parport0: cannot be claimed (Input/output error); the emulated DAC plays this sound\n",
         {"open /dev/parport0", "excl /dev/parport0 0", "claim /dev/parport0 EIO", "claim /dev/parport0 EIO",
          "close /dev/parport0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratchDir("parport-fault");
        writeFileBytes(dir / "a.raw", soundBytes(300, 41));
        std::vector<LoggedWrite> expected = headlessLog(dir, "Space 9 9\n", {"a.raw"});
        ASSERT_EQ(expected.size(), 602u);
        PlayRun run = runPlayer(dir, "Space 9 9\n", {"a.raw"},
                                {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0",
                                 std::string("ZX_FAKE_PARPORT_EIO=") + c.faults});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(otherLines(run.err), c.line);
        EXPECT_EQ(callsOf(run), c.calls);
        std::vector<FakeData> data = dataOf(run);
        EXPECT_EQ(data.size(), c.real);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated " + std::to_string(602 - c.real));
        // What the port got is the second sound whole, after the first's
        // bytes up to the fault.
        for (size_t i = 0; i < data.size(); ++i) {
            size_t of = data.size() - i <= 301 ? 602 - (data.size() - i) : i;
            ASSERT_EQ(data[i].value, expected[of].value) << "byte " << i;
        }
    }
}

// ---- Choosing the port -----------------------------------------------------------

TEST(RealPort, AutoPicksThePortWhoseBaseIsTheOutputPort) {
    fs::path dir = scratchDir("parport-auto");
    writeFileBytes(dir / "a.raw", soundBytes(200, 11));
    fs::path proc = fakeProc(dir, {{0, 0x378}, {1, 0x278}, {2, 0xd010}});
    // A sound at 0x378, the Output port set to 278, a sound there, then to
    // 220 (a card's address: no parallel port) and a third sound.
    std::string keys =
        "Space 9 1 3 Backspace Backspace Backspace \"278\" Enter 0 9 "
        "1 3 Backspace Backspace Backspace \"220\" Enter 0 9\n";
    std::vector<LoggedWrite> expected = headlessLog(dir, keys, {"a.raw"});
    ASSERT_EQ(expected.size(), 603u);
    ASSERT_EQ(expected[201].port, 0x278u);
    ASSERT_EQ(expected[402].port, 0x220u);
    PlayRun run = runPlayer(dir, keys, {"a.raw"},
                            {"ZUMMARIX_LPT=auto", "ZX_FAKE_PARPORT_PROC=" + proc.string(),
                             "ZX_FAKE_PARPORT_DEVICES=/dev/parport0:/dev/parport1:/dev/parport2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(otherLines(run.err), "");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated 201");
    std::vector<FakeData> data = dataOf(run);
    ASSERT_EQ(data.size(), 402u);
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].device, i < 201 ? "/dev/parport0" : "/dev/parport1") << "byte " << i;
        EXPECT_EQ(data[i].value, expected[i].value) << "byte " << i;
    }
    std::vector<std::string> calls = callsOf(run);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "claim /dev/parport0 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "claim /dev/parport1 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "release /dev/parport1 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "claim /dev/parport2 0"), 0);
}

TEST(RealPort, ANamedPortAnswersAtItsBaseOrWhereTheProgramCanReachIt) {
    struct Case {
        const char* name;
        std::map<int, unsigned> bases; // the fake /proc tree
        const char* settings;          // zummarix.cfg, choosing the Output port
        size_t real;                   // bytes the port gets
        std::string line;              // on stderr, once for both sounds
    } cases[] = {
        {"at its base 0x278, the Output port 0x278", {{0, 0x278}}, "64,278,", 101, ""},
        {"at its base 0x278, the Output port 0x378",
         {{0, 0x278}},
         "64,378,",
         0,
         "zummarix: /dev/parport0 is at 0x278, the Output port at 378: set the Output port (File menu) to 278 to "
         "play on it\n"},
        {"at its base 0x378, the Output port 0x278",
         {{0, 0x378}},
         "64,278,",
         0,
         "zummarix: /dev/parport0 is at 0x378, the Output port at 278: set the Output port (File menu) to 378 to "
         "play on it\n"},
        {"a card at 0xd010 answers at 0x378", {{0, 0xd010}}, "64,378,", 101, ""},
        {"a card at 0xd010 answers at 0x278", {{0, 0xd010}}, "64,278,", 101, ""},
        {"a card at 0xd010: not at 0x220", {{0, 0xd010}}, "64,220,", 0, ""},
        {"no base to be read: at 0x378", {}, "64,378,", 101, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratchDir("parport-named");
        writeFileBytes(dir / "a.raw", soundBytes(100, 13));
        writeFileBytes(dir / "zummarix.cfg", c.settings);
        fs::path proc = fakeProc(dir, c.bases);
        PlayRun run = runPlayer(dir, "Space 9 9\n", {"a.raw"},
                                {"ZUMMARIX_LPT=/dev/parport0", "ZX_FAKE_PARPORT_DEVICES=/dev/parport0",
                                 "ZX_FAKE_PARPORT_PROC=" + proc.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(dataOf(run).size(), 2 * c.real);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated " + std::to_string(2 * (101 - c.real)));
        EXPECT_EQ(otherLines(run.err), c.line);
    }
}

// "auto" with no port at an address the Output port's three digits can
// name would never play: it says so at the start, and what to set instead.
TEST(RealPort, AutoWithOnlyPortsTheOutputPortCannotReachSaysWhatToSet) {
    struct Case {
        const char* name;
        std::map<int, unsigned> bases;
        std::string lines;
    } cases[] = {
        {"a card at 0xd010",
         {{0, 0xd010}},
         "zummarix: ZUMMARIX_LPT=auto: /dev/parport0 is at 0xd010, which the Output port cannot be set to; set "
         "ZUMMARIX_LPT=/dev/parport0 to play on it\n"},
        {"two cards",
         {{0, 0xd010}, {1, 0xe000}},
         "zummarix: ZUMMARIX_LPT=auto: /dev/parport0 is at 0xd010, which the Output port cannot be set to; set "
         "ZUMMARIX_LPT=/dev/parport0 to play on it\n"
         "zummarix: ZUMMARIX_LPT=auto: /dev/parport1 is at 0xe000, which the Output port cannot be set to; set "
         "ZUMMARIX_LPT=/dev/parport1 to play on it\n"},
        {"a card beside a port at 0x278: the menu reaches that one", {{0, 0xd010}, {1, 0x278}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratchDir("parport-auto-card");
        writeFileBytes(dir / "a.raw", soundBytes(100, 43));
        fs::path proc = fakeProc(dir, c.bases);
        PlayRun run = runPlayer(dir, "Space 9\n", {"a.raw"},
                                {"ZUMMARIX_LPT=auto", "ZX_FAKE_PARPORT_PROC=" + proc.string(),
                                 "ZX_FAKE_PARPORT_DEVICES=/dev/parport0:/dev/parport1"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(otherLines(run.err), c.lines);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated 101"); // the Output port is 378
        EXPECT_TRUE(dataOf(run).empty());
    }
}

TEST(RealPort, NoSettingNoPort) {
    fs::path dir = scratchDir("parport-none");
    writeFileBytes(dir / "a.raw", soundBytes(100, 13));
    PlayRun run = runPlayer(dir, "Space 9\n", {"a.raw"}, {"ZX_FAKE_PARPORT_DEVICES=/dev/parport0"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.log.empty());
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "emulated 101");
}

// ---- The period machine ------------------------------------------------------------

// The derivation of docs/FAITHFUL.md: the cycles of one counting step (INC
// word [bp-2]; CMP [bp-2],si; JLE taken) and of the rest of a byte (MOV
// [bp-2],0; JMP to the test; CMP; JLE not taken; LODSB; OUT DX,AL; LOOP) from
// each processor's published timings, at its clock.
TEST(PeriodMachine, EachPresetPlaysTuning64AtItsDerivedRate) {
    struct Case {
        const char* name;
        double megahertz;
        int stepCycles, restCycles;
    } cases[] = {
        {"8088", 14.31818 / 3, 32 + 22 + 16, 23 + 15 + 22 + 4 + 12 + 8 + 17},
        {"286", 12, 7 + 7 + 10, 3 + 10 + 7 + 3 + 5 + 3 + 9},
        {"386", 100.0 / 3, 6 + 5 + 10, 2 + 10 + 5 + 3 + 5 + 11 + 12},
        {"486", 200.0 / 3, 3 + 2 + 3, 1 + 3 + 2 + 1 + 5 + 16 + 7},
        {"default", 0, 0, 0}, // 1,380 ns a step, 1,200 ns the rest: no processor of its own
        {"DEFAULT", 0, 0, 0},
    };
    fs::path dir = scratchDir("machine-rate");
    writeFileBytes(dir / "a.raw", soundBytes(2000, 17));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LoggedWrite> writes = headlessLog(dir, "Space 9\n", {"a.raw"}, {"--machine", c.name});
        ASSERT_EQ(writes.size(), 2001u);
        double periodNs = c.megahertz == 0 ? 65 * 1380.0 + 1200.0
                                           : (65.0 * c.stepCycles + c.restCycles) * 1000.0 / c.megahertz;
        double measuredNs = double(writes.back().us - writes.front().us) * 1000.0 / 2000.0;
        // The log keeps whole µs, and each cost is rounded to the nanosecond.
        EXPECT_NEAR(measuredNs, periodNs, 1.0 + 66 * 0.5) << "bytes a second: " << 1e9 / measuredNs;
    }
}

TEST(PeriodMachine, StepsASecondKeepTheDefaultsRatioAndTheDefaultLogIsUnchanged) {
    fs::path dir = scratchDir("machine-steps");
    writeFileBytes(dir / "a.raw", soundBytes(2000, 19));
    std::vector<LoggedWrite> plain = headlessLog(dir, "Space 9\n", {"a.raw"});
    std::vector<LoggedWrite> byName = headlessLog(dir, "Space 9\n", {"a.raw"}, {"--machine", "default"});
    ASSERT_EQ(plain.size(), 2001u);
    ASSERT_EQ(byName.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(byName[i].us, plain[i].us) << "write " << i;
    // 90.9 µs a byte, as in every earlier version.
    EXPECT_EQ(plain[2000].us - plain[0].us, 2000u * (65 * 1380 + 1200) / 1000);

    // A million steps a second: 1,000 ns a step, 870 ns (1,200 / 1,380 of it) the rest.
    std::vector<LoggedWrite> million = headlessLog(dir, "Space 9\n", {"a.raw"}, {"--machine", "1000000"});
    ASSERT_EQ(million.size(), 2001u);
    EXPECT_NEAR(double(million.back().us - million.front().us) * 1000.0 / 2000.0, 65 * 1000.0 + 870.0, 1.0);
}

TEST(PeriodMachine, AnUnknownMachineIsAWrongCommandLine) {
    fs::path dir = scratchDir("machine-wrong");
    for (const char* wrong : {"8086", "9999", "100000001", "1e6", "-5"}) {
        HeadlessRun run = runHeadless(dir, "Space 0 i\n", {"--machine", wrong});
        EXPECT_EQ(run.status, 2) << wrong;
        EXPECT_NE(run.err.find("--machine must be 8088, 286, 386, 486, default or counting steps a second"),
                  std::string::npos)
            << run.err;
    }
}

TEST(PeriodMachine, TheConverterCountsOnTheChosenMachine) {
    // export --plain writes the bytes at the tuning's byte rate, to the
    // nearest whole rate: 7,500 a second at tuning 64 on the 286.
    fs::path dir = scratchDir("machine-convert");
    writeFileBytes(dir / "a.raw", soundBytes(500, 23));
    for (auto [machine, rate] : {std::pair<const char*, uint32_t>{"286", 7500}, {"486", 120120}, {"default", 11001}}) {
        std::string command = "cd " + shellQuote(dir.string()) + " && " + shellQuote(ZX_CONVERT) +
                              " export a.raw a.wav --plain --machine " + machine;
        ASSERT_EQ(std::system(command.c_str()), 0) << machine;
        std::string wav = readFileText(dir / "a.wav");
        ASSERT_GT(wav.size(), 28u);
        uint32_t written = uint32_t(uint8_t(wav[24])) | uint32_t(uint8_t(wav[25])) << 8 |
                           uint32_t(uint8_t(wav[26])) << 16 | uint32_t(uint8_t(wav[27])) << 24;
        EXPECT_EQ(written, rate) << machine;
    }
}

TEST(PeriodMachine, ASettingOffTheMachineChoosesOrSaysWhyNot) {
    struct Case {
        const char* setting;
        MachineCosts costs; // after it, from the default
        bool complains;
    } cases[] = {
        {nullptr, defaultMachine, false},  {"", defaultMachine, false},        {"386", {630, 1440}, false},
        {"8088", {14667, 21162}, false},   {"Default", defaultMachine, false}, {"20000", {50000, 43478}, false},
        {"pentium", defaultMachine, true}, {"386 ", defaultMachine, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        setMachineCosts(defaultMachine);
        testing::internal::CaptureStderr();
        chooseMachine(c.setting, "ZUMMARIX_MACHINE");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(machineCosts().stepNs, c.costs.stepNs);
        EXPECT_EQ(machineCosts().writeNs, c.costs.writeNs);
        EXPECT_EQ(err, c.complains
                           ? "zummarix: ZUMMARIX_MACHINE must be " + machineChoices() + ", not " + c.setting + "\n"
                           : "");
    }
    setMachineCosts(defaultMachine);
}
