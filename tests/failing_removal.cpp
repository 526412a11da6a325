// SPDX-License-Identifier: GPL-2.0-or-later
// Loaded with LD_PRELOAD into a program under test: removing a side file of
// a save (a ".zummarix-" name) always fails with EIO, as on a failing disk.
#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int unlinkat(int folder, const char* name, int flags) {
    const char* slash = std::strrchr(name, '/');
    if (std::strncmp(slash ? slash + 1 : name, ".zummarix-", 10) == 0) {
        errno = EIO;
        return -1;
    }
    return int(syscall(SYS_unlinkat, folder, name, flags));
}
