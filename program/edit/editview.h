// SPDX-License-Identifier: GPL-2.0-or-later
// The edit view that Volume, Cut, Fade and Echo run in: a framed full-width
// view of the current slot with markers moved by the arrow keys; Enter applies
// the command at the markers and shows the result, Esc leaves.
//
// - Markers are screen coordinates held by the running command (a row for a
//   horizontal marker, a column for a vertical one), always even. Their images
//   are XOR-put, so putting one twice at the same place restores the screen:
//   that is how a marker is hidden. A marker is on the screen only while the
//   command waits for a key.
// - The view restores nothing when it ends: the main loop puts its saved screen
//   back and redraws the slot when its redraw flag is set.
// - Every coordinate is the 640x200 screen's, rectangles inclusive.
#pragma once
#include <cstdint>

#include "program/model/state.h"
#include "program/dos/keyboard.h"

// Which command the edit mode is running; each brings its row (below) and its
// operation (a case of the edit mode's one switch). `count` is how many there
// are, not a command: a new one goes before it.
enum class EditCommand : uint8_t { volume, cut, fade, echo, count };

// The markers of one pass. Only the ones the command uses mean anything.
struct EditMarkers {
    int16_t upper = 0, lower = 0;            // level-marker pair: rows, upper + lower = 228
    int16_t cursorX = 0;                     // position cursor: column 8..632
    int16_t leftCursor = 0, rightCursor = 0; // Cut's two cursors
};

// Everything the edit view knows of a command but its operation: one row each,
// in EditCommand's order. The marker sets it shows and moves are drawn and
// moved in the order of these fields (the level pair, the cursor, Cut's pair).
struct EditCommandRow {
    EditCommand command;
    const char* header;                 // 43 characters at (280,28)
    EditMarkers start;                  // where the markers stand at the start of every pass
    bool levelPair = false;             // shows and moves the level-marker pair
    bool positionCursor = false;        // shows and moves the position cursor
    bool cutCursors = false;            // shows and moves Cut's two cursors
    bool ctrlEnterEnds = false;         // Ctrl+Enter ends the marker loop too, as Enter does
    bool betweenReferenceLines = false; // the waveform between Volume's dotted lines, name and length in the header
};
const EditCommandRow& editCommandRow(EditCommand command);

// A pass without its drawing: what one key does to the markers of the row's
// sets, and what the key that ended the loop, Enter or Ctrl+Enter, does to
// the slot at those markers.
void moveEditMarkers(const EditCommandRow& row, EditMarkers& markers, int16_t key);
void applyEditCommand(EditCommand command, SampleSlot& slot, const EditMarkers& markers, int16_t key);

// Blanks (6,25)-(633,194) as a closing and opening movement (87 rectangles,
// each followed by a drawing pace: about 0.2 s in a window), draws the frame,
// the header rule and the raised edge, writes the 43-character header at
// (280,28). Leaves the drawing colour at 1.
void drawEditFrame(const char* header);

// XOR puts of the marker images: horizontalMarker over (7..626, row),
// verticalMarker over (column, 37..192).
void flipHorizontalMarker(int16_t row);
void flipVerticalMarker(int16_t column);

// The shared marker keys, with their clamps. Keys they do not use move nothing.
void moveLevelMarkers(EditMarkers& markers, int16_t key);   // Up apart, Down together
void movePositionCursor(EditMarkers& markers, int16_t key); // Left/Right, Home/End, Ctrl+Left/Right

// A cursor column as a byte index: floor(column * length / 625), the product
// in 32 bits. The column itself, not its distance from the waveform's left
// edge, so the index can lie past `length`.
int32_t columnToIndex(int16_t column, int32_t length);

// The whole command: nothing when the current slot never held a sound;
// otherwise the frame, then passes until Esc.
void runEditMode(EditCommand command);
