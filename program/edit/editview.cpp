// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/edit/editview.h"

#include "program/edit/operations.h"
#include "program/model/undo.h"
#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "program/dos/language.h"
#include "program/screen/waveform.h"
#include "program/screen/widgets.h"
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace {

constexpr auto volumeHeader = dos("HANGERÖ | Fel-Le, Enter=elfogad, Esc=kilép "); // text: Volume's edit view, header
constexpr auto cutHeader = dos("KIVÁGÁS | Bal-Jobb, ^Bal-^Jobb, Enter, Esc ");    // text: Cut's edit view, header
constexpr auto fadeHeader = dos("FEL-LEFUTÁS | Bal-Jobb, Enter, ^Enter, Esc ");   // text: Fade's edit view, header
constexpr auto echoHeader = dos("VISSZHANG | Bal-Jobb, Fel-Le, Enter, Esc   ");   // text: Echo's edit view, header
// Every header ends at column 623.
static_assert(volumeHeader.size() == 43 && cutHeader.size() == 43 && fadeHeader.size() == 43 &&
              echoHeader.size() == 43);

// Volume draws into the reduced rectangle between its reference lines, the
// others into the full one.
constexpr int16_t fullTop = 37, fullBottom = 191, reducedTop = 75, reducedBottom = 153;

// ---- The commands ----------------------------------------------------------------

// One row a command, its fields in the order of EditCommandRow.
// clang-format off
constexpr EditCommandRow editCommandRows[] = {
    {.command = EditCommand::volume, .header = volumeHeader.c_str(), .start = {.upper = 74, .lower = 154},
     .levelPair = true, .betweenReferenceLines = true},
    {.command = EditCommand::cut, .header = cutHeader.c_str(), .start = {.leftCursor = 320, .rightCursor = 324},
     .cutCursors = true},
    {.command = EditCommand::fade, .header = fadeHeader.c_str(), .start = {.cursorX = 320},
     .positionCursor = true, .ctrlEnterEnds = true},
    {.command = EditCommand::echo, .header = echoHeader.c_str(), .start = {.upper = 38, .lower = 190, .cursorX = 320},
     .levelPair = true, .positionCursor = true},
};
// clang-format on

// A row out of EditCommand's order, or a command without a row, stops the build.
constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < std::size(editCommandRows); ++i)
        if (static_cast<std::size_t>(editCommandRows[i].command) != i) return false;
    return std::size(editCommandRows) == static_cast<std::size_t>(EditCommand::count);
}
static_assert(rowsInOrder());

// ---- Markers of a pass -----------------------------------------------------------

void flipLevelPair(const EditMarkers& m) {
    flipHorizontalMarker(m.upper);
    flipHorizontalMarker(m.lower);
}

void flipCutPair(const EditMarkers& m) {
    flipVerticalMarker(m.rightCursor);
    flipVerticalMarker(m.leftCursor);
}

void showMarkers(const EditCommandRow& row, const EditMarkers& m) {
    if (row.levelPair) flipLevelPair(m);
    if (row.positionCursor) flipVerticalMarker(m.cursorX);
    if (row.cutCursors) flipCutPair(m);
}

// The same puts undo them; the cursor goes first, as it came last.
void hideMarkers(const EditCommandRow& row, const EditMarkers& m) {
    if (row.positionCursor) flipVerticalMarker(m.cursorX);
    if (row.levelPair) flipLevelPair(m);
    if (row.cutCursors) flipCutPair(m);
}

bool endsMarkerLoop(const EditCommandRow& row, int16_t key) {
    return key == keyEnter || key == keyEsc || (row.ctrlEnterEnds && key == keyCtrlEnter);
}

// Volume's two dotted lines, 80 rows apart, on which its markers start.
void drawReferenceLines() {
    setLineStyle(dottedLine);
    line(7, 74, 632, 74);
    line(7, 154, 632, 154);
    setLineStyle(solidLine);
}

} // namespace

const EditCommandRow& editCommandRow(EditCommand command) { return editCommandRows[static_cast<std::size_t>(command)]; }

void moveEditMarkers(const EditCommandRow& row, EditMarkers& m, int16_t key) {
    if (row.levelPair) moveLevelMarkers(m, key);
    if (row.positionCursor) movePositionCursor(m, key);
    if (row.cutCursors) moveCutCursors(m, key);
}

// The one place that knows what each command does to the bytes.
void applyEditCommand(EditCommand command, SampleSlot& slot, const EditMarkers& m, int16_t key) {
    switch (command) {
    case EditCommand::volume: applyVolume(slot, m.upper, m.lower); break;
    case EditCommand::cut: applyCut(slot, m.leftCursor, m.rightCursor); break;
    case EditCommand::fade:
        if (key == keyCtrlEnter) applyFadeIn(slot, m.cursorX);
        else applyFadeOut(slot, m.cursorX);
        break;
    case EditCommand::echo: applyEcho(slot, m.upper, m.lower, m.cursorX); break;
    case EditCommand::count: break;
    }
}

// ---- The frame -------------------------------------------------------------------

// The period machine drew the 87 blanking rectangles slowly enough to be seen
// closing in and opening out; the window keeps that pace, about 0.2 s in all
// (docs/FAITHFUL.md, "The edit view's blanking is paced in the window").
constexpr uint32_t blankingStepMicroseconds = 200'000 / 87;

void drawEditFrame(const char* header) {
    setColor(0);
    // The last of the closing run (d = 86) has its top row below its bottom
    // row; it is drawn all the same.
    for (int d = 0; d <= 86; d += 2) {
        rectangle(6 + d, 25 + d, 633 - d, 194 - d);
        paceDrawing(blankingStepMicroseconds);
    }
    for (int d = 85; d >= 1; d -= 2) {
        rectangle(6 + d, 25 + d, 633 - d, 194 - d);
        paceDrawing(blankingStepMicroseconds);
    }

    setColor(1);
    rectangle(6, 26, 633, 192);
    line(6, 36, 633, 36);

    // Where the main screen's panel edges and shadows were.
    setColor(0);
    line(634, 26, 634, 192);
    line(635, 25, 635, 193);
    line(636, 25, 636, 193);
    line(634, 193, 5, 193);
    line(635, 194, 4, 194);

    setColor(1);
    line(5, 26, 5, 192);
    line(4, 25, 4, 193);
    line(3, 25, 3, 193);
    line(634, 25, 5, 25);

    outTextXY(280, 28, shownText(header));
}

// ---- Markers -----------------------------------------------------------------------

void flipHorizontalMarker(int16_t row) { putImage(7, row, editor.horizontalMarker, xorPut); }
void flipVerticalMarker(int16_t column) { putImage(column, 37, editor.verticalMarker, xorPut); }

void moveLevelMarkers(EditMarkers& m, int16_t key) {
    if (key == keyUp) {
        m.upper = static_cast<int16_t>(m.upper - 2);
        m.lower = static_cast<int16_t>(m.lower + 2);
    } else if (key == keyDown) {
        m.upper = static_cast<int16_t>(m.upper + 2);
        m.lower = static_cast<int16_t>(m.lower - 2);
    }
    if (m.upper < 38) {
        m.upper = 38;
        m.lower = 190;
    }
    if (m.upper > 112) {
        m.upper = 112;
        m.lower = 116;
    }
}

void movePositionCursor(EditMarkers& m, int16_t key) {
    if (key == keyLeft) m.cursorX = static_cast<int16_t>(m.cursorX - 2);
    else if (key == keyRight) m.cursorX = static_cast<int16_t>(m.cursorX + 2);
    else if (key == keyHome || key == keyCtrlLeft) m.cursorX = 8;
    else if (key == keyEnd || key == keyCtrlRight) m.cursorX = 632;
    if (m.cursorX < 8) m.cursorX = 8;
    if (m.cursorX > 632) m.cursorX = 632;
}

int32_t columnToIndex(int16_t column, int32_t length) {
    const int32_t product = static_cast<int32_t>(column) * length; // at most 632 x 65,534
    return static_cast<int32_t>(product / 625.0);
}

// ---- The edit mode -----------------------------------------------------------------

void runEditMode(EditCommand command) {
    SampleSlot& slot = currentSlotRecord();
    if (!slot.loaded) return;

    const EditCommandRow& row = editCommandRow(command);
    drawEditFrame(row.header);
    if (row.betweenReferenceLines) drawReferenceLines();

    const bool reduced = row.betweenReferenceLines;
    for (;;) {
        const uint8_t clearFirst = slot.redraw;
        if (reduced) {
            // Not cleared behind: the length never changes here, so the text
            // always falls on itself.
            char lengthText[12];
            std::snprintf(lengthText, sizeof lengthText, "%d", static_cast<int>(slot.length));
            outTextXY(106, 28, headingName(slot.name).c_str());
            outTextXY(216, 28, lengthText);
        }
        drawWaveform(slot.buffer, slot.length, 7, reduced ? reducedTop : fullTop, 632,
                     reduced ? reducedBottom : fullBottom, clearFirst, slot.name.c_str(), reduced ? 0 : 1,
                     editor.fastDraw);

        EditMarkers markers = row.start;
        int16_t key;
        do {
            showMarkers(row, markers);
            key = readKey();
            hideMarkers(row, markers);
            moveEditMarkers(row, markers, key);
        } while (!endsMarkerLoop(row, key));

        if (key == keyEsc) return;
        showWorkingBox();
        beginSlotChange(editor.currentSlot);
        applyEditCommand(command, slot, markers, key);
        endSlotChange();
        slot.redraw = 1;
    }
}
