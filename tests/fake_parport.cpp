// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the kernel's ppdev, preloaded (LD_PRELOAD) into a program
// under test: no parallel port exists on the machines the tests run on.
//
// It takes over open() of the device names in ZX_FAKE_PARPORT_DEVICES
// (separated by ":"), gives a descriptor of /dev/null for each, and answers
// ioctl() on those as drivers/char/ppdev.c does:
//   PPEXCL     0 before the first claim; afterwards 0 if exclusive, else EINVAL
//   PPCLAIM    EINVAL when already claimed; for a port another program holds
//              (ZX_FAKE_PARPORT_HELD) an exclusive claim fails: ENXIO, as the
//              kernel answers a registration it refuses, or the errno named
//              by ZX_FAKE_PARPORT_HELD_ERROR (EBUSY)
//   PPRELEASE, PPWDATA   EINVAL unless claimed
// Faults, counted over the whole run from 1: ZX_FAKE_PARPORT_EIO lists calls
// that fail with EIO as a flaky port's might ("claim:2,data:150": the second
// PPCLAIM and the 150th PPWDATA); ZX_FAKE_PARPORT_STALL ("150:1400") makes
// the 150th PPWDATA take 1,400 µs after it is stamped, as a machine that
// stops for that long. mlockall() and munlockall() are logged too.
// A name in ZX_FAKE_PARPORT_DENIED fails to open with EACCES, as a device
// node of the lp group does for a user outside it. Opening a name under
// /proc/sys/dev/parport opens the same name under ZX_FAKE_PARPORT_PROC
// instead, when that is set: the tests give the ports' base addresses there.
// Likewise /proc/sys/kernel/sched_rt_runtime_us and sched_rt_period_us open
// those names in ZX_FAKE_PARPORT_KERNEL: the kernel's real-time throttling.
//
// What the kernel would have been asked is appended to ZX_FAKE_PARPORT_LOG,
// a line each (flushed at every release and close, and at exit):
//   open DEV | denied DEV | excl DEV RESULT | claim DEV RESULT |
//   release DEV RESULT | data DEV NS VALUE | data DEV EIO | close DEV |
//   mlockall RESULT | munlockall RESULT
// RESULT is 0 or the errno's name; NS the CLOCK_MONOTONIC time of the write
// in nanoseconds, VALUE the byte in decimal. The data lines are kept in
// memory until a flush, so that recording one costs no system call.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct FakePort {
    int fd = -1;
    std::string device;
    bool exclusive = false;
    bool registered = false; // the kernel registers the device at the first claim
    bool claimed = false;
};

struct DataRecord {
    uint64_t ns;
    int port; // index into ports
    unsigned char value;
};

std::vector<FakePort> ports;
std::vector<std::string> pendingLines;
std::vector<DataRecord> pendingData;
long claimCalls = 0, dataCalls = 0;

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using MlockallFn = int (*)(int);
using MunlockallFn = int (*)();

template <typename Fn> Fn real(const char* name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }

bool listed(const char* variable, const char* path) {
    const char* list = std::getenv(variable);
    if (!list || !path) return false;
    std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        if (all.compare(start, end - start, path) == 0 && std::strlen(path) == end - start) return true;
        start = end + 1;
    }
    return false;
}

const char* errorName(int error) {
    switch (error) {
    case 0: return "0";
    case EINVAL: return "EINVAL";
    case ENXIO: return "ENXIO";
    case EBUSY: return "EBUSY";
    case EACCES: return "EACCES";
    case EIO: return "EIO";
    case ENOMEM: return "ENOMEM";
    case EPERM: return "EPERM";
    default: return "EOTHER";
    }
}

// Writes what is pending: lines, or data records, never both (see note()).
void flush() {
    const char* path = std::getenv("ZX_FAKE_PARPORT_LOG");
    std::string text;
    for (const DataRecord& d : pendingData)
        text += "data " + ports[size_t(d.port)].device + " " + std::to_string(d.ns) + " " + std::to_string(d.value) +
                "\n";
    for (const std::string& line : pendingLines) text += line + "\n";
    pendingData.clear();
    pendingLines.clear();
    if (!path || text.empty()) return;
    int fd = real<OpenFn>("open")(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    real<CloseFn>("close")(fd);
}

// The two kinds wait apart, so each flushes the other before it is added:
// the order of the lines stays the order of the calls.
void note(const std::string& line) {
    if (!pendingData.empty()) flush();
    pendingLines.push_back(line);
}

void noteData(const DataRecord& record) {
    if (!pendingLines.empty()) flush();
    pendingData.push_back(record);
}

// Whether call `count` of `kind` ("claim", "data") is listed to fail.
bool faulty(const char* kind, long count) {
    const char* list = std::getenv("ZX_FAKE_PARPORT_EIO");
    std::string want = std::string(kind) + ":" + std::to_string(count);
    for (std::string all = list ? list : ""; !all.empty();) {
        size_t end = all.find(',');
        if (all.substr(0, end) == want) return true;
        all = end == std::string::npos ? "" : all.substr(end + 1);
    }
    return false;
}

void stallAfter(long count) {
    const char* spec = std::getenv("ZX_FAKE_PARPORT_STALL");
    long at = 0, us = 0;
    if (!spec || std::sscanf(spec, "%ld:%ld", &at, &us) != 2 || at != count) return;
    timespec t{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

struct FlushAtExit {
    ~FlushAtExit() { flush(); }
} flushAtExit;

FakePort* portOf(int fd) {
    for (FakePort& p : ports)
        if (p.fd == fd && fd >= 0) return &p;
    return nullptr;
}

// -1 and errno when `path` is a fake name that must fail; the fake
// descriptor when it is one; -2 when it is none of ours.
int openFake(const char* path) {
    if (!path) return -2;
    if (listed("ZX_FAKE_PARPORT_DENIED", path)) {
        note(std::string("denied ") + path);
        flush();
        errno = EACCES;
        return -1;
    }
    if (!listed("ZX_FAKE_PARPORT_DEVICES", path)) return -2;
    int fd = real<OpenFn>("open")("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    if (pendingData.capacity() == 0) pendingData.reserve(1 << 18);
    FakePort p;
    p.fd = fd;
    p.device = path;
    ports.push_back(p);
    note("open " + p.device);
    return fd;
}

// The name to open in place of a /proc path, when a fake tree stands in.
std::string redirected(const char* path) {
    static const char procRealtime[] = "/proc/sys/kernel/sched_rt_";
    const char* fakeKernel = std::getenv("ZX_FAKE_PARPORT_KERNEL");
    if (path && fakeKernel && std::strncmp(path, procRealtime, sizeof procRealtime - 1) == 0)
        return std::string(fakeKernel) + (path + sizeof "/proc/sys/kernel" - 1);
    static const char procParport[] = "/proc/sys/dev/parport";
    const char* fakeTree = std::getenv("ZX_FAKE_PARPORT_PROC");
    if (!path || !fakeTree || std::strncmp(path, procParport, sizeof procParport - 1) != 0) return path ? path : "";
    return std::string(fakeTree) + (path + sizeof procParport - 1);
}

int modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

int answer(FakePort& p, unsigned long request, void* arg) {
    int result = 0;
    switch (request) {
    case PPEXCL:
        if (p.registered) result = p.exclusive ? 0 : EINVAL;
        else p.exclusive = true;
        note("excl " + p.device + " " + errorName(result));
        break;
    case PPCLAIM:
        if (p.claimed) result = EINVAL;
        else if (faulty("claim", ++claimCalls)) result = EIO;
        else if (!p.registered && p.exclusive && listed("ZX_FAKE_PARPORT_HELD", p.device.c_str())) {
            const char* named = std::getenv("ZX_FAKE_PARPORT_HELD_ERROR");
            result = named && std::strcmp(named, "EBUSY") == 0 ? EBUSY : ENXIO;
        } else {
            p.registered = true;
            p.claimed = true;
        }
        note("claim " + p.device + " " + errorName(result));
        flush(); // before the sound's first byte, not during it
        break;
    case PPRELEASE:
        if (!p.claimed) result = EINVAL;
        p.claimed = false;
        note("release " + p.device + " " + errorName(result));
        flush();
        break;
    case PPWDATA:
        if (!p.claimed) {
            result = EINVAL;
            note("data " + p.device + " refused");
            break;
        }
        if (faulty("data", ++dataCalls)) {
            result = EIO;
            note("data " + p.device + " EIO");
            break;
        }
        {
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            noteData({uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec), int(&p - ports.data()),
                      *static_cast<unsigned char*>(arg)});
        }
        stallAfter(dataCalls);
        break;
    default: result = EINVAL; break;
    }
    if (result == 0) return 0;
    errno = result;
    return -1;
}

int openAs(const char* realName, const char* path, int flags, int mode) {
    int fake = openFake(path);
    if (fake != -2) return fake;
    return real<OpenFn>(realName)(redirected(path).c_str(), flags, mode);
}
} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int mode = modeOf(flags, args);
    va_end(args);
    return openAs("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int mode = modeOf(flags, args);
    va_end(args);
    return openAs("open64", path, flags, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int mode = modeOf(flags, args);
    va_end(args);
    if (path[0] == '/') {
        int fake = openFake(path);
        if (fake != -2) return fake;
        return real<OpenatFn>("openat")(dir, redirected(path).c_str(), flags, mode);
    }
    return real<OpenatFn>("openat")(dir, path, flags, mode);
}

int close(int fd) {
    if (FakePort* p = portOf(fd)) {
        note("close " + p->device);
        flush();
        p->fd = -1;
    }
    return real<CloseFn>("close")(fd);
}

int mlockall(int flags) {
    int result = real<MlockallFn>("mlockall")(flags);
    int error = result == 0 ? 0 : errno;
    note(std::string("mlockall ") + errorName(error));
    flush();
    errno = error;
    return result;
}

int munlockall() {
    int result = real<MunlockallFn>("munlockall")();
    int error = result == 0 ? 0 : errno;
    note(std::string("munlockall ") + errorName(error));
    flush();
    errno = error;
    return result;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (FakePort* p = portOf(fd)) return answer(*p, request, arg);
    return real<IoctlFn>("ioctl")(fd, request, arg);
}

} // extern "C"
