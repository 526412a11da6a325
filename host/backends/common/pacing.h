// SPDX-License-Identifier: GPL-2.0-or-later
// The pace of the window: timed waits on a running schedule, and how often a
// frame is shown while the program works.
//
// The program's timed waits come in runs (the title animation makes 500 of
// them). Each wait sleeps until a deadline that is the previous deadline plus
// the wait, not "now plus the wait", so the time spent drawing between waits
// and every oversleep are made good and a run takes exactly the sum of its
// waits. A schedule that has fallen far behind (the machine was suspended, the
// program waited for a key meanwhile) starts again from now instead of
// rushing through the waits it missed.
//
// Pure arithmetic on nanosecond clock readings; the back end supplies the clock.
#pragma once
#include <cstdint>

constexpr uint64_t frameIntervalNs = 1'000'000'000 / 60; // at most ~60 frames a second while working
constexpr uint64_t scheduleSlackNs = 100'000'000;        // further behind than this: start afresh

struct WaitSchedule {
    uint64_t deadlineNs = 0; // when the last wait ends
    bool running = false;    // false: the next wait starts from now
};

// The deadline of a wait of `microseconds` that starts at `nowNs`.
constexpr uint64_t scheduleWait(WaitSchedule& s, uint64_t nowNs, uint32_t microseconds) {
    if (!s.running || s.deadlineNs + scheduleSlackNs < nowNs) s.deadlineNs = nowNs;
    s.running = true;
    s.deadlineNs += uint64_t(microseconds) * 1000;
    return s.deadlineNs;
}

// The program did something other than a timed wait (asked for a key): the
// next wait starts a new run.
constexpr void breakSchedule(WaitSchedule& s) { s.running = false; }
