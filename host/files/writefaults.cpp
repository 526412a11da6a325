// SPDX-License-Identifier: GPL-2.0-or-later
// The fault injector behind writefaults.h, in the test build alone: without
// ZX_TEST_HOOKS this file is empty. The disk's room is counted as the kernel
// would count it, a reservation included, so that a full disk fails where a
// real one would.
#ifdef ZX_TEST_HOOKS
#include "host/files/writefaults.h"
#include "host/files/hostfile_testing.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The hooks share this plan: its counts tick down as calls arrive, and a negative roomLeft means
// unlimited room, so nothing is booked. faultAdmitsWrite only checks a write; faultWrote then
// charges what was really written, so both need the size held before it.
HostWriteFaults injectedWriteFaults;
// The disk room a reservation holds.
int reservedFile = -1;
off_t reservedEnd = 0;

off_t sizeOf(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_size : 0;
}

void giveBackRoom(off_t bytes) {
    if (injectedWriteFaults.roomLeft >= 0 && bytes > 0) injectedWriteFaults.roomLeft += bytes;
}

// True at the call a count names (1: the next one).
bool reached(int& count) { return count > 0 && --count == 0; }

// A count of 3 lets two calls pass and fails the third; it then rests at 0 and fails no more.
bool failsWith(int& count, int error) {
    if (!reached(count)) return false;
    errno = error;
    return true;
}

} // namespace

void setHostWriteFaults(const HostWriteFaults& set) {
    injectedWriteFaults = set;
    reservedFile = -1;
}

void faultStep() {
    if (reached(injectedWriteFaults.killAtStep)) kill(getpid(), SIGKILL);
}

// A reservation can reach past the file's end, so the larger of the two is already paid for.
off_t faultHeldBy(int fd) {
    off_t held = sizeOf(fd);
    return fd == reservedFile && reservedEnd > held ? reservedEnd : held;
}

bool faultAdmitsWrite(off_t held, std::size_t& size, off_t at) {
    HostWriteFaults& f = injectedWriteFaults;
    if (failsWith(f.failingWrite, EIO)) return false;
    // Only growth past held costs room. With held 100, roomLeft 50, at 80 and size 100, growth is
    // 80, so the write is cut to 70 bytes, ending at 150.
    if (f.roomLeft >= 0 && at + off_t(size) - held > f.roomLeft) {
        off_t fits = held + f.roomLeft - at;
        if (fits <= 0) {
            errno = ENOSPC;
            return false;
        }
        size = std::size_t(fits);
    }
    return true;
}

void faultWrote(off_t held, off_t at, ssize_t written) {
    HostWriteFaults& f = injectedWriteFaults;
    if (written > 0 && f.roomLeft >= 0 && at + written > held) f.roomLeft -= at + written - held;
}

bool faultFailsSync() { return failsWith(injectedWriteFaults.failingSync, EIO); }

bool faultFailsFolderSync() { return failsWith(injectedWriteFaults.failingFolderSync, EIO); }

bool faultRefusesRoom(int fd, off_t length) {
    if (injectedWriteFaults.roomLeft < 0 || length - faultHeldBy(fd) <= injectedWriteFaults.roomLeft) return false;
    errno = ENOSPC;
    return true;
}

void faultReserved(int fd, off_t length) {
    // Worked out before reservedFile changes, because faultHeldBy still has to see the earlier
    // reservation.
    const off_t more = length - faultHeldBy(fd);
    if (injectedWriteFaults.roomLeft >= 0 && more > 0) injectedWriteFaults.roomLeft -= more;
    reservedFile = fd;
    reservedEnd = length;
}

void faultCut(int fd, off_t held, off_t length) {
    giveBackRoom(held - length);
    if (fd == reservedFile) reservedFile = -1;
}

// Unlike the other counts, this fails each of the next so many calls.
bool faultFailsRemoval() {
    if (injectedWriteFaults.failingRemovals <= 0) return false;
    --injectedWriteFaults.failingRemovals;
    errno = EIO;
    return true;
}

off_t faultFreedByRemoving(int folder, const std::string& name) {
    struct stat info;
    // Must run while the name still exists. A file with a second hard link keeps its data, so
    // removing one name frees nothing.
    bool last = fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_nlink == 1;
    return last ? info.st_size : 0;
}

void faultRemoved(off_t freed) { giveBackRoom(freed); }

void faultFileGone(int fd) { giveBackRoom(sizeOf(fd)); }

bool faultRefusesUnnamed() { return injectedWriteFaults.refuseUnnamed; }

void faultBeforeRename() {
    if (injectedWriteFaults.beforeRename) injectedWriteFaults.beforeRename();
}

#endif
