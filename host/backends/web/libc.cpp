// SPDX-License-Identifier: GPL-2.0-or-later
// What the shared host-file code (host/files/hostfile.cpp) asks of a Linux libc
// and emscripten's libc leaves out. The page's files sit in emscripten's
// memory file system, which keeps no extended attributes: listing says so,
// as a Linux file system without them does, so a safe replacement has none
// to copy; nor can it reserve room ahead, which the layer then goes without.
// Randomness comes from the browser's crypto through getentropy.
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

extern "C" {

ssize_t flistxattr(int, char*, size_t) {
    errno = ENOTSUP;
    return -1;
}

ssize_t fgetxattr(int, const char*, void*, size_t) {
    errno = ENOTSUP;
    return -1;
}

int fsetxattr(int, const char*, const void*, size_t, int) {
    errno = ENOTSUP;
    return -1;
}

int fremovexattr(int, const char*) {
    errno = ENOTSUP;
    return -1;
}

int fallocate(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

ssize_t getrandom(void* buffer, size_t length, unsigned) {
    // getentropy gives at most 256 bytes a call.
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t done = 0; done < length;) {
        size_t piece = length - done < 256 ? length - done : 256;
        if (getentropy(bytes + done, piece) != 0) return done ? ssize_t(done) : -1;
        done += piece;
    }
    return ssize_t(length);
}

} // extern "C"
