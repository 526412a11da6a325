// SPDX-License-Identifier: GPL-2.0-or-later
// The undo history: every change a command makes to a slot can be taken back
// (Ctrl+Z) and made again (Ctrl+Y). Ours; the original had none.
//
// - A step is one change to one slot. A command calls beginSlotChange before
//   it touches the slot and endSlotChange once it is done; cancelSlotChange
//   when it turned out to change nothing (a refused Mirror, a Load that found
//   no file). Every change to a slot's bytes, length or `loaded` flag is such
//   a step, so the slot always stands where the last step left it.
// - A step keeps the slot's other state: its bytes where the two differ, its
//   length and `loaded` flag, and its name, whether or not the step changed
//   it: Save renames a slot outside any step, and the name goes with the
//   sound it was saved with. Undo and redo exchange that state with the
//   slot's, so each costs as much as the bytes that changed.
// - The history is bounded: at most undoHistoryBound bytes, the oldest step
//   going first; a full-slot step takes 64 KiB, so at least 255 steps fit.
//   A new step drops the steps that could have been redone. Nothing is
//   written to disk: the history lives as long as the run.
// - The history is part of the editor's state, kept in this piece beside
//   program/model/state.h and reached only through these calls.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t undoHistoryBound = size_t{16} << 20; // bytes the steps may hold in all

// slotNumber 1..3. The slot's state now is the step's "before".
void beginSlotChange(uint8_t slotNumber);
// Keeps the change since beginSlotChange as a step, even one that changed no
// byte (an Enter in a view is a step whatever it did).
void endSlotChange();
void cancelSlotChange();

// Put the slot of the last step back as it was before it, or apply the next
// undone step again, and set that slot's redraw flag. The slot's number, or
// 0 when there is nothing to undo or redo (then nothing changes).
uint8_t undoSlotChange();
uint8_t redoSlotChange();

// Forgets every step (start-up, the exit path).
void clearUndoHistory();

// What the history holds now, for tests and benchmarks.
struct UndoHistoryUse {
    size_t undoable = 0; // steps Ctrl+Z can take back
    size_t redoable = 0; // steps Ctrl+Y can make again
    size_t bytes = 0;    // memory the steps hold, counted against undoHistoryBound
    size_t dropped = 0;  // oldest steps let go for the bound since the last clear
};
UndoHistoryUse undoHistoryUse();
