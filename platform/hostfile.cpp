// SPDX-License-Identifier: GPL-2.0-or-later
// The host-file calls: reading, and finding what a save writes (the safe
// writing itself is platform/safewrite.cpp, the names platform/hostnames.cpp).
#include "platform/hostfile.h"
#include "platform/hostnames.h"
#include "platform/safewrite.h"
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#if __has_include(<linux/magic.h>)
#include <linux/magic.h>
#endif

// A file read a byte at a time is read from the kernel in large blocks: a
// whole sound takes two or three reads, not a stream lock per byte.
constexpr size_t readBlock = 32768;

struct HostFile {
    int fd = -1; // reading
    std::unique_ptr<uint8_t[]> block;
    size_t next = 0, held = 0; // block[next..held) not yet given out
    bool ended = false;        // the end (or a failed read) was met
    bool writing = false;
    std::string bytes; // everything written, put in place by closeFile
    WriteTarget target;
};

namespace {

int lastError = 0;

} // namespace

bool noteFailure(int error) {
    lastError = error ? error : EIO;
    return false;
}

bool noteFailure() { return noteFailure(errno); }

int lastHostFileError() { return lastError; }

// Files of the kernel's own pseudo file systems pass for regular files; their
// "content" is the kernel's settings and state.
bool isRealFile(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return noteFailure();
    if (!S_ISREG(info.st_mode)) return noteFailure(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
#ifdef PROC_SUPER_MAGIC
    struct statfs where;
    if (fstatfs(fd, &where) != 0) return noteFailure();
    const unsigned long pseudo[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
        SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, 0x62656570 /* configfs */,
        EFIVARFS_MAGIC,   BPF_FS_MAGIC,       PSTOREFS_MAGIC,      SELINUX_MAGIC,
        SMACK_MAGIC,      DEVPTS_SUPER_MAGIC};
    for (unsigned long magic : pseudo)
        if (static_cast<unsigned long>(where.f_type) == magic) return noteFailure(EINVAL);
#endif
    return true;
}

// ---- Reading -------------------------------------------------------------------------

HostFile* openForReading(const char* name) {
    if (!name) return nullptr;
    std::string host = hostNameFor(name);
    // A device is not even opened; one swapped in after the look is refused
    // once open, and non-blocking, so a FIFO never waits for a writer.
    struct stat info;
    if (stat(host.c_str(), &info) != 0) {
        noteFailure();
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        noteFailure(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return nullptr;
    }
    int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        noteFailure();
        return nullptr;
    }
    if (!isRealFile(fd)) {
        close(fd);
        return nullptr;
    }
    auto* file = new HostFile;
    file->fd = fd;
    return file;
}

bool fileExists(const char* name) {
    struct stat info;
    return name && lstat(hostNameFor(name).c_str(), &info) == 0;
}

long fileSize(HostFile* file) {
    if (!file || file->writing) return 0;
    struct stat info;
    if (fstat(file->fd, &info) != 0) return 0;
    return static_cast<long>(info.st_size);
}

namespace {

// The next block from the kernel, and its first byte; -1 at the end.
[[gnu::noinline]] int readBlockAndByte(HostFile* file) {
    if (file->ended || file->writing) return -1;
    if (!file->block) file->block.reset(new uint8_t[readBlock]); // left unset: read fills it
    ssize_t n;
    do n = read(file->fd, file->block.get(), readBlock);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        file->ended = true;
        return -1;
    }
    file->next = 1;
    file->held = size_t(n);
    return file->block[0];
}

} // namespace

int readByte(HostFile* file) {
    if (!file) return -1;
    if (file->next == file->held) return readBlockAndByte(file); // always so for a file being written
    return file->block[file->next++];
}

// ---- Writing: finding the target ---------------------------------------------------------

namespace {

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The target as the kernel opens it with O_CREAT, as cp would: that is where
// protected_regular (and, through a link, protected_symlinks) applies.
bool openExisting(WriteTarget& t, const struct stat& checked) {
    int follow = t.throughLink ? 0 : O_NOFOLLOW;
    if (t.throughLink) {
        // What the link leads to is looked at before it is opened: a device
        // is never opened at all.
        struct stat to;
        if (fstatat(t.folder, t.leaf.c_str(), &to, 0) == 0) {
            if (!S_ISREG(to.st_mode)) return noteFailure(S_ISDIR(to.st_mode) ? EISDIR : EINVAL);
        } else if (errno != ENOENT) {
            return noteFailure();
        }
    }
    const int flags = O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow;
    t.target = openat(t.folder, t.leaf.c_str(), O_RDWR | flags, 0666);
    t.readable = t.target >= 0;
    if (t.target < 0 && errno == EACCES) t.target = openat(t.folder, t.leaf.c_str(), O_WRONLY | flags, 0666);
    if (t.target < 0) return noteFailure(errno == ELOOP && !t.throughLink ? EAGAIN : errno);
    if (!isRealFile(t.target)) return false;
    struct stat opened;
    if (fstat(t.target, &opened) != 0) return noteFailure();
    if (!t.throughLink && !sameFile(opened, checked)) return noteFailure(EAGAIN);
    return true;
}

} // namespace

bool openTarget(const std::string& host, WriteTarget& t) {
    t.folderName = folderOf(host);
    t.leaf = leafOf(host);
    if (t.leaf.empty()) return noteFailure(EISDIR);
    t.folder = open(t.folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.folder < 0 && errno == EINVAL) t.folder = open(t.folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t.folder < 0) return noteFailure();
    struct stat checked;
    if (fstatat(t.folder, t.leaf.c_str(), &checked, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(checked.st_mode)) return noteFailure(EISDIR);
        if (!S_ISREG(checked.st_mode) && !S_ISLNK(checked.st_mode)) return noteFailure(EINVAL);
        t.throughLink = S_ISLNK(checked.st_mode);
        t.device = checked.st_dev;
        t.inode = checked.st_ino;
        return openExisting(t, checked);
    }
    if (errno != ENOENT) return noteFailure();
    // A new file: its folder has to take it.
    if (faccessat(t.folder, ".", W_OK | X_OK, 0) != 0) return noteFailure();
    return true;
}

void closeTarget(WriteTarget& t) {
    if (t.target >= 0) close(t.target);
    if (t.folder >= 0) close(t.folder);
    t.target = t.folder = -1;
}

namespace {

HostFile* startWriting(const std::string& host) {
    if (host.empty()) {
        noteFailure(ENOENT);
        return nullptr;
    }
    auto* file = new HostFile;
    file->writing = true;
    if (openTarget(host, file->target)) return file;
    closeTarget(file->target);
    delete file;
    return nullptr;
}

} // namespace

HostFile* createForWriting(const char* name) {
    if (!name || !*name) {
        noteFailure(ENOENT);
        return nullptr;
    }
    std::string host;
    if (!hostNameOf(name, true, host)) {
        noteFailure(ENOTUNIQ);
        return nullptr;
    }
    return startWriting(host);
}

void writeByte(HostFile* file, uint8_t value) {
    if (file && file->writing) file->bytes += static_cast<char>(value);
}

bool closeFile(HostFile* file) {
    if (!file) return false;
    bool ok = true;
    if (!file->writing) {
        close(file->fd);
    } else {
        ok = putInPlace(file->target, file->bytes);
        closeTarget(file->target);
    }
    delete file;
    return ok;
}

bool replaceFile(const std::string& name, std::string bytes) {
    HostFile* file = startWriting(name);
    if (!file) return false;
    file->bytes = std::move(bytes);
    return closeFile(file);
}
