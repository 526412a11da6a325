// SPDX-License-Identifier: GPL-2.0-or-later
// Loaded with LD_PRELOAD into a program under test: every fsync of a folder
// fails with EIO, as on a failing disk; a file's fsync goes through.
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return int(syscall(SYS_fsync, fd));
}
