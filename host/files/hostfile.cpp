// SPDX-License-Identifier: GPL-2.0-or-later
// The host-file calls: reading, and finding what a save writes (the safe
// writing itself is host/files/safewrite.cpp, the names host/files/hostnames.cpp).
#include "program/dos/hostfile.h"
#include "host/files/hostnames.h"
#include "host/files/safewrite.h"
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
std::string lastRescue;

} // namespace

bool noteFailure(int error) {
    lastError = error ? error : EIO;
    lastRescue.clear();
    return false;
}

void noteRescueFailure(const std::string& path) { lastRescue = path; }

std::string lastHostFileRescue() { return lastRescue; }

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

// A kernel setting of fs.protected_*; 1 (their usual value) when unreadable.
int protectionLevel(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    char text[8] = {};
    ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) close(fd);
    return n > 0 && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 1;
}

// The kernel's rules for what this layer follows and opens itself, as an open
// by name would apply them: a link someone else planted in a sticky folder
// others may write is not followed (fs.protected_symlinks), and a file
// someone else made there is not opened as O_CREAT would (fs.protected_regular).
bool linkMayBeFollowed(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == geteuid() || (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) ||
        folder.st_uid == link.st_uid)
        return true;
    return protectionLevel("/proc/sys/fs/protected_symlinks") == 0;
}

bool fileMayBeOpened(const struct stat& folder, const struct stat& file) {
    if (!(folder.st_mode & S_ISVTX) || file.st_uid == folder.st_uid || file.st_uid == geteuid()) return true;
    const int level = protectionLevel("/proc/sys/fs/protected_regular");
    return level == 0 || !((folder.st_mode & S_IWOTH) || (level >= 2 && (folder.st_mode & S_IWGRP)));
}

// The checked regular file `path` (an O_PATH descriptor) opened for writing
// as itself, through the kernel's name for the descriptor: a name flipped to
// a device or FIFO meanwhile is never opened. Without /proc, by name beside it.
int reopen(int path, int folder, const std::string& name, int flags) {
    std::string self = "/proc/self/fd/" + std::to_string(path);
    int fd = open(self.c_str(), flags);
    if (fd < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
        fd = openat(folder, name.c_str(), flags | O_NOFOLLOW);
    return fd;
}

// The target found link by link, each link's folder part resolved by the
// kernel, and what is at the end checked before it is opened, as the
// descriptor that was checked: only a regular file is ever opened. A link
// whose file is not there yet makes it, never opening what came there first.
bool openExisting(WriteTarget& t, const struct stat& checked) {
    int folder = t.folder, ownFolder = -1;
    std::string name = t.leaf;
    auto end = [&](bool ok) {
        if (ownFolder >= 0) close(ownFolder);
        return ok;
    };
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat folderInfo, info;
        if (fstat(folder, &folderInfo) != 0) return end(noteFailure());
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || hop == 0) return end(noteFailure(errno == ENOENT ? EAGAIN : errno));
            t.target = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | flags, 0666);
            t.readable = t.target >= 0;
            if (t.target < 0) return end(noteFailure(errno == EEXIST ? EAGAIN : errno));
            return end(isRealFile(t.target));
        }
        if (hop == 0 && !sameFile(info, checked)) return end(noteFailure(EAGAIN));
        if (S_ISLNK(info.st_mode)) {
            if (!linkMayBeFollowed(folderInfo, info)) return end(noteFailure(EACCES));
            char text[4096];
            ssize_t n = readlinkat(folder, name.c_str(), text, sizeof text);
            if (n <= 0 || n == ssize_t(sizeof text)) return end(noteFailure(n < 0 ? errno : ENAMETOOLONG));
            std::string to(text, std::size_t(n));
            if (to.back() == '/') return end(noteFailure(EISDIR));
            std::size_t slash = to.rfind('/');
            std::string part = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
            int next = openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) return end(noteFailure());
            if (ownFolder >= 0) close(ownFolder);
            folder = ownFolder = next;
            name = slash == std::string::npos ? to : to.substr(slash + 1);
            continue;
        }
        if (!S_ISREG(info.st_mode)) return end(noteFailure(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
        if (!fileMayBeOpened(folderInfo, info)) return end(noteFailure(EACCES));
        int path = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (path < 0) return end(noteFailure());
        struct stat opened;
        bool same = fstat(path, &opened) == 0 && S_ISREG(opened.st_mode) && sameFile(opened, info);
        if (!same || !isRealFile(path)) {
            close(path);
            return end(same ? false : noteFailure(EAGAIN));
        }
        t.target = reopen(path, folder, name, O_RDWR | flags);
        t.readable = t.target >= 0;
        if (t.target < 0 && errno == EACCES) t.target = reopen(path, folder, name, O_WRONLY | flags);
        int error = errno;
        close(path);
        if (t.target < 0) return end(noteFailure(error));
        if (fstat(t.target, &opened) != 0 || !sameFile(opened, info)) return end(noteFailure(EAGAIN));
        return end(true);
    }
    return end(noteFailure(ELOOP));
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
