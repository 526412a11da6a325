// SPDX-License-Identifier: GPL-2.0-or-later
// Where the file layer's own writes meet the faults a test injects
// (hostfile_testing.h): safewrite.cpp calls these at every change it makes.
// Only the test build has the injector behind them (ZX_TEST_HOOKS,
// writefaults.cpp); everywhere else each is empty and compiles to nothing,
// so the installed programs carry none of it.
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>

#ifdef ZX_TEST_HOOKS

void faultStep();          // each change to a file or a folder: the process may be killed here
off_t faultHeldBy(int fd); // what a file holds on the injected disk, before a write or a cut
bool faultAdmitsWrite(off_t held, std::size_t& size, off_t at); // false (errno set): it fails; may cut it short
void faultWrote(off_t held, off_t at, ssize_t written);
bool faultFailsSync();                       // true: errno is EIO
bool faultFailsFolderSync();                 // true: errno is EIO
bool faultRefusesRoom(int fd, off_t length); // true: errno is ENOSPC
void faultReserved(int fd, off_t length);
void faultCut(int fd, off_t held, off_t length);
bool faultFailsRemoval();                                        // true: errno is EIO
off_t faultFreedByRemoving(int folder, const std::string& name); // asked before a removal...
void faultRemoved(off_t freed);                                  // ...and given back once it is done
void faultFileGone(int fd); // an unnamed side file or a replaced file: its room comes back
bool faultRefusesUnnamed();
void faultBeforeRename();

#else

inline void faultStep() {}
inline off_t faultHeldBy(int) { return 0; }
inline bool faultAdmitsWrite(off_t, std::size_t&, off_t) { return true; }
inline void faultWrote(off_t, off_t, ssize_t) {}
inline bool faultFailsSync() { return false; }
inline bool faultFailsFolderSync() { return false; }
inline bool faultRefusesRoom(int, off_t) { return false; }
inline void faultReserved(int, off_t) {}
inline void faultCut(int, off_t, off_t) {}
inline bool faultFailsRemoval() { return false; }
inline off_t faultFreedByRemoving(int, const std::string&) { return 0; }
inline void faultRemoved(off_t) {}
inline void faultFileGone(int) {}
inline bool faultRefusesUnnamed() { return false; }
inline void faultBeforeRename() {}

#endif
