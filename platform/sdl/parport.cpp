// SPDX-License-Identifier: GPL-2.0-or-later
// The real parallel port through ppdev (see parport.h). Every call on the
// device goes through open() and ioctl() themselves, nothing buffered, so what
// the kernel gets is exactly one PPWDATA per byte.
#include "platform/sdl/parport.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- State -----------------------------------------------------------------

constexpr int ppdevMajor = 99;                            // /dev/parportN's major number
constexpr int kernelPortCount = 16;                       // the kernel numbers its ports 0 to 15
constexpr uint16_t outputPortChoices[] = {0x378, 0x278};  // what the Output port offers
constexpr uint16_t legacyBases[] = {0x378, 0x278, 0x3BC}; // where a port on the main board sits
// A sleep ends up to the machine's wake-up latency late, so the writer sleeps
// to a margin before a byte's time and spins the rest. The margin follows the
// worst recent oversleep (decaying by 1/256 a byte), with 10 µs to spare,
// but is at most half the wait: a thread that spins through whole byte
// periods under SCHED_FIFO is stopped by the kernel for tens of ms a second
// to let other tasks run, far worse than a rare late byte.
constexpr uint64_t minSleepMarginNs = 20'000;
constexpr uint64_t maxSleepMarginNs = 500'000;
constexpr uint64_t sleepMarginSpareNs = 10'000;
constexpr uint64_t serviceGapNs = 2'000'000; // a gap this long before a byte leaves room to service the window
constexpr uint64_t serviceEveryNs = 20'000'000;
constexpr uint64_t serviceAtLeastNs = 1'000'000'000;
constexpr int realtimePriority = 20; // SCHED_FIFO priority asked for (less if RLIMIT_RTPRIO says so)
// SCHED_FIFO is for waking on time from the sleeps. A sound too fast to sleep
// between its bytes spins through them; the kernel would stop such a thread
// for up to 50 ms a second, so after this long without a sleep it spins on at
// its normal priority instead.
constexpr uint64_t realtimeWithoutSleepNs = 250'000'000;

struct RealPort {
    std::string device;            // its name, as the messages give it
    int fd = -1;                   // -1: not open (could not be, or given up)
    uint16_t base = 0;             // the I/O address it answers at; 0 when unknown
    bool atOutputPorts = false;    // answers at 0x378 and 0x278 too
    bool exclusive = false;        // PPEXCL done on this descriptor
    bool claimed = false;          // ours until the sound ends
    bool refusedThisSound = false; // a claim failed: the DAC has the rest of this sound
    bool toldBusy = false;         // the "busy" line was given (once a run)
};

std::vector<RealPort> ports;
void (*service)() = nullptr;
bool allowRealtime = true;

struct Playing {
    bool on = false;          // a sound is being written to a real port
    RealPort* port = nullptr; // the one it plays on
    ParportSound sound;
    uint64_t lastServiceNs = 0;
    uint64_t worstOversleepNs = 0; // recent, decaying
    uint64_t lastSleepNs = 0;
    bool fifoNow = false; // SCHED_FIFO at this moment
    // What the sound changed of the thread, put back at its end.
    int savedPolicy = SCHED_OTHER;
    sched_param savedParam{};
    int savedSlack = -1;
    bool locked = false;
    int latencyFd = -1;              // a hold on /dev/cpu_dma_latency
    bool toldNormalPriority = false; // the "no real-time" line was given (once a run)
} playing;
ParportSound lastSound;

uint64_t monotonicNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec);
}

void say(const std::string& line) { std::fprintf(stderr, "zummarix: %s\n", line.c_str()); }

// ---- Choosing the port -------------------------------------------------------

// The base address the kernel gives its port `number`; 0 when it gives none.
uint16_t kernelBase(int number) {
    std::string path = "/proc/sys/dev/parport/parport" + std::to_string(number) + "/base-addr";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    char* end = nullptr;
    unsigned long base = std::strtoul(text, &end, 10); // "888\t1912": the base, then the extended registers'
    return end != text && base > 0 && base <= 0xFFFF ? uint16_t(base) : 0;
}

// The kernel's number of an open port: its minor number, or the digits that
// end its name when it is not the ppdev device itself.
int kernelNumber(const RealPort& p) {
    struct stat st;
    if (fstat(p.fd, &st) == 0 && S_ISCHR(st.st_mode) && int(major(st.st_rdev)) == ppdevMajor)
        return int(minor(st.st_rdev));
    size_t digits = p.device.find_last_not_of("0123456789");
    if (digits == std::string::npos || digits + 1 == p.device.size() || p.device.size() - digits > 3) return -1;
    return std::atoi(p.device.c_str() + digits + 1);
}

bool isLegacyBase(uint16_t base) {
    for (uint16_t legacy : legacyBases)
        if (base == legacy) return true;
    return false;
}

bool answersAt(const RealPort& p, uint16_t port) {
    if (p.fd < 0) return false;
    if (p.base != 0 && p.base == port) return true;
    if (!p.atOutputPorts) return false;
    for (uint16_t choice : outputPortChoices)
        if (port == choice) return true;
    return false;
}

// Opens the port; a line on stderr when it cannot be.
bool openPort(RealPort& p) {
    p.fd = ::open(p.device.c_str(), O_RDWR | O_CLOEXEC);
    if (p.fd >= 0) return true;
    int error = errno;
    if (error == EACCES || error == EPERM) say(p.device + ": permission denied \u2014 add yourself to the lp group");
    else if (error == ENOENT) say(p.device + ": no such device (is the ppdev module loaded? modprobe ppdev)");
    else say(p.device + ": cannot be opened (" + std::strerror(error) + ")");
    return false;
}

void closePort(RealPort& p) {
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
    p.claimed = false;
}

// ---- Claiming ----------------------------------------------------------------

bool claim(RealPort& p) {
    if (p.claimed) return true;
    if (p.refusedThisSound) return false;
    // Exclusive: no other driver may take the port back while a sound plays.
    // After the first claim the kernel has registered us and answers 0 again.
    if (!p.exclusive && ::ioctl(p.fd, PPEXCL) == 0) p.exclusive = true;
    if (::ioctl(p.fd, PPCLAIM) == 0) {
        p.claimed = true;
        return true;
    }
    int error = errno;
    p.refusedThisSound = true;
    if (error == EBUSY || error == ENXIO) {
        // The kernel refuses an exclusive claim while another device is
        // registered on the port: another program, or the printer driver.
        if (!p.toldBusy)
            say(p.device + ": busy, another program or driver holds it (the printer driver lp, while loaded)");
        p.toldBusy = true;
        return false;
    }
    say(p.device + ": cannot be claimed (" + std::strerror(error) + ")");
    closePort(p);
    return false;
}

void release(RealPort& p) {
    if (p.claimed && ::ioctl(p.fd, PPRELEASE) != 0) {
        say(p.device + ": cannot be released (" + std::strerror(errno) + ")");
        closePort(p);
    }
    p.claimed = false;
}

// ---- On time -----------------------------------------------------------------

void enterRealtime() {
    // Wake-ups as asked for, not up to the default 50 µs later.
    playing.savedSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    playing.sound.realtime = false;
    playing.locked = false;
    if (!allowRealtime) return;
    pthread_getschedparam(pthread_self(), &playing.savedPolicy, &playing.savedParam);
    int priority = realtimePriority;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0 &&
        limit.rlim_cur < rlim_t(priority))
        priority = int(limit.rlim_cur);
    sched_param param{};
    param.sched_priority = priority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        if (!playing.toldNormalPriority)
            say(playing.port->device +
                ": plays at normal priority; real-time priority (SCHED_FIFO) needs an rtprio "
                "limit in /etc/security/limits.d");
        playing.toldNormalPriority = true;
        return;
    }
    playing.sound.realtime = true;
    playing.fifoNow = true;
    // Keep the processors out of their deep sleep states, whose exit alone
    // can take longer than a byte's time: held while the descriptor is open.
    playing.latencyFd = ::open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    if (playing.latencyFd >= 0) {
        int32_t none = 0;
        if (::write(playing.latencyFd, &none, sizeof none) != sizeof none) {
            ::close(playing.latencyFd);
            playing.latencyFd = -1;
        }
    }
    // No page fault in the middle of a sound; pages not yet touched are
    // locked as they are, rather than all at once now.
    playing.locked = mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0 || mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
}

void leaveRealtime() {
    if (playing.latencyFd >= 0) ::close(playing.latencyFd);
    playing.latencyFd = -1;
    if (playing.locked) munlockall();
    playing.locked = false;
    if (playing.fifoNow) pthread_setschedparam(pthread_self(), playing.savedPolicy, &playing.savedParam);
    playing.fifoNow = false;
    if (playing.savedSlack > 0) prctl(PR_SET_TIMERSLACK, (unsigned long)playing.savedSlack, 0, 0, 0);
}

void sleepUntil(uint64_t ns) {
    timespec t{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Returns at `due` (or at once when it has passed), having kept the window
// serviced where there was room.
void waitUntil(uint64_t due) {
    uint64_t now = monotonicNow();
    if (service && now - playing.lastServiceNs >= serviceAtLeastNs) {
        service();
        playing.lastServiceNs = now = monotonicNow();
    }
    uint64_t& worst = playing.worstOversleepNs;
    worst -= worst / 256;
    bool slept = false;
    while (now < due) {
        uint64_t remaining = due - now;
        if (service && remaining >= serviceGapNs && now - playing.lastServiceNs >= serviceEveryNs) {
            service();
            playing.lastServiceNs = now = monotonicNow();
            continue;
        }
        uint64_t margin = std::min(std::clamp(worst + sleepMarginSpareNs, minSleepMarginNs, maxSleepMarginNs),
                                   remaining / 2);
        if (!slept && margin >= minSleepMarginNs) {
            const uint64_t wake = due - margin;
            sleepUntil(wake);
            now = monotonicNow();
            worst = std::max(worst, now > wake ? now - wake : 0);
            slept = true;
            playing.lastSleepNs = now;
            continue;
        }
        if (playing.fifoNow && now - playing.lastSleepNs > realtimeWithoutSleepNs) {
            pthread_setschedparam(pthread_self(), playing.savedPolicy, &playing.savedParam);
            playing.fifoNow = false;
        }
        relax();
        now = monotonicNow();
    }
}

void beginSound(RealPort& p, uint64_t emulatedNs) {
    playing.on = true;
    playing.port = &p;
    playing.sound = ParportSound{};
    enterRealtime();
    playing.lastServiceNs = playing.lastSleepNs = monotonicNow();
    playing.worstOversleepNs = 0;
    playing.sound.startEmulatedNs = emulatedNs;
    playing.sound.startRealNs = monotonicNow();
}

} // namespace

// ---- parport.h ---------------------------------------------------------------

void parportStart() {
    parportStop();
    const char* setting = std::getenv("ZUMMARIX_LPT");
    if (!setting || !*setting) return;
    if (std::strcmp(setting, "auto") == 0) {
        ports.reserve(kernelPortCount);
        for (int n = 0; n < kernelPortCount; ++n) {
            uint16_t base = kernelBase(n);
            if (base == 0) continue;
            RealPort p;
            p.device = "/dev/parport" + std::to_string(n);
            p.base = base;
            openPort(p);
            ports.push_back(p); // kept even when closed, so it is not asked for again
        }
        if (ports.empty()) say("ZUMMARIX_LPT=auto: the kernel lists no parallel port (/proc/sys/dev/parport)");
        return;
    }
    RealPort p;
    p.device = setting;
    if (openPort(p)) {
        int number = kernelNumber(p);
        p.base = number >= 0 && number < kernelPortCount ? kernelBase(number) : 0;
        p.atOutputPorts = !isLegacyBase(p.base);
    }
    ports.push_back(p);
}

bool parportWrite(uint16_t port, uint8_t value, uint64_t emulatedNs) {
    RealPort* p = nullptr;
    for (RealPort& candidate : ports)
        if (answersAt(candidate, port)) p = &candidate;
    if (!p || !claim(*p)) return false;
    if (!playing.on) beginSound(*p, emulatedNs);
    ParportSound& sound = playing.sound;
    const uint64_t due = sound.startRealNs + (emulatedNs - sound.startEmulatedNs);
    waitUntil(due);
    const uint64_t written = monotonicNow();
    unsigned char level = value;
    if (::ioctl(p->fd, PPWDATA, &level) != 0) {
        say(p->device + ": the write was refused (" + std::strerror(errno) + "); the emulated DAC plays on");
        closePort(*p);
        return false;
    }
    ++sound.bytes;
    const uint64_t lateness = written > due ? written - due : 0;
    if (lateness > parportLateNs) ++sound.late;
    if (lateness > sound.latestNs) sound.latestNs = lateness;
    return true;
}

void parportSoundEnded() {
    for (RealPort& p : ports) {
        release(p);
        p.refusedThisSound = false;
    }
    if (!playing.on) return;
    leaveRealtime();
    const ParportSound& sound = playing.sound;
    if (sound.late > 0)
        say(playing.port->device + ": " + std::to_string(sound.late) + " of " + std::to_string(sound.bytes) +
            " bytes late, the latest by " + std::to_string((sound.latestNs + 500) / 1000) + " \u00b5s");
    lastSound = sound;
    playing.on = false;
    playing.port = nullptr;
}

void parportStop() {
    parportSoundEnded();
    for (RealPort& p : ports) closePort(p);
    ports.clear();
    playing.toldNormalPriority = false;
}

void parportSetService(void (*hook)()) { service = hook; }

void parportAllowRealtime(bool allow) { allowRealtime = allow; }

ParportSound parportLastSound() { return lastSound; }
