// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/convert.h"
#include "program/dos/hostfile.h"
#include "program/dos/hosterror.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a dangling link at `path` names; empty when `path` is no dangling link.
std::string danglingTarget(const std::string& path) {
    // lstat looks at the link itself and stat follows it, so a link whose stat fails with ENOENT
    // is dangling. One that fails otherwise, such as a loop, gives an empty result and is left to
    // the callers' other checks.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return "";
    if (stat(path.c_str(), &info) == 0 || errno != ENOENT) return "";
    char target[PATH_MAX];
    // readlink puts no NUL at the end, so the string is built from the returned length. If the
    // link cannot be read, "?" keeps the result non-empty, which is how callers know that the link
    // dangles.
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : "?";
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // "a.raw" gives ".", "/a.raw" gives "/" and "x/a.raw" gives "x".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Returns 1 so that a caller can report and leave in one statement, as loadRawSound does.
int failOn(const std::string& file, const std::string& cause) {
    std::fprintf(stderr, "zummarix-convert: %s: %s\n", shownName(file).c_str(), cause.c_str());
    return 1;
}

void noteOn(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "zummarix-convert: %s: %s\n", shownName(file).c_str(), what.c_str());
}

std::string shownName(const std::string& file) { return file == "-" ? "standard input" : shownText(file); }

std::string shownText(const std::string& file) {
    // A newline or another control character would break the message's one
    // line, or do worse on a terminal: such a name is shown quoted, escaped.
    if (std::none_of(file.begin(), file.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; })) return file;
    std::string shown = "\"";
    for (char c : file) {
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 letter would be
        // negative and pass for control characters. From 0x80 up they are copied unchanged.
        const auto byte = uint8_t(c);
        if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else if (c == '"' || c == '\\') shown += std::string("\\") + c;
        else if (byte < 0x20 || byte == 0x7F) {
            // Four characters, such as \x1b, and the closing NUL.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else shown += c;
    }
    return shown + "\"";
}

std::string causeOfError(int error) {
    if (error == EPIPE) return "the pipe was closed by the program reading it";
    return hostErrorText(error);
}

std::string whyNotReadable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        // Saved at once, because the calls inside danglingTarget may overwrite errno.
        int error = errno;
        if (error == ENOENT) {
            std::string target = danglingTarget(path);
            return target.empty() ? "no such file" : "is a link to " + shownName(target) + ", which does not exist";
        }
        if (error == ENAMETOOLONG || error == ELOOP) return causeOfError(error);
        return "cannot be read: " + causeOfError(error);
    }
    if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
    if (!S_ISREG(info.st_mode)) return "is not an ordinary file";
    // The mode bits do not settle whether this user may read the file, so it is opened to find
    // out. Directories and special files were turned away above; opening a pipe here could block.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) return "cannot be read: " + causeOfError(errno);
    std::fclose(probe);
    if (info.st_size == 0) return "is empty";
    return "";
}

std::string whyNotWritten(const std::string& path) {
    // What the write itself ran into, when it says more than the place does.
    const int error = lastHostFileError();
    // The rescue folder failed, not the target: that one is as it was.
    if (std::string rescue = lastHostFileRescue(); !rescue.empty())
        return "not written, left as it was: the rescue copy of its old content could not be made in " + rescue + ": " +
               causeOfError(error);
    // These errors concern the disk or file system rather than the name, so they are reported
    // before the path is examined.
    if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO || error == EROFS)
        return "cannot be written: " + causeOfError(error);
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "cannot be written: it is a directory";
        if (!S_ISREG(info.st_mode)) return "cannot be written: it is not an ordinary file";
        if (access(path.c_str(), W_OK) != 0) return "cannot be written: it is write-protected";
    } else if (errno == ENAMETOOLONG || errno == ELOOP) {
        return "cannot be written: " + causeOfError(errno);
    }
    std::string target = danglingTarget(path);
    // A relative target counts from the link's own folder: "a/b" linking to "c/d" needs the folder
    // "a/c". With no dangling link the value goes unused, as the next test asks for a target
    // first.
    const std::string folder = folderOf(target.empty() || target[0] != '/' ? folderOf(path) + "/" + target : target);
    if (!target.empty() && (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return "cannot be written: it is a link to " + shownName(target) + ", whose folder does not exist";
    if (stat(folderOf(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "cannot be written: no such folder";
    // Creating a file in a folder takes both write and search permission on it.
    if (access(folderOf(path).c_str(), W_OK | X_OK) != 0) return "cannot be written: the folder is write-protected";
    if (error != 0) return "cannot be written: " + causeOfError(error);
    return "cannot be written there";
}

void noteFilesLeft(const std::string& path) {
    for (const auto& [left, error] : hostFilesLeft())
        noteOn(path, "written, but " + left + " is left beside it (it could not be removed: " + causeOfError(error) +
                         "); it may be deleted");
}

// Device and inode together identify a file, so two spellings of a path, a symbolic link or a hard
// link all match. If either side cannot be examined, for instance an output that does not exist
// yet, the answer is false. Only `a` may be "-" for standard input.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    bool known = (a == "-" ? fstat(STDIN_FILENO, &first) : stat(a.c_str(), &first)) == 0 &&
                 stat(b.c_str(), &second) == 0;
    return known && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int finishStandardOutput(int status) {
    // A full disk or a closed pipe shows only at the flush: a run whose
    // output was lost has not succeeded. A standard output closed from the
    // start is no failure when nothing was to go there.
    const bool pending = __fpending(stdout) != 0, earlier = std::ferror(stdout) != 0;
    // Cleared so that a value left by some older call is not taken for the result of fclose. When
    // only an earlier write failed, error stays 0 and EIO stands in for it below.
    errno = 0;
    const bool closeFailed = std::fclose(stdout) != 0;
    int error = errno;
    // EBADF from fclose is forgiven only when nothing was pending and no earlier write failed.
    if (!earlier && !(closeFailed && (pending || error != EBADF))) return status;
    if (error == 0) error = EIO;
    std::fprintf(stderr, "zummarix-convert: standard output: cannot be written: %s\n",
                 error == EBADF ? "it is closed" : causeOfError(error).c_str());
    // A run that had already failed keeps its own status.
    return status == 0 ? 1 : status;
}

std::string withThousands(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: in 65535 that is at i = 2,
        // giving "65,535". The sign is left out of the count and put back at the end.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

std::string secondsText(double seconds) {
    char text[32];
    // 0.05 becomes "50.00 ms", while exactly 0 stays "0.00 s". From a million seconds on, %g keeps
    // the text short enough for the buffer.
    if (seconds > 0 && seconds < 0.1) std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
    else if (seconds < 1e6) std::snprintf(text, sizeof text, "%.2f s", seconds);
    else std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
