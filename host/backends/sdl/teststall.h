// SPDX-License-Identifier: GPL-2.0-or-later
// A test's stand-in for a main thread that stops in the middle of a playback,
// as on a loaded machine: built only into the window's test binary
// (ZX_TEST_HOOKS), never into the program. ZUMMARIX_TEST_STALL says when and
// for how long, once a sound:
//   ms:AFTER:FOR      AFTER ms of real time after the sound's first write
//   writes:AFTER:FOR  at the sound's AFTER-th port write
// The back end calls testStallPoint wherever its main thread passes during a
// playback: at each port write and while it waits for the sound to play.
#pragma once

#ifdef ZX_TEST_HOOKS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

inline void testStallPoint(bool isWrite, bool soundStarts) {
    using Clock = std::chrono::steady_clock;
    static bool parsed = false, byWrites = false, done = true;
    static long after = 0, stallMs = 0, writes = 0;
    static Clock::time_point start;
    if (!parsed) {
        parsed = true;
        const char* spec = std::getenv("ZUMMARIX_TEST_STALL");
        char kind[8] = {};
        if (spec && std::sscanf(spec, "%7[a-z]:%ld:%ld", kind, &after, &stallMs) == 3)
            byWrites = std::strcmp(kind, "writes") == 0;
        else stallMs = 0;
    }
    if (stallMs <= 0) return;
    if (soundStarts) {
        start = Clock::now();
        writes = 0;
        done = false;
    }
    if (isWrite) ++writes;
    if (done) return;
    bool due = byWrites ? writes >= after : Clock::now() - start >= std::chrono::milliseconds(after);
    if (!due) return;
    done = true;
    std::fprintf(stderr, "zummarix: test stall of %ld ms\n", stallMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
}
#else
inline void testStallPoint(bool, bool) {}
#endif
