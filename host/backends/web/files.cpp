// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of program/dos/hostfile.h: the program's files in
// emscripten's memory file system, which the page keeps in the browser's
// storage (page.js). One user, no links, no other owners, no devices: what the
// Linux file layer guards against cannot happen here, so a save is simply the
// new bytes in a side file that takes the old one's name by a rename, and a
// file is whole or untouched. The names are the host's (host/files/hostnames).
#include "program/dos/hostfile.h"
#include "host/files/hostnames.h"
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

struct HostFile {
    int fd = -1; // reading
    std::string block;
    std::size_t next = 0; // block[next..] not yet given out
    bool writing = false;
    std::string host;  // the file a write goes to
    std::string bytes; // everything written, put in place by closeFile
};

namespace {

int lastError = 0;

bool failed(int error) {
    lastError = error ? error : EIO;
    return false;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What a save may write over: a regular file, or nothing yet in a folder.
bool writable(const std::string& host) {
    if (host.empty() || host.back() == '/') return failed(host.empty() ? ENOENT : EISDIR);
    struct stat info;
    if (stat(host.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return failed(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return true;
    }
    if (errno != ENOENT) return failed(errno);
    if (stat(folderOf(host).c_str(), &info) != 0) return failed(errno);
    return S_ISDIR(info.st_mode) || failed(ENOTDIR);
}

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
    return true;
}

bool putInPlace(const std::string& host, const std::string& bytes) {
    std::string side = folderOf(host) + "/.zummarix-XXXXXX";
    int fd = mkstemp(side.data());
    if (fd < 0) return failed(errno);
    bool ok = writeAll(fd, bytes) && (fsync(fd) == 0 || failed(errno));
    if (close(fd) != 0 && ok) ok = failed(errno);
    if (ok && rename(side.c_str(), host.c_str()) != 0) ok = failed(errno);
    if (!ok) unlink(side.c_str());
    return ok;
}

// The page watches writes by their whole paths (page.js), as the kernel
// would give them.
std::string wholePath(std::string host) {
    if (host.empty() || host.front() == '/') return host;
    char here[4096];
    if (!getcwd(here, sizeof here)) return host;
    std::string whole = here;
    if (whole.back() != '/') whole += '/';
    return whole + host;
}

HostFile* startWriting(std::string host) {
    host = wholePath(std::move(host));
    if (!writable(host)) return nullptr;
    auto* file = new HostFile;
    file->writing = true;
    file->host = std::move(host);
    return file;
}

} // namespace

int lastHostFileError() { return lastError; }

HostFile* openForReading(const char* name) {
    if (!name) return nullptr;
    std::string host = hostNameFor(name);
    struct stat info;
    if (stat(host.c_str(), &info) != 0) {
        failed(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        failed(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return nullptr;
    }
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failed(errno);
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
    struct stat info;
    if (!file || file->writing || fstat(file->fd, &info) != 0) return 0;
    return static_cast<long>(info.st_size);
}

// Read in blocks: each read is a call out to the page's script.
int readByte(HostFile* file) {
    if (!file || file->writing) return -1;
    if (file->next == file->block.size()) {
        file->block.resize(32768);
        ssize_t n;
        do n = read(file->fd, file->block.data(), file->block.size());
        while (n < 0 && errno == EINTR);
        file->block.resize(n > 0 ? std::size_t(n) : 0);
        file->next = 0;
        if (file->block.empty()) return -1;
    }
    return static_cast<unsigned char>(file->block[file->next++]);
}

HostFile* createForWriting(const char* name) {
    if (!name || !*name) {
        failed(ENOENT);
        return nullptr;
    }
    std::string host;
    if (!hostNameOf(name, true, host)) {
        failed(ENOTUNIQ);
        return nullptr;
    }
    return startWriting(std::move(host));
}

void writeByte(HostFile* file, uint8_t value) {
    if (file && file->writing) file->bytes += static_cast<char>(value);
}

bool closeFile(HostFile* file) {
    if (!file) return false;
    bool ok = true;
    if (file->writing) ok = putInPlace(file->host, file->bytes);
    else close(file->fd);
    delete file;
    return ok;
}

bool replaceFile(const std::string& name, std::string bytes) {
    HostFile* file = startWriting(name);
    if (!file) return false;
    file->bytes = std::move(bytes);
    return closeFile(file);
}
