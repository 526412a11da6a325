// SPDX-License-Identifier: GPL-2.0-or-later
// Cut ("4"): the stretch between two cursors is removed and the rest of the
// sound closes up behind it.
#include "program/edit/commands.h"
#include "program/edit/operations.h"
#include <algorithm>

void runCut() { runEditMode(EditCommand::cut); }

void moveCutCursors(EditMarkers& m, int16_t key) {
    auto moveBy = [](int16_t& column, int step) { column = static_cast<int16_t>(column + step); };
    switch (key) {
    case keyRight:
        moveBy(m.leftCursor, 2);
        moveBy(m.rightCursor, 2);
        break;
    case keyLeft:
        moveBy(m.leftCursor, -2);
        moveBy(m.rightCursor, -2);
        break;
    case keyCtrlRight: moveBy(m.rightCursor, 2); break; // the stretch widens
    case keyCtrlLeft: moveBy(m.rightCursor, -2); break; // the stretch narrows
    case keyHome:
        m.leftCursor = 8;
        m.rightCursor = 10;
        break;
    case keyEnd:
        m.leftCursor = 630;
        m.rightCursor = 632;
        break;
    case ' ':
        m.leftCursor = 320;
        m.rightCursor = 322;
        break;
    default: break;
    }
    // In exactly this order: the third uses rightCursor before it is bounded,
    // so Left at 8 and 10 leaves the left cursor at 6 until the next key.
    if (m.leftCursor < 8) m.leftCursor = 8;
    if (m.leftCursor > 630) m.leftCursor = 630;
    if (m.leftCursor >= m.rightCursor) m.leftCursor = static_cast<int16_t>(m.rightCursor - 2);
    if (m.rightCursor < 10) m.rightCursor = 10;
    if (m.rightCursor > 632) m.rightCursor = 632;
    if (m.rightCursor <= m.leftCursor) m.rightCursor = static_cast<int16_t>(m.leftCursor + 2);
}

// Both indexes by the column rule, so they can lie past the end: then fewer
// bytes (or none) move, yet the length still drops by their difference and
// the sound's last bytes are lost. Ascending order keeps the overlapping move
// safe, as cutStart <= cutEnd.
void applyCut(SampleSlot& slot, int16_t leftCursor, int16_t rightCursor) {
    const int32_t length = slot.length;
    const int32_t cutStart = columnToIndex(leftCursor, length);
    const int32_t cutEnd = columnToIndex(rightCursor, length);
    for (int32_t i = cutEnd; i <= length; ++i) slot.buffer[cutStart + (i - cutEnd)] = slot.buffer[i];
    slot.length = length - (cutEnd - cutStart);
    // What lies past the end is silence, not the tail just cut off: an Echo
    // that reaches past the end makes it part of the sound.
    std::fill(slot.buffer + slot.length + 1, slot.buffer + length + 1, silenceByte);
}
