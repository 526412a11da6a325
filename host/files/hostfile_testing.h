// SPDX-License-Identifier: GPL-2.0-or-later
// For tests only: failures injected into the file layer's own writes. Only
// the test build has them (ZX_TEST_HOOKS: the tests link the file layer built
// with its injector, writefaults.cpp); the program never includes this
// header. Counting starts when the faults are set and stays until the counts
// run out or another set replaces them (HostWriteFaults{} ends them).
//
// Which calls a save makes, in order (each is one step):
// - A replacement: write and sync of the new file beside the target; then,
//   for an existing target, linking it in under a side name and the rename;
//   the folder's sync; the removal of the side name (the old file). A failure
//   up to the rename leaves the target untouched.
// - In place: write and sync of the rescue copy's record (the file's whole
//   name) and its linking in, the same for the rescue copy, the rescue
//   folder's sync;
//   the reservation of room; the write over the target, its cut to length and
//   its sync; the removal of the rescue copy and its record. After a failure,
//   one more write, cut and sync put the old bytes back.
// The layer hands a file's bytes over in one write and writes again only the
// rest of a short one.
#pragma once
#include <functional>

#ifndef ZX_TEST_HOOKS
#error "the injected faults exist only in the test build (ZX_TEST_HOOKS)"
#endif

struct HostWriteFaults {
    int failingWrite = 0;                    // this write (1: the next one) fails with EIO; 0: none
    long roomLeft = -1;                      // bytes the disk still takes: a write past them is cut
                                             // short, the next fails with ENOSPC, as does a
                                             // reservation of more; cutting or removing a file
                                             // gives its bytes back; -1: no limit
    int failingSync = 0;                     // this fsync of a file fails with EIO; 0: none
    int failingFolderSync = 0;               // this fsync of a folder fails with EIO; 0: none
    int killAtStep = 0;                      // the process is killed (SIGKILL) at this step; 0: never
    int failingRemovals = 0;                 // so many removals of a name in a row fail with EIO
    bool refuseUnnamed = false;              // no unnamed files (O_TMPFILE), as on some file systems
    std::function<void()> beforeRename = {}; // called just before the new file takes its name
};
void setHostWriteFaults(const HostWriteFaults& faults);
