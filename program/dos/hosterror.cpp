// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/hosterror.h"

#include <cerrno>
#include <cstring>

// Several values carry a meaning of the host-file code that the system's own wording would miss:
// EAGAIN is reported as a change during the save, and ENOTUNIQ as a name shared by two files.
std::string hostErrorText(int error) {
    switch (error) {
    case 0: return "the cause is unknown";
    case ENOENT: return "no such file or folder";
    case EISDIR: return "it is a folder";
    case EINVAL: return "it is not an ordinary file";
    case ENOTUNIQ: return "the name stands for two files";
    case EAGAIN: return "it was changed during the save";
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "too large for the file system";
    case ENAMETOOLONG: return "the name is too long for the file system";
    case EROFS: return "the file system is read-only";
    case ELOOP: return "its links lead round in a circle";
    case EIO: return "the device reported an input/output error";
    case EACCES:
    case EPERM: return "permission denied";
    // The text is copied into the returned string, so a later strerror call cannot change it.
    default: return std::strerror(error);
    }
}
