// SPDX-License-Identifier: GPL-2.0-or-later
// parport_bench: how close to their emulated times the real port's writer
// (platform/sdl/parport.h) puts a sound's bytes, measured where the kernel
// would get them: the ppdev stand-in of the tests (preloaded; the benchmark
// starts itself again with it when it is not) stamps each PPWDATA with
// CLOCK_MONOTONIC.
//
// Each run writes a 65,535-byte sound at one tuning of the default machine,
// with the other cores idle or all busy, with SCHED_FIFO allowed or not, and
// reports per byte |real - emulated| (real counted from the sound's first
// due time): median, p99 and max in µs, and the bytes later than
// parportLateNs. A run takes as long as the sound: 23 s at tuning 256.
//
//   build/bench/parport_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include "platform/sdl/parport.h"
#include "platform/timing.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t soundBytes = 65'535;

std::string logPath() { return "/tmp/zummarix-parport-bench-" + std::to_string(getpid()) + ".log"; }

// Every core busy at the normal priority, as long as it lives.
struct BusyCores {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit BusyCores(bool on) {
        if (!on) return;
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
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

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    size_t at = size_t(std::ceil(p * double(sorted.size()))) - 1;
    return sorted[std::min(at, sorted.size() - 1)];
}

void realPortTiming(benchmark::State& state) {
    const int tuning = int(state.range(0));
    const bool busy = state.range(1) != 0;
    const bool fifo = state.range(2) != 0;
    const uint64_t period = uint64_t(tuning + 1) * delayStepNanoseconds + portWriteNanoseconds;
    parportAllowRealtime(fifo);
    for (auto _ : state) {
        std::remove(logPath().c_str());
        parportStart();
        BusyCores load(busy);
        uint64_t emulated = 1'000'000;
        for (size_t i = 0; i < soundBytes; ++i, emulated += period) parportWrite(0x378, uint8_t(i * 37), emulated);
        parportSoundEnded();
        ParportSound sound = parportLastSound();
        parportStop();

        std::vector<uint64_t> times = recordedTimes();
        if (times.size() != soundBytes) {
            state.SkipWithError("the stand-in did not record every byte");
            break;
        }
        std::vector<double> errors(times.size());
        uint64_t late = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            const double due = double(sound.startRealNs) + double(i * period);
            const double error = std::fabs(double(times[i]) - due);
            errors[i] = error / 1000.0;
            if (double(times[i]) - due > double(parportLateNs)) ++late;
        }
        std::sort(errors.begin(), errors.end());
        state.counters["median_us"] = percentile(errors, 0.5);
        state.counters["p99_us"] = percentile(errors, 0.99);
        state.counters["max_us"] = errors.back();
        state.counters["late"] = double(late);
        state.counters["fifo"] = sound.realtime ? 1 : 0;
        state.counters["period_us"] = double(period) / 1000.0;
    }
    std::remove(logPath().c_str());
}
BENCHMARK(realPortTiming)
    ->ArgNames({"tuning", "busy", "fifo"})
    ->ArgsProduct({{0, 16, 64, 256}, {0, 1}, {1, 0}})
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
