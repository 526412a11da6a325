// SPDX-License-Identifier: GPL-2.0-or-later
// Putting a file's new bytes in place so that it holds its old content or the
// new, never a mix: by one rename where that keeps everything the file had,
// else in place, with a synced rescue copy of the old bytes until the new
// ones are synced.
#include "platform/safewrite.h"
#include "platform/hostfile_testing.h"
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

// ---- Every change the layer makes, and the injected faults -------------------------

namespace {

HostWriteFaults faults;
// The disk room a reservation holds, as the injected faults count it.
int reservedFile = -1;
off_t reservedEnd = 0;

// Each change to a file or a folder is a step a test may kill the program at.
void step() {
    if (faults.killAtStep > 0 && --faults.killAtStep == 0) kill(getpid(), SIGKILL);
}

off_t sizeOf(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_size : 0;
}

// What a file holds on the disk already: its bytes and the room reserved.
off_t heldBy(int fd) {
    off_t held = sizeOf(fd);
    return fd == reservedFile && reservedEnd > held ? reservedEnd : held;
}

void giveBackRoom(off_t bytes) {
    if (faults.roomLeft >= 0 && bytes > 0) faults.roomLeft += bytes;
}

// Every write of a file's bytes goes through here.
ssize_t writeAt(int fd, const char* data, std::size_t size, off_t at) {
    step();
    if (faults.failingWrite > 0 && --faults.failingWrite == 0) {
        errno = EIO;
        return -1;
    }
    const off_t held = heldBy(fd);
    if (faults.roomLeft >= 0 && at + off_t(size) - held > faults.roomLeft) {
        off_t fits = held + faults.roomLeft - at;
        if (fits <= 0) {
            errno = ENOSPC;
            return -1;
        }
        size = std::size_t(fits);
    }
    ssize_t n = pwrite(fd, data, size, at);
    if (n > 0 && faults.roomLeft >= 0 && at + n > held) faults.roomLeft -= at + n - held;
    return n;
}

bool syncFile(int fd) {
    step();
    if (faults.failingSync > 0 && --faults.failingSync == 0) {
        errno = EIO;
        return false;
    }
    return fsync(fd) == 0;
}

// The folder's own entries made to last. A folder opened only as a path
// cannot be synced: it is opened again, as the kernel resolves "." in it.
bool syncFolder(int folder) {
    step();
    if (faults.failingFolderSync > 0 && --faults.failingFolderSync == 0) {
        errno = EIO;
        return false;
    }
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may write but not read cannot be opened to be synced;
    // some file systems cannot sync a folder at all. Neither is a failure of
    // this save.
    if (fd < 0) return errno == EACCES;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    int error = errno;
    close(fd);
    errno = error;
    return ok;
}

// Room for `length` bytes, so that a full disk fails before anything changes.
bool reserveRoom(int fd, off_t length) {
    step();
    off_t more = length - heldBy(fd);
    if (faults.roomLeft >= 0 && more > faults.roomLeft) {
        errno = ENOSPC;
        return false;
    }
#ifdef FALLOC_FL_KEEP_SIZE
    // A file system that cannot reserve room still takes the write.
    if (length > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
#endif
    if (faults.roomLeft >= 0 && more > 0) faults.roomLeft -= more;
    reservedFile = fd;
    reservedEnd = length;
    return true;
}

bool cutTo(int fd, off_t length) {
    step();
    off_t held = heldBy(fd);
    if (ftruncate(fd, length) != 0) return false;
    giveBackRoom(held - length);
    if (fd == reservedFile) reservedFile = -1;
    return true;
}

bool removeName(int folder, const std::string& name) {
    step();
    struct stat info;
    bool last = fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_nlink == 1;
    if (unlinkat(folder, name.c_str(), 0) != 0) return false;
    if (last) giveBackRoom(info.st_size);
    return true;
}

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

bool sameFile(const struct stat& info, dev_t device, ino_t inode) {
    return info.st_dev == device && info.st_ino == inode;
}

std::string randomLetters(int count) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[16];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the kernel's randomness the name is only less unlikely; the
        // exclusive creation still never opens someone else's file.
        uint64_t seed = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 16);
        for (unsigned char& r : random)
            r = static_cast<unsigned char>((seed = seed * 6364136223846793005ull + 1) >> 56);
    }
    std::string text;
    for (int k = 0; k < count && k < 16; ++k) text += letters[random[k] % (sizeof letters - 1)];
    return text;
}

} // namespace

void setHostWriteFaults(const HostWriteFaults& set) {
    faults = set;
    reservedFile = -1;
}

// ---- Owner, mode and extended attributes ------------------------------------------------

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A file's extended attributes (ACLs among them); false when they cannot be
// read (a file system without them has none).
bool readAttributes(int fd, Attributes& list) {
    list.clear();
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return size == 0 || errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = flistxattr(fd, names.data(), names.size());
    if (size < 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        std::string name = names.c_str() + at;
        at += name.size() + 1;
        if (name.empty()) continue;
        ssize_t length = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (length < 0) return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        length = fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (length < 0) return false;
        value.resize(static_cast<std::size_t>(length));
        list.emplace_back(name, value);
    }
    return true;
}

bool holds(const Attributes& list, const std::pair<std::string, std::string>& attribute) {
    for (const auto& a : list)
        if (a == attribute) return true;
    return false;
}

// Gives `fd` the attributes of `wanted`; with `only`, it keeps no others.
bool putAttributes(int fd, const Attributes& wanted, bool only) {
    Attributes present;
    if (!readAttributes(fd, present)) return false;
    for (const auto& a : present) {
        bool keep = false;
        for (const auto& w : wanted) keep = keep || w.first == a.first;
        if (only && !keep && fremovexattr(fd, a.first.c_str()) != 0) return false;
    }
    for (const auto& w : wanted)
        if (!holds(present, w) && fsetxattr(fd, w.first.c_str(), w.second.data(), w.second.size(), 0) != 0)
            return false;
    Attributes now;
    if (!readAttributes(fd, now)) return false;
    for (const auto& w : wanted)
        if (!holds(now, w)) return false;
    return !only || now.size() == wanted.size();
}

// What the written file must have again, from the old one: a write clears
// set-id bits and security.capability, so this goes on after the bytes.
struct Keeps {
    struct stat info;
    Attributes attributes;
};

bool readKeeps(int fd, Keeps& keeps) { return fstat(fd, &keeps.info) == 0 && readAttributes(fd, keeps.attributes); }

// Owner first (a new owner clears set-id bits and capabilities), then the
// attributes, then the mode; each checked.
bool giveKeeps(int fd, const Keeps& keeps, bool only) {
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if ((now.st_uid != keeps.info.st_uid || now.st_gid != keeps.info.st_gid) &&
        fchown(fd, keeps.info.st_uid, keeps.info.st_gid) != 0)
        return false;
    if (!putAttributes(fd, keeps.attributes, only)) return false;
    if (fstat(fd, &now) != 0) return false;
    if ((now.st_mode & 07777) != (keeps.info.st_mode & 07777) && fchmod(fd, keeps.info.st_mode & 07777) != 0)
        return false;
    return fstat(fd, &now) == 0 && now.st_uid == keeps.info.st_uid && now.st_gid == keeps.info.st_gid &&
           (now.st_mode & 07777) == (keeps.info.st_mode & 07777);
}

} // namespace

// ---- The rescue copy -------------------------------------------------------------------

namespace {

std::string stateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return state;
    const char* home = std::getenv("HOME");
    std::string folder = home && home[0] == '/' ? home : "";
    if (folder.empty()) {
        const passwd* user = getpwuid(geteuid());
        if (user && user->pw_dir && user->pw_dir[0] == '/') folder = user->pw_dir;
    }
    return folder.empty() ? folder : folder + "/.local/state";
}

struct Rescue {
    int folder = -1;
    std::string name;
};

// Every missing folder on the way is made private, as the state folder is.
int openRescueFolder() {
    std::string path = stateFolder();
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    path += "/zummarix/rescue";
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    mkdir(path.c_str(), 0700);
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void dropRescue(Rescue& rescue) {
    if (!rescue.name.empty()) removeName(rescue.folder, rescue.name);
    if (rescue.folder >= 0) close(rescue.folder);
    rescue = Rescue{};
}

// The old bytes under the file's name, the time and random letters, synced
// with their folder entry before anything of the file changes.
bool keepRescueCopy(const std::string& leaf, const std::string& old, Rescue& rescue) {
    rescue.folder = openRescueFolder();
    if (rescue.folder < 0) return false;
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name = leaf.substr(0, 200) + "." + when + "." + randomLetters(6);
        fd = openat(rescue.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) rescue.name = name;
        else if (errno != EEXIST) break;
    }
    bool ok = fd >= 0 && writeAll(fd, old) && syncFile(fd) && syncFolder(rescue.folder);
    int error = errno;
    if (fd >= 0) close(fd);
    if (!ok) dropRescue(rescue);
    errno = error;
    return ok;
}

} // namespace

// ---- Writing in place -----------------------------------------------------------------

namespace {

bool writeInPlace(WriteTarget& t, const std::string& bytes) {
    std::string old;
    Keeps keeps;
    if (!t.readable) return noteFailure(EACCES); // its old content could not be kept
    if (!readAll(t.target, old) || !readKeeps(t.target, keeps)) return noteFailure();
    Rescue rescue;
    if (!old.empty() && !keepRescueCopy(t.leaf, old, rescue)) return noteFailure();
    if (!reserveRoom(t.target, off_t(bytes.size()))) {
        noteFailure();
        dropRescue(rescue);
        return false;
    }
    const off_t length = off_t(bytes.size());
    if (writeAll(t.target, bytes) && cutTo(t.target, length) && giveKeeps(t.target, keeps, false) &&
        syncFile(t.target)) {
        dropRescue(rescue);
        return true;
    }
    noteFailure();
    // The old content goes back from memory; the rescue copy stays only if
    // that fails too.
    if (writeAll(t.target, old) && cutTo(t.target, off_t(old.size())) && giveKeeps(t.target, keeps, false) &&
        syncFile(t.target)) {
        dropRescue(rescue);
    } else if (rescue.folder >= 0) {
        close(rescue.folder);
    }
    return false;
}

} // namespace

// ---- Replacing by rename --------------------------------------------------------------

namespace {

struct SideFile {
    int fd = -1;
    std::string name; // empty while the file has no name
};

std::string sideName() { return ".zummarix-" + randomLetters(12); }

// An unnamed file could not be linked in: no /proc, and no right to link by
// descriptor. The save is then tried again with a named side file.
bool unnamedCannotBeLinked = false;

// An unnamed file, named only once complete, where the file system has them;
// else a new name no one could have planted anything under.
SideFile createSideFile(int folder, mode_t mode, bool unnamed) {
    SideFile side;
#ifdef O_TMPFILE
    if (unnamed) {
        side.fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (side.fd >= 0) return side;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        side.name = sideName();
        side.fd = openat(folder, side.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (side.fd >= 0 || errno != EEXIST) break;
    }
    if (side.fd < 0) side.name.clear();
    return side;
}

void discard(SideFile& side, int folder) {
    int error = errno;
    if (!side.name.empty()) removeName(folder, side.name);
    else giveBackRoom(sizeOf(side.fd));
    close(side.fd);
    side = SideFile{};
    errno = error;
}

// Links an unnamed file in under `name`; never over an existing one.
bool linkUnnamed(const SideFile& side, int folder, const std::string& name) {
    step();
    if (linkat(side.fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Without the right to link by descriptor: the kernel's own name for it.
    std::string self = "/proc/self/fd/" + std::to_string(side.fd);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    unnamedCannotBeLinked = errno != EEXIST;
    return false;
}

bool nameSideFile(SideFile& side, int folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = sideName();
        if (linkUnnamed(side, folder, name)) {
            side.name = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The folder's name still leads to the folder the save was checked in.
bool folderStillThere(const WriteTarget& t) {
    struct stat byName, opened;
    return stat(t.folderName.c_str(), &byName) == 0 && fstat(t.folder, &opened) == 0 &&
           sameFile(byName, opened.st_dev, opened.st_ino);
}

// A new file takes its name only if nothing has it yet.
bool linkInNew(WriteTarget& t, SideFile& side) {
    bool named;
    if (side.name.empty()) {
        named = linkUnnamed(side, t.folder, t.leaf);
    } else {
        step();
        named = false;
#ifdef RENAME_NOREPLACE
        named = renameat2(t.folder, side.name.c_str(), t.folder, t.leaf.c_str(), RENAME_NOREPLACE) == 0;
        if (named) side.name.clear();
        else if (errno != EINVAL && errno != ENOSYS) return noteFailure(errno == EEXIST ? EAGAIN : errno);
#endif
        if (!named) named = linkat(t.folder, side.name.c_str(), t.folder, t.leaf.c_str(), 0) == 0;
        if (!named && errno != EEXIST) {
            // A file system without hard links: the name is checked just
            // before the rename instead.
            struct stat taken;
            if (fstatat(t.folder, t.leaf.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else if (errno == ENOENT) {
                step();
                named = renameat(t.folder, side.name.c_str(), t.folder, t.leaf.c_str()) == 0;
                if (named) side.name.clear();
            }
        }
    }
    if (!named) return noteFailure(errno == EEXIST ? EAGAIN : errno);
    if (!side.name.empty()) removeName(t.folder, side.name);
    side.name.clear();
    if (syncFolder(t.folder)) return true;
    // Not made to last: the new name goes again, so false means no file.
    noteFailure();
    removeName(t.folder, t.leaf);
    return false;
}

#ifdef RENAME_EXCHANGE
bool exchange(const WriteTarget& t, const SideFile& side) {
    step();
    return renameat2(t.folder, side.name.c_str(), t.folder, t.leaf.c_str(), RENAME_EXCHANGE) == 0;
}
#endif

// The new file takes the old one's name. With an exchange, what came out is
// looked at and put back unless it is the file that was checked; without
// one, the name is checked just before the rename.
bool swapIn(WriteTarget& t, SideFile& side) {
    if (side.name.empty() && !nameSideFile(side, t.folder)) return noteFailure();
    struct stat out;
#ifdef RENAME_EXCHANGE
    if (exchange(t, side)) {
        // Put back, the side name holds the new file again, which then goes;
        // if that fails, both stay rather than remove what another put there.
        if (fstatat(t.folder, side.name.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(out, t.device, t.inode)) {
            if (!exchange(t, side)) side.name.clear();
            return noteFailure(EAGAIN);
        }
        if (!syncFolder(t.folder)) {
            noteFailure();
            if (!exchange(t, side)) side.name.clear();
            syncFolder(t.folder);
            return false;
        }
        removeName(t.folder, side.name); // the old file
        side.name.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return noteFailure();
#endif
    if (fstatat(t.folder, t.leaf.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(out, t.device, t.inode))
        return noteFailure(EAGAIN);
    step();
    if (renameat(t.folder, side.name.c_str(), t.folder, t.leaf.c_str()) != 0) return noteFailure();
    giveBackRoom(sizeOf(t.target));
    side.name.clear();
    return syncFolder(t.folder) || noteFailure(); // the new file stands all the same
}

// How a replacement ended: `inPlace` when it would not keep everything the
// old file has, or the folder takes no new file.
enum class Replaced { done, failed, inPlace };

Replaced replaceBy(WriteTarget& t, const std::string& bytes, bool unnamed) {
    const bool existing = t.target >= 0;
    Keeps keeps;
    if (existing && (!readKeeps(t.target, keeps) || keeps.info.st_nlink != 1)) return Replaced::inPlace;
    // A new file asks for 0666 and nothing else: the umask and a default ACL
    // then give it what a plain create gives.
    SideFile side = createSideFile(t.folder, existing ? 0600 : 0666, unnamed);
    if (side.fd < 0) {
        noteFailure();
        return existing ? Replaced::inPlace : Replaced::failed;
    }
    if (!writeAll(side.fd, bytes)) {
        noteFailure();
        discard(side, t.folder);
        return Replaced::failed;
    }
    if (existing && !giveKeeps(side.fd, keeps, true)) {
        discard(side, t.folder);
        return Replaced::inPlace;
    }
    if (!syncFile(side.fd)) {
        noteFailure();
        discard(side, t.folder);
        return Replaced::failed;
    }
    if (faults.beforeRename) faults.beforeRename();
    bool ok = folderStillThere(t) ? (existing ? swapIn(t, side) : linkInNew(t, side)) : noteFailure(EAGAIN);
    if (side.fd >= 0 && (!side.name.empty() || !ok)) discard(side, t.folder);
    else close(side.fd);
    return ok ? Replaced::done : Replaced::failed;
}

Replaced replace(WriteTarget& t, const std::string& bytes) {
    unnamedCannotBeLinked = false;
    Replaced result = replaceBy(t, bytes, true);
    if (result == Replaced::failed && unnamedCannotBeLinked) result = replaceBy(t, bytes, false);
    return result;
}

} // namespace

bool putInPlace(WriteTarget& t, const std::string& bytes) {
    if (!t.throughLink) {
        Replaced result = replace(t, bytes);
        if (result != Replaced::inPlace) return result == Replaced::done;
    }
    if (t.target < 0) return noteFailure(EACCES);
    return writeInPlace(t, bytes);
}
