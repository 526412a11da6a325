// SPDX-License-Identifier: GPL-2.0-or-later
// Inside the file layer: a file to be written, found relative to its folder,
// and the safe ways of putting its new bytes in place (program/dos/hostfile.h
// says what they promise).
#pragma once
#include <string>
#include <sys/types.h>

struct WriteTarget {
    int folder = -1;          // the folder, opened once as the kernel resolved its name
    std::string folderName;   // that name, to see that it still leads there
    std::string leaf;         // the target's name in the folder
    int target = -1;          // the existing target as the kernel opened it; -1 for a new file
    bool readable = false;    // its old content can be read back
    bool throughLink = false; // the name is a link: the file it leads to is written in place
    dev_t device = 0;         // what the name held when it was checked
    ino_t inode = 0;
};

// Finds the target of `host` and opens it; false (and the reason noted) when
// nothing may be written there.
bool openTarget(const std::string& host, WriteTarget& target);
bool putInPlace(WriteTarget& target, const std::string& bytes);
void closeTarget(WriteTarget& target);

// A regular file on a real file system, not one of /proc, /sys and the like.
bool isRealFile(int fd);

// The last failure was the rescue copy's, in the folder `path`.
void noteRescueFailure(const std::string& path);

// Remembers errno (or `error`) for lastHostFileError; always false.
bool noteFailure();
bool noteFailure(int error);
