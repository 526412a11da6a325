#include "platform/hostfile.h"
#include "platform/dostext.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

struct HostFile {
    std::FILE* stream = nullptr; // reading
    bool writing = false;
    std::string bytes;           // everything written, put in place by closeFile
    std::string folder;          // where the target is, and its name there
    std::string leaf;
    int target = -1;             // the existing target; -1 for a new file
    bool targetReadable = false; // its old content can be kept for writing back
};

// ---- Names ---------------------------------------------------------------------

namespace {

struct RememberedName {
    std::string shown; // the program's text
    std::string host;  // the host name it came from (the latest, when ambiguous)
    bool ambiguous = false;
};
std::vector<RememberedName> rememberedNames;

// Each code-page character as the host writes it, in UTF-8.
std::string plainHostName(const std::string& name) {
    std::string host;
    for (unsigned char c : name) {
        uint32_t cp = codePointOf(c);
        if (cp < 0x80) {
            host += static_cast<char>(cp);
        } else if (cp < 0x800) {
            host += static_cast<char>(0xC0 | (cp >> 6));
            host += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            host += static_cast<char>(0xE0 | (cp >> 12));
            host += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            host += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return host;
}

// The code point of the well-formed UTF-8 character at `p` and its length in
// `size`; -1 for anything else (stray, cut short, overlong, surrogate).
long decodeUtf8(const unsigned char* p, int& size) {
    unsigned char lead = p[0];
    if (lead < 0x80) {
        size = 1;
        return lead;
    }
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) size = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) size = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) size = 4;
    else return -1;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    long cp = lead & (0x7F >> size);
    for (int k = 1; k < size; ++k) {
        unsigned char c = p[k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return -1;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

// The host name for `name`; false when it is to be written but stands for
// more than one host file.
bool hostNameOf(const std::string& name, bool forWriting, std::string& host) {
    const RememberedName* best = nullptr;
    for (const RememberedName& r : rememberedNames) {
        if (r.shown.size() > name.size() || (best && r.shown.size() <= best->shown.size())) continue;
        std::size_t start = name.size() - r.shown.size();
        if (name.compare(start, std::string::npos, r.shown) != 0) continue;
        if (start > 0 && name[start - 1] != '/') continue;
        best = &r;
    }
    if (!best) {
        host = plainHostName(name);
        return true;
    }
    if (forWriting && best->ambiguous) return false;
    host = plainHostName(name.substr(0, name.size() - best->shown.size())) + best->host;
    return true;
}

} // namespace

std::string nameFromHost(const char* hostName) {
    if (!hostName) return {};
    std::string shown;
    const auto* bytes = reinterpret_cast<const unsigned char*>(hostName);
    for (const unsigned char* p = bytes; *p;) {
        int size = 0;
        long cp = decodeUtf8(p, size);
        if (cp < 0) {
            shown = hostName;
            break;
        }
        uint8_t dosByte = codePageByte(static_cast<uint32_t>(cp));
        shown += dosByte ? static_cast<char>(dosByte) : '?';
        p += size;
    }
    if (shown.empty()) return shown;
    for (RememberedName& r : rememberedNames) {
        if (r.shown != shown) continue;
        if (r.host != hostName) {
            r.ambiguous = true;
            r.host = hostName;
        }
        return shown;
    }
    rememberedNames.push_back({shown, hostName, false});
    return shown;
}

std::string hostNameFor(const std::string& name) {
    std::string host;
    hostNameOf(name, false, host);
    return host;
}

void forgetHostNames() { rememberedNames.clear(); }

// ---- Injected failures -------------------------------------------------------------

namespace {

HostWriteFaults faults;
int lastError = 0;

// Every write of a file's bytes goes through here.
ssize_t writeAt(int fd, const char* data, std::size_t size, off_t at) {
    if (faults.failingWrite > 0 && --faults.failingWrite == 0) {
        errno = lastError = EIO;
        return -1;
    }
    if (faults.roomLeft == 0) {
        errno = lastError = ENOSPC;
        return -1;
    }
    if (faults.roomLeft > 0 && size > static_cast<std::size_t>(faults.roomLeft)) size = faults.roomLeft;
    ssize_t n = pwrite(fd, data, size, at);
    if (n < 0) lastError = errno;
    if (n > 0 && faults.roomLeft > 0) faults.roomLeft -= n;
    return n;
}

bool syncFile(int fd) {
    if (faults.failingSync > 0 && --faults.failingSync == 0) {
        errno = lastError = EIO;
        return false;
    }
    if (fsync(fd) == 0) return true;
    lastError = errno;
    return false;
}

// A file's bytes that are given up count as room again.
void giveBackRoom(off_t size) {
    if (faults.roomLeft >= 0) faults.roomLeft += size;
}

} // namespace

void setHostWriteFaults(const HostWriteFaults& set) { faults = set; }

int lastHostFileError() { return lastError; }

// ---- Reading -------------------------------------------------------------------------

HostFile* openForReading(const char* name) {
    if (!name) return nullptr;
    std::string host = hostNameFor(name);
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    std::FILE* stream = std::fopen(host.c_str(), "rb");
    if (!stream) return nullptr;
    auto* file = new HostFile;
    file->stream = stream;
    return file;
}

bool fileExists(const char* name) {
    struct stat info;
    return name && lstat(hostNameFor(name).c_str(), &info) == 0;
}

long fileSize(HostFile* file) {
    if (!file || file->writing) return 0;
    struct stat info;
    if (fstat(fileno(file->stream), &info) != 0) return 0;
    return static_cast<long>(info.st_size);
}

int readByte(HostFile* file) {
    if (!file || file->writing) return -1;
    int c = std::fgetc(file->stream);
    return c == EOF ? -1 : c;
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

// Follows links at the end of `path` to the name of the file they lead to,
// which need not exist yet. False for a loop or a name that cannot be looked at.
bool followLinks(std::string& path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof link)) return false;
        std::string next(link, static_cast<std::size_t>(n));
        // A relative link is read from the folder it stands in.
        path = next[0] == '/' ? next : folderOf(path) + "/" + next;
    }
    return false;
}

HostFile* startWriting(std::string host) {
    if (host.empty() || !followLinks(host)) return nullptr;
    auto* file = new HostFile;
    file->writing = true;
    file->folder = folderOf(host);
    file->leaf = leafOf(host);
    struct stat info;
    bool ok = !file->leaf.empty();
    if (ok && lstat(host.c_str(), &info) == 0) {
        ok = S_ISREG(info.st_mode);
        if (ok) {
            file->target = open(host.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            file->targetReadable = file->target >= 0;
            if (file->target < 0) file->target = open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            ok = file->target >= 0 && fstat(file->target, &info) == 0 && S_ISREG(info.st_mode);
        }
    } else if (ok) {
        // A new file: its folder has to take it.
        ok = stat(file->folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
             access(file->folder.c_str(), W_OK | X_OK) == 0;
    }
    if (ok) return file;
    lastError = errno;
    if (file->target >= 0) close(file->target);
    delete file;
    return nullptr;
}

} // namespace

HostFile* createForWriting(const char* name) {
    if (!name || !*name) return nullptr;
    std::string host;
    if (!hostNameOf(name, true, host)) return nullptr;
    return startWriting(host);
}

void writeByte(HostFile* file, uint8_t value) {
    if (file && file->writing) file->bytes += static_cast<char>(value);
}

// ---- Writing: putting the bytes in place ------------------------------------------------

namespace {

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = writeAt(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::string& bytes) {
    char block[65536];
    bytes.clear();
    for (;;) {
        ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(block, static_cast<std::size_t>(n));
    }
}

bool emptyFile(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || ftruncate(fd, 0) != 0) return false;
    giveBackRoom(info.st_size);
    return true;
}

// Names of a file's extended attributes; false when they cannot be listed (a
// file system without them has none).
bool attributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return size == 0 || errno == ENOTSUP;
    std::string list(static_cast<std::size_t>(size), '\0');
    size = flistxattr(fd, list.data(), list.size());
    if (size < 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        std::string name = list.c_str() + at;
        at += name.size() + 1;
        if (!name.empty()) names.push_back(name);
    }
    return true;
}

// Gives `to` exactly the extended attributes (ACLs among them) of `from`.
bool copyAttributes(int from, int to) {
    std::vector<std::string> wanted, present;
    if (!attributeNames(from, wanted) || !attributeNames(to, present)) return false;
    for (const std::string& name : present) {
        bool keep = false;
        for (const std::string& w : wanted) keep = keep || w == name;
        if (!keep && fremovexattr(to, name.c_str()) != 0) return false;
    }
    for (const std::string& name : wanted) {
        ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = fgetxattr(from, name.c_str(), value.data(), value.size());
        if (size < 0 || fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) return false;
    }
    return true;
}

// The new file gets the old one's owner, group, attributes and mode, or the
// rename is not taken: the owner first, as changing it clears set-id bits.
bool giveItWhatTheOldHad(int side, int target) {
    struct stat old, now;
    if (fstat(target, &old) != 0 || old.st_nlink != 1) return false;
    if (fchown(side, old.st_uid, old.st_gid) != 0) return false;
    if (!copyAttributes(target, side) || fchmod(side, old.st_mode & 07777) != 0) return false;
    return fstat(side, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777);
}

// A new file gets the mode a plain create would give it.
bool giveItANewFilesMode(int side) {
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(side, 0666 & ~mask) == 0;
}

std::string sideName() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the kernel's randomness the name is only less unlikely; the
        // exclusive creation still never opens someone else's file.
        uint64_t seed = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 16);
        for (unsigned char& r : random) r = static_cast<unsigned char>((seed = seed * 6364136223846793005ull + 1) >> 56);
    }
    std::string name = ".zummarix-";
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    return name;
}

struct SideFile {
    int fd = -1;
    std::string name; // empty while the file has no name
};

// An unnamed file, linked in once complete, where that is possible; else a
// new name no one could have planted anything under.
SideFile createSideFile(int folder, bool unnamed) {
    SideFile side;
#ifdef O_TMPFILE
    if (unnamed) {
        side.fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (side.fd >= 0) return side;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        side.name = sideName();
        side.fd = openat(folder, side.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (side.fd >= 0 || errno != EEXIST) break;
    }
    if (side.fd < 0) side.name.clear();
    return side;
}

// Links an unnamed file in under a fresh name; never over an existing one.
bool nameSideFile(SideFile& side, int folder) {
    std::string self = "/proc/self/fd/" + std::to_string(side.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = sideName();
        if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && linkat(side.fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)) {
            side.name = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// How a try at writing beside the target ended. `notKept`: the rename would
// not keep everything, or the folder takes no new file: write in place.
enum class Beside { done, notKept, writeFailed, cannotName };

Beside tryBesideAndRename(HostFile& file, int folder, bool unnamed) {
    SideFile side = createSideFile(folder, unnamed);
    if (side.fd < 0) return Beside::notKept;
    Beside result = Beside::done;
    if (!(file.target >= 0 ? giveItWhatTheOldHad(side.fd, file.target) : giveItANewFilesMode(side.fd)))
        result = Beside::notKept;
    else if (!writeAll(side.fd, file.bytes) || !syncFile(side.fd))
        result = Beside::writeFailed;
    else if (side.name.empty() && !nameSideFile(side, folder))
        result = Beside::cannotName;
    else if (renameat(folder, side.name.c_str(), folder, file.leaf.c_str()) != 0)
        result = Beside::notKept;
    struct stat info;
    if (result != Beside::done) {
        if (fstat(side.fd, &info) == 0) giveBackRoom(info.st_size);
        if (!side.name.empty()) unlinkat(folder, side.name.c_str(), 0);
    }
    close(side.fd);
    if (result != Beside::done) return result;
    // The old file's bytes are free now. Some file systems cannot sync a
    // folder; the rename stands all the same.
    if (file.target >= 0 && fstat(file.target, &info) == 0) giveBackRoom(info.st_size);
    fsync(folder);
    return Beside::done;
}

bool writeInPlace(HostFile& file) {
    std::string old;
    if (!file.targetReadable || !readAll(file.target, old)) return false;
    if (!emptyFile(file.target)) return false;
    if (writeAll(file.target, file.bytes) && syncFile(file.target)) return true;
    // The old content goes back as it was.
    if (emptyFile(file.target) && writeAll(file.target, old)) syncFile(file.target);
    return false;
}

bool putInPlace(HostFile& file) {
    int folder = open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Beside result = Beside::notKept;
    if (folder >= 0) {
        result = tryBesideAndRename(file, folder, true);
        if (result == Beside::cannotName) result = tryBesideAndRename(file, folder, false);
        close(folder);
    }
    // A write that failed beside the target leaves it as it was.
    if (result == Beside::notKept && file.target >= 0) return writeInPlace(file);
    return result == Beside::done;
}

} // namespace

bool closeFile(HostFile* file) {
    if (!file) return false;
    bool ok = true;
    if (!file->writing) {
        std::fclose(file->stream);
    } else {
        ok = putInPlace(*file);
        if (file->target >= 0) close(file->target);
    }
    delete file;
    return ok;
}

bool replaceFile(const std::string& name, const std::string& bytes) {
    HostFile* file = startWriting(name);
    if (!file) return false;
    file->bytes = bytes;
    return closeFile(file);
}
