// SPDX-License-Identifier: GPL-2.0-or-later
// parport_bench: how close to their emulated times the real port's writer
// (host/parport/parport.h) puts a sound's bytes, measured where the kernel
// would get them: the ppdev stand-in of the tests (preloaded; the benchmark
// starts itself again with it when it is not) stamps each PPWDATA with
// CLOCK_MONOTONIC.
//
// realPortTiming: at one tuning of the default machine, with the other cores
// idle or all busy (a busy loop on each core the benchmark may use), the
// program's writer and a floor writer take turns, four sounds of 5,000 bytes
// each, on the same deadlines. The floor is the best plain user-space writer:
// SCHED_FIFO where permitted, memory locked, a sleep to 100 µs before each
// byte, then a spin. Per byte, the lateness (written − due) in µs: p99 and
// max of each, and the bytes later than parportLateNs, each stall counted
// once (the dues move by it, parportStallPeriods), and the floor's p99 as it
// is, with a burst after each stall (floor_raw_p99). p99_ok and max_ok: the
// program within 1.25 times the floor and 2 µs.
//
// probeShare: the share of its core that a program at the normal priority,
// pinned to the writer's core, gets while a sound plays (the writer pinned
// there too), for the program's writer and the floor, against the probe's
// pace alone just before.
//
//   build/bench/parport_bench [--benchmark_filter=...]
//   taskset -c 0,1 build/bench/parport_bench     # a machine of two cores
#include <benchmark/benchmark.h>
#include "host/parport/parport.h"
#include "program/dos/timing.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t chunkBytes = 5'000;
constexpr int rounds = 4;
constexpr uint64_t floorMarginNs = 100'000;

std::string logPath() { return "/tmp/zummarix-parport-bench-" + std::to_string(getpid()) + ".log"; }

uint64_t monotonicNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec);
}

int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::max(1, CPU_COUNT(&cores)) : 1;
}

// Every core busy at the normal priority, as long as it lives.
struct BusyCores {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit BusyCores(bool on) {
        if (!on) return;
        for (int i = 0; i < usableCores(); ++i)
            threads.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BusyCores() {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
};

// The stand-in's PPWDATA times, in order.
std::vector<uint64_t> recordedTimes() {
    std::vector<uint64_t> times;
    std::ifstream in(logPath());
    std::string word, device;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        uint64_t ns = 0;
        if (fields >> word >> device >> ns && word == "data") times.push_back(ns);
    }
    return times;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t at = size_t(std::ceil(p * double(sorted.size()))) - 1;
    return sorted[std::min(at, sorted.size() - 1)];
}

// The floor: one sound of `count` bytes on /dev/parport0 through the
// stand-in, due every `period` from `start`, a millisecond after it is set
// up.
bool floorSound(size_t count, uint64_t period, uint64_t& start) {
    int fd = ::open("/dev/parport0", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    int policy;
    sched_param saved{}, fifo{};
    pthread_getschedparam(pthread_self(), &policy, &saved);
    fifo.sched_priority = 20;
    bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    bool locked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
    int latency = ::open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    int32_t none = 0;
    if (latency >= 0 && ::write(latency, &none, sizeof none) != sizeof none) {}
    bool ok = ::ioctl(fd, PPEXCL) == 0 && ::ioctl(fd, PPCLAIM) == 0;
    start = monotonicNow() + 1'000'000;
    for (size_t i = 0; ok && i < count; ++i) {
        const uint64_t due = start + i * period;
        if (monotonicNow() + floorMarginNs < due) {
            uint64_t wake = due - floorMarginNs;
            timespec t{time_t(wake / 1'000'000'000), long(wake % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
        }
        while (monotonicNow() < due) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        unsigned char level = uint8_t(i * 37);
        ok = ::ioctl(fd, PPWDATA, &level) == 0;
    }
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    if (latency >= 0) ::close(latency);
    // Left locked: unlocking would unlock the program's writer too.
    (void)locked;
    if (realtime) pthread_setschedparam(pthread_self(), policy, &saved);
    return ok;
}

// The program's writer: one sound of `count` bytes; its first due time.
uint64_t programSound(size_t count, uint64_t period) {
    uint64_t emulated = 1'000'000;
    for (size_t i = 0; i < count; ++i, emulated += period) parportWrite(0x378, uint8_t(i * 37), emulated);
    parportSoundEnded();
    return parportLastSound().startRealNs;
}

// Per byte, written − due in µs. With `stallsMove` the dues move by each
// stall as the program's writer moves them, so that a stall counts once,
// not once for each byte of the burst after it.
struct Lateness {
    std::vector<double> us; // sorted by sortOut()
    uint64_t late = 0;
    uint64_t stalls = 0;
    void sound(const uint64_t* times, size_t count, uint64_t start, uint64_t period, bool stallsMove) {
        double shift = 0;
        for (size_t i = 0; i < count; ++i) {
            double ns = double(times[i]) - double(start + i * period) - shift;
            us.push_back(std::max(0.0, ns) / 1000.0);
            late += ns > double(parportLateNs);
            if (stallsMove && i > 0 && ns > double(std::max(parportStallPeriods * period, parportLateNs))) {
                shift += ns;
                ++stalls;
            }
        }
    }
    void sortOut() { std::sort(us.begin(), us.end()); }
};

void realPortTiming(benchmark::State& state) {
    const int tuning = int(state.range(0));
    const bool busy = state.range(1) != 0;
    const uint64_t period = uint64_t(tuning + 1) * delayStepNanoseconds + portWriteNanoseconds;
    parportAllowRealtime(true);
    for (auto _ : state) {
        std::remove(logPath().c_str());
        parportStart();
        BusyCores load(busy);
        std::vector<uint64_t> floorStarts, programStarts;
        bool ok = true;
        for (int r = 0; r < rounds && ok; ++r) {
            floorStarts.push_back(0);
            ok = floorSound(chunkBytes, period, floorStarts.back());
            programStarts.push_back(programSound(chunkBytes, period));
        }
        const bool realtime = parportLastSound().realtime;
        parportStop();
        std::vector<uint64_t> times = recordedTimes();
        if (!ok || times.size() != 2 * rounds * chunkBytes) {
            state.SkipWithError("the stand-in did not record every byte");
            break;
        }
        // The floor's dues never move: after a stall it writes a burst,
        // each byte of it late (floor_raw). Counted as the program counts,
        // each stall once (floor), the two compare.
        Lateness floor, floorRaw, program;
        for (int r = 0; r < rounds; ++r) {
            const uint64_t* floorTimes = times.data() + 2 * r * chunkBytes;
            floor.sound(floorTimes, chunkBytes, floorStarts[r], period, true);
            floorRaw.sound(floorTimes, chunkBytes, floorStarts[r], period, false);
            program.sound(floorTimes + chunkBytes, chunkBytes, programStarts[r], period, true);
        }
        floor.sortOut();
        floorRaw.sortOut();
        program.sortOut();
        const double p99 = percentile(program.us, 0.99), floorP99 = percentile(floor.us, 0.99);
        const double worst = program.us.back(), floorWorst = floor.us.back();
        state.counters["period_us"] = double(period) / 1000.0;
        state.counters["floor_p99"] = floorP99;
        state.counters["p99"] = p99;
        state.counters["floor_max"] = floorWorst;
        state.counters["max"] = worst;
        state.counters["floor_late"] = double(floor.late);
        state.counters["floor_raw_p99"] = percentile(floorRaw.us, 0.99);
        state.counters["floor_stalls"] = double(floor.stalls);
        state.counters["late"] = double(program.late);
        state.counters["stalls"] = double(program.stalls);
        state.counters["fifo"] = realtime ? 1 : 0;
        // The goal: within 1.25 times the floor, and 2 µs.
        state.counters["p99_ok"] = p99 <= 1.25 * floorP99 + 2 ? 1 : 0;
        state.counters["max_ok"] = worst <= 1.25 * floorWorst + 2 ? 1 : 0;
    }
    std::remove(logPath().c_str());
}
BENCHMARK(realPortTiming)
    ->ArgNames({"tuning", "busy"})
    ->ArgsProduct({{0, 16, 64, 256}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A program at the normal priority on the writer's core, counting.
struct Probe {
    std::atomic<bool> stop{false}, counting{false};
    std::atomic<uint64_t> count{0};
    std::thread thread;
    explicit Probe(int core) {
        thread = std::thread([this, core] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int k = 0; k < 1000; ++k) benchmark::DoNotOptimize(k);
                if (counting.load(std::memory_order_relaxed)) count.store(++n, std::memory_order_relaxed);
            }
        });
    }
    // Its count over `run`, started and stopped around it.
    template <typename Run> uint64_t over(Run run) {
        uint64_t before = count.load();
        counting = true;
        run();
        counting = false;
        return count.load() - before;
    }
    ~Probe() {
        stop = true;
        thread.join();
    }
};

void probeShare(benchmark::State& state) {
    const int tuning = int(state.range(0));
    const bool floorWriter = state.range(1) != 0;
    const uint64_t period = uint64_t(tuning + 1) * delayStepNanoseconds + portWriteNanoseconds;
    const size_t bytes = std::max<size_t>(2'000, size_t(1'000'000'000 / period)); // a second at least
    const int core = sched_getcpu();
    cpu_set_t one, all;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    parportAllowRealtime(true);
    for (auto _ : state) {
        Probe probe(core);
        // Alone: the probe's pace while this thread sleeps.
        uint64_t t0 = monotonicNow();
        uint64_t alone = probe.over([] { usleep(300'000); });
        double alonePerNs = double(alone) / double(monotonicNow() - t0);
        std::remove(logPath().c_str());
        parportStart();
        t0 = monotonicNow();
        uint64_t shared = probe.over([&] {
            uint64_t start = 0;
            if (floorWriter) floorSound(bytes, period, start);
            else programSound(bytes, period);
        });
        double ns = double(monotonicNow() - t0);
        parportStop();
        state.counters["period_us"] = double(period) / 1000.0;
        state.counters["probe_share_pct"] = 100.0 * double(shared) / (alonePerNs * ns);
    }
    pthread_setaffinity_np(pthread_self(), sizeof all, &all);
    std::remove(logPath().c_str());
}
BENCHMARK(probeShare)
    ->ArgNames({"tuning", "floor"})
    ->ArgsProduct({{0, 16, 64, 256}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // The stand-in must be in place before anything opens a port.
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "fake_parport")) {
        setenv("LD_PRELOAD", ZX_FAKE_PARPORT, 1);
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("parport_bench: cannot start again with the stand-in");
        return 1;
    }
    setenv("ZUMMARIX_LPT", "/dev/parport0", 1);
    setenv("ZX_FAKE_PARPORT_DEVICES", "/dev/parport0", 1);
    setenv("ZX_FAKE_PARPORT_LOG", logPath().c_str(), 1);
    // The writers' wake-ups as asked for, both of them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
