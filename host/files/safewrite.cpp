// SPDX-License-Identifier: GPL-2.0-or-later
// Putting a file's new bytes in place so that it holds its old content or the
// new, never a mix: by one rename where that keeps everything the file had,
// else in place, with a synced rescue copy of the old bytes until the new
// ones are synced.
#include "host/files/safewrite.h"
#include "host/files/writefaults.h"
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

// ---- Every change the layer makes, each one open to the injected faults -------------

namespace {

// Each change to a file or a folder is a step a test may kill the program at.
void step() { faultStep(); }

// Every write of a file's bytes goes through here.
ssize_t writeAt(int fd, const char* data, std::size_t size, off_t at) {
    step();
    const off_t held = faultHeldBy(fd);
    if (!faultAdmitsWrite(held, size, at)) return -1;
    ssize_t n = pwrite(fd, data, size, at);
    faultWrote(held, at, n);
    return n;
}

bool syncFile(int fd) {
    step();
    if (faultFailsSync()) return false;
    return fsync(fd) == 0;
}

// The folder's own entries made to last. A folder opened only as a path
// cannot be synced: it is opened again, as the kernel resolves "." in it.
bool syncFolder(int folder) {
    step();
    if (faultFailsFolderSync()) return false;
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
    if (faultRefusesRoom(fd, length)) return false;
#ifdef FALLOC_FL_KEEP_SIZE
    // A file system that cannot reserve room still takes the write.
    if (length > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
#endif
    faultReserved(fd, length);
    return true;
}

bool cutTo(int fd, off_t length) {
    step();
    const off_t held = faultHeldBy(fd);
    if (ftruncate(fd, length) != 0) return false;
    faultCut(fd, held, length);
    return true;
}

bool removeName(int folder, const std::string& name) {
    step();
    if (faultFailsRemoval()) return false;
    const off_t freed = faultFreedByRemoving(folder, name);
    if (unlinkat(folder, name.c_str(), 0) != 0) return false;
    faultRemoved(freed);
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

// An unnamed file could not be linked in: no /proc, and no right to link by
// descriptor. The save is then tried again with a named side file.
bool unnamedCannotBeLinked = false;
// Links an unnamed file in under `name`; never over an existing one.
bool linkUnnamed(int fd, int folder, const std::string& name) {
    step();
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Without the right to link by descriptor: the kernel's own name for it.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    unnamedCannotBeLinked = errno != EEXIST;
    return false;
}

} // namespace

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

// The inode flags a user may set (chattr's d, A, c, C, S and the like), given
// to a new file before its bytes, as some take hold only on an empty file.
// False when they cannot all be given.
bool giveFlags(int from, int to) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_FL_USER_MODIFIABLE)
    int old = 0, now = 0;
    if (ioctl(from, FS_IOC_GETFLAGS, &old) != 0) return true; // a file system without them
    int mask = FS_FL_USER_MODIFIABLE & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
#ifdef FS_NOCOW_FL
    mask |= FS_NOCOW_FL; // chattr +C, which a user may set on an empty file
#endif
    if (ioctl(to, FS_IOC_GETFLAGS, &now) != 0) return (old & mask) == 0;
    if ((now & mask) == (old & mask)) return true;
    int wanted = (now & ~mask) | (old & mask);
    return ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && ioctl(to, FS_IOC_GETFLAGS, &now) == 0 &&
           (now & mask) == (old & mask);
#else
    (void)from;
    (void)to;
    return true;
#endif
}

// What the written file must have again, from the old one: a write clears
// set-id bits and security.capability, so this goes on after the bytes.
struct Keeps {
    struct stat info;
    Attributes attributes;
};

bool readKeeps(int fd, Keeps& keeps) { return fstat(fd, &keeps.info) == 0 && readAttributes(fd, keeps.attributes); }

// Only set-id bits gone: what the kernel leaves of the mode after a write by
// someone who does not own the file (and may not put them back).
bool setIdCleared(mode_t now, mode_t wanted) {
    return ((now ^ wanted) & 07777 & ~06000) == 0 && (now & ~wanted & 06000) == 0;
}

// Owner first (a new owner clears set-id bits and capabilities), then the
// attributes, then the mode; each checked. Written in place (`plain`), set-id
// bits the kernel cleared and the user may not set again stay cleared, as
// after any plain overwrite.
bool giveKeeps(int fd, const Keeps& keeps, bool only, bool plain = false) {
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if ((now.st_uid != keeps.info.st_uid || now.st_gid != keeps.info.st_gid) &&
        fchown(fd, keeps.info.st_uid, keeps.info.st_gid) != 0)
        return false;
    if (!putAttributes(fd, keeps.attributes, only)) return false;
    if (fstat(fd, &now) != 0) return false;
    bool asPlain = plain && setIdCleared(now.st_mode, keeps.info.st_mode);
    if ((now.st_mode & 07777) != (keeps.info.st_mode & 07777) && fchmod(fd, keeps.info.st_mode & 07777) != 0 &&
        !(asPlain && errno == EPERM))
        return false;
    return fstat(fd, &now) == 0 && now.st_uid == keeps.info.st_uid && now.st_gid == keeps.info.st_gid &&
           ((now.st_mode & 07777) == (keeps.info.st_mode & 07777) ||
            (asPlain && setIdCleared(now.st_mode, keeps.info.st_mode)));
}

} // namespace

// ---- The rescue folder ------------------------------------------------------------------

namespace {

// A folder no one but the user (or root) can change: theirs or root's and
// writable by no one else; or a sticky one (a /tmp) whose entry on the way
// down is the user's or root's, which no one else can move there.
bool keptByUserAlone(const struct stat& folder, const struct stat* below) {
    const uid_t me = geteuid();
    if (folder.st_uid != me && folder.st_uid != 0) return false;
    if ((folder.st_mode & 022) == 0) return true;
    return (folder.st_mode & S_ISVTX) && below && (below->st_uid == me || below->st_uid == 0);
}

// Every folder the opened `folder` really lies in, up to `top` (or the root
// when it lies outside it), as ssh checks the way to ~/.ssh. Walked up from
// the folder as opened, so a link on the way is judged by where it led.
bool wayIsTheUsers(int folder, const struct stat* top) {
    struct stat here, below{};
    if (fstat(folder, &here) != 0) return false;
    int at = dup(folder);
    bool ok = false, first = true;
    for (int depth = 0; at >= 0 && depth < 256; ++depth) {
        if (!keptByUserAlone(here, first ? nullptr : &below)) break;
        if (top && sameFile(here, top->st_dev, top->st_ino)) {
            ok = true;
            break;
        }
        int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        if (up < 0 || fstat(up, &above) != 0) {
            if (up >= 0) close(up);
            break;
        }
        close(at);
        at = up;
        if (sameFile(above, here.st_dev, here.st_ino)) { // the root
            ok = true;
            break;
        }
        below = here;
        here = above;
        first = false;
    }
    if (at >= 0) close(at);
    return ok;
}

// `name` in `folder`, made private when missing; -1 if it cannot be.
int privateFolderIn(int folder, const char* name, bool followLink) {
    mkdirat(folder, name, 0700);
    return openat(folder, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// The user's own, and no one else may look in.
bool isPrivate(int folder) {
    struct stat info;
    return fstat(folder, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::string pathOf(const std::string& base, const std::string& under) {
    return base.size() > 1 && base.back() == '/' ? base + under : base + "/" + under;
}

// zummarix/rescue in `base` (opened), each made private when missing, checked
// with the way to it; -1 if any of that fails.
int rescueFolderIn(int base, const struct stat* top) {
    if (!wayIsTheUsers(base, top)) return -1; // nothing is made where another could change it
    int zummarix = privateFolderIn(base, "zummarix", true);
    int rescue = zummarix >= 0 ? privateFolderIn(zummarix, "rescue", true) : -1;
    if (zummarix >= 0) close(zummarix);
    if (rescue >= 0 && (!isPrivate(rescue) || !wayIsTheUsers(rescue, top))) {
        close(rescue);
        rescue = -1;
    }
    return rescue;
}

// The state folder: $XDG_STATE_HOME (made if only it is missing), else
// ~/.local/state in a home that is there (a home is never made).
int stateRescueFolder(std::string& path, bool make) {
    const char* home = std::getenv("HOME");
    std::string homePath = home && home[0] == '/' ? home : "";
    if (homePath.empty()) {
        const passwd* user = getpwuid(geteuid());
        if (user && user->pw_dir && user->pw_dir[0] == '/') homePath = user->pw_dir;
    }
    int homeFolder = homePath.empty() ? -1 : open(homePath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat homeInfo;
    const bool haveHome = homeFolder >= 0 && fstat(homeFolder, &homeInfo) == 0;
    int base = -1;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        path = state;
        if (make) mkdir(state, 0700);
        base = open(state, O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (haveHome) {
        path = pathOf(homePath, ".local/state");
        int local = make ? privateFolderIn(homeFolder, ".local", true)
                         : openat(homeFolder, ".local", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (local >= 0) {
            base = make ? privateFolderIn(local, "state", true)
                        : openat(local, "state", O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(local);
        }
    }
    int rescue = -1;
    if (base >= 0) {
        // From the home down when it lies there; else every folder above it.
        rescue = make ? rescueFolderIn(base, haveHome ? &homeInfo : nullptr) : -1;
        if (!make) {
            int zummarix = openat(base, "zummarix", O_PATH | O_DIRECTORY | O_CLOEXEC);
            rescue = zummarix >= 0 ? openat(zummarix, "rescue", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
            if (zummarix >= 0) close(zummarix);
            if (rescue >= 0 && (!isPrivate(rescue) || !wayIsTheUsers(rescue, haveHome ? &homeInfo : nullptr))) {
                close(rescue);
                rescue = -1;
            }
        }
        close(base);
    }
    if (homeFolder >= 0) close(homeFolder);
    path = pathOf(path, "zummarix/rescue");
    return rescue;
}

// Where the state folder cannot be used: the user's runtime folder, private
// by its own rule, else a private folder of the user's in the temporary one.
int fallbackRescueFolder(int which, std::string& path, bool make) {
    if (which == 0) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/') return -1;
        int base = open(runtime, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (base < 0) return -1;
        struct stat info;
        int rescue = -1;
        if (fstat(base, &info) == 0 && isPrivate(base)) {
            path = pathOf(runtime, "zummarix/rescue");
            if (make) {
                rescue = rescueFolderIn(base, &info);
            } else {
                rescue = openat(base, "zummarix/rescue", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (rescue >= 0 && (!isPrivate(rescue) || !wayIsTheUsers(rescue, &info))) {
                    close(rescue);
                    rescue = -1;
                }
            }
        }
        close(base);
        return rescue;
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string tmp = temporary && temporary[0] == '/' ? temporary : "/tmp";
    int base = open(tmp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return -1;
    // A link planted under the name in a shared folder is never followed.
    const std::string own = "zummarix-" + std::to_string(geteuid());
    int mine = make ? privateFolderIn(base, own.c_str(), false)
                    : openat(base, own.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(base);
    if (mine < 0) return -1;
    int rescue = -1;
    struct stat info;
    if (isPrivate(mine) && fstat(mine, &info) == 0) {
        rescue = make ? privateFolderIn(mine, "rescue", false)
                      : openat(mine, "rescue", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (rescue >= 0 && !isPrivate(rescue)) {
            close(rescue);
            rescue = -1;
        }
    }
    close(mine);
    path = pathOf(pathOf(tmp, own), "rescue");
    return rescue;
}

// The rescue folders in the order they are tried; -1 where one cannot be used.
int rescueFolder(int which, std::string& path, bool make) {
    path.clear();
    return which == 0 ? stateRescueFolder(path, make) : fallbackRescueFolder(which - 1, path, make);
}
constexpr int rescueFolders = 3;

} // namespace

// ---- The rescue copy -------------------------------------------------------------------

namespace {

struct Rescue {
    int folder = -1;
    std::string path;   // the folder's, for messages
    std::string name;   // the copy's; empty while none is there
    std::string record; // "NAME.path", the whole name of the file it is of
};

std::vector<std::pair<std::string, int>> filesLeft;

// Tried twice; what still stands is told as left.
void removeOrTell(int folder, const std::string& path, const std::string& name) {
    if (removeName(folder, name) || errno == ENOENT) return;
    if (removeName(folder, name) || errno == ENOENT) return;
    filesLeft.emplace_back(pathOf(path, name), errno);
}

void dropRescue(Rescue& rescue) {
    int error = errno;
    if (!rescue.name.empty()) removeOrTell(rescue.folder, rescue.path, rescue.name);
    if (!rescue.record.empty()) removeOrTell(rescue.folder, rescue.path, rescue.record);
    if (rescue.folder >= 0) close(rescue.folder);
    rescue = Rescue{};
    errno = error;
}

// `bytes` under `name` in `folder`, seen under that name only once complete
// and synced: unnamed until then, or where the file system has no unnamed
// files, under a hidden name first (a dot, which the notice never counts).
bool writeWhole(int folder, const std::string& name, const std::string& bytes) {
    int fd = -1;
    std::string hidden;
#ifdef O_TMPFILE
    if (!faultRefusesUnnamed()) fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            hidden = ".part-" + randomLetters(12);
            fd = openat(folder, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) return false;
        }
        if (fd < 0) return false;
    }
    bool ok = writeAll(fd, bytes) && syncFile(fd);
    if (ok && hidden.empty()) {
        ok = linkUnnamed(fd, folder, name);
    } else if (ok) {
        step();
        ok = linkat(folder, hidden.c_str(), folder, name.c_str(), 0) == 0;
#ifdef RENAME_NOREPLACE
        // A file system without hard links still never replaces a name.
        if (!ok && errno != EEXIST && renameat2(folder, hidden.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
            ok = true;
            hidden.clear();
        }
#endif
    }
    int error = errno;
    if (!hidden.empty()) removeName(folder, hidden);
    close(fd);
    errno = error;
    return ok;
}

// The file's whole name: its folder as the kernel names the one opened.
std::string wholeName(const WriteTarget& t) {
    char real[4096];
    std::string self = "/proc/self/fd/" + std::to_string(t.folder);
    ssize_t n = readlink(self.c_str(), real, sizeof real);
    std::string folder = n > 0 && real[0] == '/' ? std::string(real, std::size_t(n)) : t.folderName;
    if (folder[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here)) folder = pathOf(here, folder);
    }
    return pathOf(folder, t.leaf);
}

// The old bytes under the file's name, the time and random letters, with a
// record NAME.path of the file's whole name beside them, synced with their
// folder's entries before anything of the file changes. No folder to keep
// them in leaves the bytes in memory only (folder -1, true).
bool keepRescueCopy(const WriteTarget& t, const std::string& old, Rescue& rescue) {
    for (int which = 0; which < rescueFolders && rescue.folder < 0; ++which)
        rescue.folder = rescueFolder(which, rescue.path, true);
    if (rescue.folder < 0) return true;
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    struct stat taken;
    std::string name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = t.leaf.substr(0, 200) + "." + when + "." + randomLetters(6);
        if (fstatat(rescue.folder, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0 &&
            fstatat(rescue.folder, (name + ".path").c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0)
            break;
    }
    bool ok = writeWhole(rescue.folder, name + ".path", wholeName(t) + "\n");
    if (ok) rescue.record = name + ".path";
    ok = ok && writeWhole(rescue.folder, name, old);
    if (ok) rescue.name = name;
    ok = ok && syncFolder(rescue.folder);
    if (!ok) {
        noteFailure();
        noteRescueFailure(rescue.path);
        dropRescue(rescue);
    }
    return ok;
}

} // namespace

namespace {

// A rescue copy, not its record nor a copy still in the making (a hidden
// name of one dot); a copy of a hidden file starts with a dot too.
bool isRescueCopy(const std::string& name) {
    if (name == "." || name == ".." || (name.size() > 5 && name.compare(name.size() - 5, 5, ".path") == 0))
        return false;
    return !(name.rfind(".part-", 0) == 0 && name.find('.', 1) == std::string::npos);
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string rescueCopiesNotice() {
    std::string notice;
    for (int which = 0; which < rescueFolders; ++which) {
        std::string path;
        int folder = rescueFolder(which, path, false);
        if (folder < 0) continue;
        int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!entries) {
            if (listed >= 0) close(listed);
            continue;
        }
        int copies = 0;
        std::string one;
        while (const dirent* entry = readdir(entries)) {
            std::string name = entry->d_name;
            if (!isRescueCopy(name)) continue;
            ++copies;
            if (one.empty() || name < one) one = name;
        }
        closedir(entries);
        if (copies == 0) continue;
        const std::string copy = pathOf(path, one);
        notice += (notice.empty() ? "" : "; ") + std::to_string(copies) +
                  (copies == 1 ? " rescue copy of a file whose save was cut off is in "
                               : " rescue copies of files whose saves were cut off are in ") +
                  path + " (NAME.path says whose); to take one back: cp " + shellQuoted(copy) + " \"$(cat " +
                  shellQuoted(copy + ".path") + ")\"";
    }
    return notice;
}

std::vector<std::pair<std::string, int>> hostFilesLeft() { return filesLeft; }

// ---- Writing in place -----------------------------------------------------------------

namespace {

bool writeInPlace(WriteTarget& t, const std::string& bytes) {
    std::string old;
    Keeps keeps;
    if (!t.readable) return noteFailure(EACCES); // its old content could not be kept
    if (!readAll(t.target, old) || !readKeeps(t.target, keeps)) return noteFailure();
    Rescue rescue;
    if (!old.empty() && !keepRescueCopy(t, old, rescue)) return false;
    if (!reserveRoom(t.target, off_t(bytes.size()))) {
        noteFailure();
        dropRescue(rescue);
        return false;
    }
    const off_t length = off_t(bytes.size());
    if (writeAll(t.target, bytes) && cutTo(t.target, length) && giveKeeps(t.target, keeps, false, true) &&
        syncFile(t.target)) {
        dropRescue(rescue);
        return true;
    }
    noteFailure();
    // The old content goes back from memory; the rescue copy stays only if
    // that fails too.
    if (writeAll(t.target, old) && cutTo(t.target, off_t(old.size())) && giveKeeps(t.target, keeps, false, true) &&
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


// An unnamed file, named only once complete, where the file system has them;
// else a new name no one could have planted anything under.
SideFile createSideFile(int folder, mode_t mode, bool unnamed) {
    SideFile side;
#ifdef O_TMPFILE
    if (unnamed && !faultRefusesUnnamed()) {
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
    else faultFileGone(side.fd);
    close(side.fd);
    side = SideFile{};
    errno = error;
}

bool nameSideFile(SideFile& side, int folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = sideName();
        if (linkUnnamed(side.fd, folder, name)) {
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
        named = linkUnnamed(side.fd, t.folder, t.leaf);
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
    if (!side.name.empty()) removeOrTell(t.folder, t.folderName, side.name);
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
        removeOrTell(t.folder, t.folderName, side.name); // the old file
        side.name.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return noteFailure();
#endif
    if (fstatat(t.folder, t.leaf.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(out, t.device, t.inode))
        return noteFailure(EAGAIN);
    step();
    if (renameat(t.folder, side.name.c_str(), t.folder, t.leaf.c_str()) != 0) return noteFailure();
    faultFileGone(t.target);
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
    if (existing && !giveFlags(t.target, side.fd)) {
        discard(side, t.folder);
        return Replaced::inPlace;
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
    faultBeforeRename();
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
    filesLeft.clear();
    if (!t.throughLink) {
        Replaced result = replace(t, bytes);
        if (result != Replaced::inPlace) return result == Replaced::done;
    }
    if (t.target < 0) return noteFailure(EACCES);
    return writeInPlace(t, bytes);
}
