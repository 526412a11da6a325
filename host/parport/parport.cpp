// SPDX-License-Identifier: GPL-2.0-or-later
// The real parallel port through ppdev (see parport.h). Every call on the
// device goes through open() and ioctl() themselves, nothing buffered, so what
// the kernel gets is exactly one PPWDATA per byte.
#include "host/parport/parport.h"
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
constexpr uint16_t highestTypedPort = 0xFFF;              // the Output port field takes three hex digits
// A sleep ends up to the machine's wake-up latency late, so the writer sleeps
// to a margin before a byte's time and spins the rest. The margin follows the
// worst recent oversleep (decaying by 1/256 a byte), with 10 µs to spare,
// from 100 µs, or a quarter of the wait when that is less (a loaded machine
// here wakes a SCHED_FIFO thread 14 µs late at the median, 53 µs at p99, up
// to 0.9 ms), but it is at most half the wait: the rest of each byte's time
// is the machine's, so that it stays usable while a sound plays (a program
// on the same core keeps 36-47% of it at tuning 64, 60-70% at tuning 256).
// Under 20 µs a sleep costs more than it gives, and the writer spins the
// whole wait.
constexpr uint64_t minSleepMarginNs = 20'000;
constexpr uint64_t floorSleepMarginNs = 100'000;
constexpr uint64_t maxSleepMarginNs = 500'000;
constexpr uint64_t sleepMarginSpareNs = 10'000;
constexpr uint64_t serviceGapNs = 2'000'000; // a gap this long before a byte leaves room to service the window
constexpr uint64_t serviceEveryNs = 20'000'000;
constexpr uint64_t serviceAtLeastNs = 1'000'000'000;
constexpr int realtimePriority = 20; // SCHED_FIFO priority asked for (less if RLIMIT_RTPRIO says so)
// SCHED_FIFO is for waking on time from the sleeps, and for not being
// preempted while spinning. A sound too fast to sleep between its bytes spins
// through them: where the kernel throttles real-time threads
// (sched_rt_runtime_us below sched_rt_period_us, 950 of 1,000 ms by default)
// it would stop such a thread for up to 50 ms a second, so after this long
// without a sleep it spins on at its normal priority instead. Where it does
// not throttle, the spin keeps SCHED_FIFO: it takes one core for at most a
// sound (a full slot plays for 1.6 s at tuning 16) while the other cores keep
// the machine going; with a single core to run on, it is given up as though
// throttled, since nothing else could run at all.
constexpr uint64_t realtimeWithoutSleepNs = 250'000'000;

struct RealPort {
    std::string device;            // its name, as the messages give it
    int fd = -1;                   // -1: not open (could not be, or given up)
    uint16_t base = 0;             // the I/O address it answers at; 0 when unknown
    bool atOutputPorts = false;    // answers at 0x378 and 0x278 too
    bool named = false;            // chosen by its device name, not by "auto"
    bool exclusiveAsked = false;   // PPEXCL done on this descriptor (once an open)
    bool claimed = false;          // ours until the sound ends
    bool refusedThisSound = false; // a claim or a write failed: the DAC has the rest of this sound
    bool toldBusy = false;         // the "busy" line was given (once a run)
    bool toldOtherAddress = false; // the "set the Output port" line was given (once a run)
};

std::vector<RealPort> ports;
void (*service)() = nullptr;
bool allowRealtime = true;
bool memoryLocked = false; // mlockall done (once a run, at the first open)
bool lockTried = false;
bool realtimeSpinsOn = true; // a FIFO spin may last the whole sound (see realtimeWithoutSleepNs)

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
    int latencyFd = -1;              // a hold on /dev/cpu_dma_latency
    bool toldNormalPriority = false; // the "no real-time" line was given (once a run)
    bool toldTooFast = false;        // the "too fast to keep on time" line was given (once a run)
    uint64_t shiftNs = 0;            // the stalls so far: the rest of the sound moves by them
    uint64_t lastEmulatedNs = 0;     // the previous byte's emulated time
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

// No page fault in the middle of a sound. Once, at the first port opened:
// locking (and unlocking) all of a process at each sound took 11-17 ms
// before its first byte. Pages not yet touched are locked when first touched.
// Without a memlock limit that allows it the pages stay as they are.
void lockMemory() {
    if (lockTried) return;
    lockTried = true;
    memoryLocked = mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0 ||
                   (errno == EINVAL && mlockall(MCL_CURRENT | MCL_FUTURE) == 0);
}

// Whether the kernel lets a real-time thread spin as long as it likes, and
// there is another core for everything else (see realtimeWithoutSleepNs).
bool realtimeMaySpin() {
    auto number = [](const char* path) -> long long {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        char text[32] = {};
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        return n > 0 ? std::strtoll(text, nullptr, 10) : 0;
    };
    const long long runtime = number("/proc/sys/kernel/sched_rt_runtime_us");
    const long long period = number("/proc/sys/kernel/sched_rt_period_us");
    const bool throttled = runtime >= 0 && (period <= 0 || runtime < period);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const bool otherCore = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
    return !throttled && otherCore;
}

// Opens the port; a line on stderr when it cannot be.
bool openPort(RealPort& p) {
    p.fd = ::open(p.device.c_str(), O_RDWR | O_CLOEXEC);
    p.exclusiveAsked = false;
    if (p.fd >= 0) {
        lockMemory();
        return true;
    }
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
    p.exclusiveAsked = false;
}

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// ---- Claiming ----------------------------------------------------------------

bool claim(RealPort& p) {
    if (p.refusedThisSound) return false;
    if (p.claimed) return true;
    // Exclusive: no other driver may take the port back while a sound plays.
    // Asked once an open, before the first claim, as ppdev wants it; the
    // kernel keeps it for the descriptor.
    if (!p.exclusiveAsked) ::ioctl(p.fd, PPEXCL);
    p.exclusiveAsked = true;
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
    if (error == ENODEV) {
        say(p.device + ": cannot be claimed (" + std::strerror(error) + "); the emulated DAC plays from now on");
        closePort(p);
        return false;
    }
    // A transient fault (EIO): this sound is the DAC's, the next tries again.
    say(p.device + ": cannot be claimed (" + std::strerror(error) + "); the emulated DAC plays this sound");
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
}

void leaveRealtime() {
    if (playing.latencyFd >= 0) ::close(playing.latencyFd);
    playing.latencyFd = -1;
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
        const uint64_t least = std::min(floorSleepMarginNs, remaining / 4);
        const uint64_t margin = std::min(std::clamp(worst + sleepMarginSpareNs, least, maxSleepMarginNs),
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
        if (playing.fifoNow && !realtimeSpinsOn && now - playing.lastSleepNs > realtimeWithoutSleepNs) {
            pthread_setschedparam(pthread_self(), playing.savedPolicy, &playing.savedParam);
            playing.fifoNow = false;
            if (!playing.toldTooFast)
                say(playing.port->device +
                    ": this sound is too fast to keep on time here: its bytes come too close to sleep between, "
                    "and the kernel's real-time throttling (sched_rt_runtime_us) would stop it, so it plays on "
                    "at normal priority");
            playing.toldTooFast = true;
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
    playing.shiftNs = 0;
    playing.lastEmulatedNs = emulatedNs;
    playing.sound.startEmulatedNs = emulatedNs;
    playing.sound.startRealNs = monotonicNow();
}

} // namespace

// ---- parport.h ---------------------------------------------------------------

void parportStart() {
    parportStop();
    const char* setting = std::getenv("ZUMMARIX_LPT");
    if (!setting || !*setting) return;
    realtimeSpinsOn = realtimeMaySpin();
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
        // Ports the Output port's three digits cannot name would never play.
        bool reachable = false;
        for (const RealPort& p : ports) reachable = reachable || (p.fd >= 0 && p.base <= highestTypedPort);
        for (const RealPort& p : ports)
            if (!reachable && p.fd >= 0)
                say("ZUMMARIX_LPT=auto: " + p.device + " is at 0x" + hex(p.base) +
                    ", which the Output port cannot be set to; set ZUMMARIX_LPT=" + p.device + " to play on it");
        return;
    }
    RealPort p;
    p.device = setting;
    p.named = true;
    if (openPort(p)) {
        int number = kernelNumber(p);
        p.base = number >= 0 && number < kernelPortCount ? kernelBase(number) : 0;
        p.atOutputPorts = !isLegacyBase(p.base);
    }
    ports.push_back(p);
}

// A named port at the other of the addresses the Output port may be set to
// than it says: the user meant it to play, so say what to set.
void tellOtherAddress(uint16_t port) {
    for (RealPort& p : ports)
        if (p.named && p.fd >= 0 && !p.toldOtherAddress && isLegacyBase(p.base) && isLegacyBase(port) &&
            p.base != port) {
            say(p.device + " is at 0x" + hex(p.base) + ", the Output port at " + hex(port) +
                ": set the Output port (File menu) to " + hex(p.base) + " to play on it");
            p.toldOtherAddress = true;
        }
}

bool parportWrite(uint16_t port, uint8_t value, uint64_t emulatedNs) {
    RealPort* p = nullptr;
    for (RealPort& candidate : ports)
        if (answersAt(candidate, port)) p = &candidate;
    if (!p) {
        tellOtherAddress(port);
        return false;
    }
    if (!claim(*p)) return false;
    if (!playing.on) beginSound(*p, emulatedNs);
    ParportSound& sound = playing.sound;
    const uint64_t gap = emulatedNs - playing.lastEmulatedNs;
    playing.lastEmulatedNs = emulatedNs;
    const uint64_t due = sound.startRealNs + (emulatedNs - sound.startEmulatedNs) + playing.shiftNs;
    waitUntil(due);
    const uint64_t written = monotonicNow();
    unsigned char level = value;
    if (::ioctl(p->fd, PPWDATA, &level) != 0) {
        // A fault in the middle of a sound (EIO): the rest of it is the
        // DAC's; the next sound claims the port again.
        say(p->device + ": the write was refused (" + std::strerror(errno) + "); the emulated DAC plays this sound");
        p->refusedThisSound = true;
        return false;
    }
    ++sound.bytes;
    const uint64_t lateness = written > due ? written - due : 0;
    if (lateness > parportLateNs) ++sound.late;
    if (lateness > sound.latestNs) sound.latestNs = lateness;
    // A stall: the machine was away. The bytes due meanwhile are not written
    // back to back (after 1.4 ms, 15 of them at tuning 64), which the DAC
    // turns into an audible squeeze; the level holds and the rest of the
    // sound moves by the stall, as on a paused machine.
    if (lateness > std::max(parportStallPeriods * gap, parportLateNs)) {
        playing.shiftNs += lateness;
        ++sound.stalls;
        sound.stalledNs += lateness;
    }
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
    auto micro = [](uint64_t ns) { return std::to_string((ns + 500) / 1000) + " \u00b5s"; };
    if (sound.late > 0)
        say(playing.port->device + ": " + std::to_string(sound.late) + " of " + std::to_string(sound.bytes) +
            " bytes late, the latest by " + micro(sound.latestNs) +
            (sound.stalls == 0 ? std::string()
                               : "; " + std::to_string(sound.stalls) + (sound.stalls == 1 ? " stall" : " stalls") +
                                     " held the level and moved the rest by " + micro(sound.stalledNs)));
    lastSound = sound;
    playing.on = false;
    playing.port = nullptr;
}

void parportStop() {
    parportSoundEnded();
    for (RealPort& p : ports) closePort(p);
    ports.clear();
    playing.toldNormalPriority = false;
    playing.toldTooFast = false;
    if (memoryLocked) munlockall();
    memoryLocked = lockTried = false;
}

void parportSetService(void (*hook)()) { service = hook; }

void parportAllowRealtime(bool allow) { allowRealtime = allow; }

ParportSound parportLastSound() { return lastSound; }
