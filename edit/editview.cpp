/*
 * Runs the full-screen edit mode that volume, cut, fade and echo share. runEditMode draws the
 * frame once, then repeats passes: it draws the waveform, lets keys move the markers, and on a
 * confirming key hands their positions to the chosen command, which works on the current slot. The
 * positions are screen rows and columns held in one EditMarkers, and the helpers switch on the
 * command to pick the ones it uses. Each confirmed change leads to a new pass, and Esc leaves the
 * mode.
 */
#include "edit/editview.h"

#include "edit/operations.h"
#include "model/undo.h"
#include "platform/dostext.h"
#include "platform/graphics.h"
#include "screen/waveform.h"
#include "screen/widgets.h"
#include <cstdio>

namespace {

// The spaces at the end pad each text to 43 characters. Drawn from column 280 at 8 pixels a
// character, that fills the columns up to 623.
constexpr auto volumeHeader = dos("HANGERÖ | Fel-Le, Enter=elfogad, Esc=kilép ");
constexpr auto cutHeader = dos("KIVÁGÁS | Bal-Jobb, ^Bal-^Jobb, Enter, Esc ");
constexpr auto fadeHeader = dos("FEL-LEFUTÁS | Bal-Jobb, Enter, ^Enter, Esc ");
constexpr auto echoHeader = dos("VISSZHANG | Bal-Jobb, Fel-Le, Enter, Esc   ");
// Every header ends at column 623.
static_assert(volumeHeader.size() == 43 && cutHeader.size() == 43 && fadeHeader.size() == 43 &&
              echoHeader.size() == 43);

const char* headerOf(EditCommand command) {
    switch (command) {
    case EditCommand::volume: return volumeHeader.c_str();
    case EditCommand::cut: return cutHeader.c_str();
    case EditCommand::fade: return fadeHeader.c_str();
    case EditCommand::echo: return echoHeader.c_str();
    }
    return "";
}

// Volume draws into the reduced rectangle between its reference lines, the
// others into the full one.
constexpr int16_t fullTop = 37, fullBottom = 191, reducedTop = 75, reducedBottom = 153;

// ---- Markers of a pass -----------------------------------------------------------

EditMarkers startMarkers(EditCommand command) {
    // Each pair of level markers adds up to 228 (74 + 154, 38 + 190), so both lie equally far from
    // row 114. moveLevelMarkers keeps that sum.
    EditMarkers m;
    switch (command) {
    case EditCommand::volume: m.upper = 74; m.lower = 154; break;
    case EditCommand::cut: m.leftCursor = 320; m.rightCursor = 324; break;
    case EditCommand::fade: m.cursorX = 320; break;
    case EditCommand::echo: m.upper = 38; m.lower = 190; m.cursorX = 320; break;
    }
    return m;
}

void showMarkers(EditCommand command, const EditMarkers& m) {
    switch (command) {
    case EditCommand::volume:
        flipHorizontalMarker(m.upper);
        flipHorizontalMarker(m.lower);
        break;
    case EditCommand::cut:
        flipVerticalMarker(m.rightCursor);
        flipVerticalMarker(m.leftCursor);
        break;
    case EditCommand::fade: flipVerticalMarker(m.cursorX); break;
    case EditCommand::echo:
        flipHorizontalMarker(m.upper);
        flipHorizontalMarker(m.lower);
        flipVerticalMarker(m.cursorX);
        break;
    }
}

void hideMarkers(EditCommand command, const EditMarkers& m) {
    switch (command) {
    case EditCommand::echo:
        flipVerticalMarker(m.cursorX);
        flipHorizontalMarker(m.upper);
        flipHorizontalMarker(m.lower);
        break;
    default: showMarkers(command, m); break; // the same puts undo them
    }
}

void moveMarkers(EditCommand command, EditMarkers& m, int16_t key) {
    switch (command) {
    case EditCommand::volume: moveLevelMarkers(m, key); break;
    case EditCommand::cut: moveCutCursors(m, key); break;
    case EditCommand::fade: movePositionCursor(m, key); break;
    case EditCommand::echo:
        // The two moves answer to different keys, up and down here and the sideways keys below, so
        // both can be called for every key.
        moveLevelMarkers(m, key);
        movePositionCursor(m, key);
        break;
    }
}

// Ctrl+Enter ends the loop for fade alone, where applyCommand takes it as fade in and plain Enter
// as fade out. In the other commands it does not end the pass.
bool endsMarkerLoop(EditCommand command, int16_t key) {
    return key == keyEnter || key == keyEsc || (command == EditCommand::fade && key == keyCtrlEnter);
}

void applyCommand(EditCommand command, SampleSlot& slot, const EditMarkers& m, int16_t key) {
    switch (command) {
    case EditCommand::volume: applyVolume(slot, m.upper, m.lower); break;
    case EditCommand::cut: applyCut(slot, m.leftCursor, m.rightCursor); break;
    case EditCommand::fade:
        if (key == keyCtrlEnter) applyFadeIn(slot, m.cursorX);
        else applyFadeOut(slot, m.cursorX);
        break;
    case EditCommand::echo: applyEcho(slot, m.upper, m.lower, m.cursorX); break;
    }
}

// Volume's two dotted lines, 80 rows apart, on which its markers start.
void drawReferenceLines() {
    setLineStyle(dottedLine);
    line(7, 74, 632, 74);
    line(7, 154, 632, 154);
    // Put back so that lines drawn later are not dotted.
    setLineStyle(solidLine);
}

} // namespace

// ---- The frame -------------------------------------------------------------------

// The period machine drew the 87 blanking rectangles slowly enough to be seen
// closing in and opening out; the window keeps that pace, about 0.2 s in all.
constexpr uint32_t blankingStepMicroseconds = 200'000 / 87;

void drawEditFrame(const char* header) {
    setColor(0);
    // The last of the closing run (d = 86) has its top row below its bottom
    // row; it is drawn all the same.
    for (int d = 0; d <= 86; d += 2) {
        rectangle(6 + d, 25 + d, 633 - d, 194 - d);
        paceDrawing(blankingStepMicroseconds);
    }
    // The odd offsets on the way out fill the gaps between the outlines drawn at even offsets on
    // the way in. With 44 steps in and 43 out, this makes the 87 rectangles.
    for (int d = 85; d >= 1; d -= 2) {
        rectangle(6 + d, 25 + d, 633 - d, 194 - d);
        paceDrawing(blankingStepMicroseconds);
    }

    setColor(1);
    rectangle(6, 26, 633, 192);
    line(6, 36, 633, 36);

    // Where the main screen's panel edges and shadows were.
    setColor(0);
    // These lie just outside the new frame, whose right edge is column 633 and bottom edge row
    // 192.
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

    outTextXY(280, 28, header);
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
    // Both markers are set together to keep them symmetrical. From 74, 18 presses of Up reach 38;
    // 19 of Down reach 112, and a further one would make both 114, so the pair returns to 112 and
    // 116 and never meets.
    if (m.upper < 38) { m.upper = 38; m.lower = 190; }
    if (m.upper > 112) { m.upper = 112; m.lower = 116; }
}

void movePositionCursor(EditMarkers& m, int16_t key) {
    if (key == keyLeft) m.cursorX = static_cast<int16_t>(m.cursorX - 2);
    else if (key == keyRight) m.cursorX = static_cast<int16_t>(m.cursorX + 2);
    else if (key == keyHome || key == keyCtrlLeft) m.cursorX = 8;
    else if (key == keyEnd || key == keyCtrlRight) m.cursorX = 632;
    if (m.cursorX < 8) m.cursorX = 8;
    if (m.cursorX > 632) m.cursorX = 632;
}

// 625 is the waveform's width, from column 7 to 632. Column 125 of a sound 10,000 long gives
// 2,000; fractions are cut off. The largest product, about 41 million, fits in 32 bits.
int32_t columnToIndex(int16_t column, int32_t length) {
    const int32_t product = static_cast<int32_t>(column) * length; // at most 632 x 65,534
    return static_cast<int32_t>(product / 625.0);
}

// ---- The edit mode -----------------------------------------------------------------

void runEditMode(EditCommand command) {
    SampleSlot& slot = currentSlotRecord();
    // Leaves before anything is drawn, so the screen stays as it was.
    if (!slot.loaded) return;

    drawEditFrame(headerOf(command));
    // Drawn once, outside the loop: the waveform's rows, 75 to 153, lie between these lines.
    if (command == EditCommand::volume) drawReferenceLines();

    const bool reduced = command == EditCommand::volume;
    for (;;) {
        const uint8_t clearFirst = slot.redraw;
        if (reduced) {
            // Not cleared behind: the length never changes here, so the text
            // always falls on itself.
            char lengthText[12];
            std::snprintf(lengthText, sizeof lengthText, "%d", static_cast<int>(slot.length));
            outTextXY(106, 28, slot.name.c_str());
            outTextXY(216, 28, lengthText);
        }
        drawWaveform(slot.buffer, slot.length, 7, reduced ? reducedTop : fullTop, 632,
                     reduced ? reducedBottom : fullBottom, clearFirst, slot.name.c_str(), reduced ? 0 : 1,
                     editor.fastDraw);

        // Markers start afresh in each pass and do not stay where the last one left them.
        EditMarkers markers = startMarkers(command);
        int16_t key;
        do {
            showMarkers(command, markers);
            key = readKey();
            // Must come before the move: drawing by exclusive-or erases a marker only at the very
            // position where it was put.
            hideMarkers(command, markers);
            moveMarkers(command, markers, key);
        } while (!endsMarkerLoop(command, key));

        // Cancels this pass only, before any change is begun; changes confirmed in earlier passes
        // stay.
        if (key == keyEsc) return;
        showWorkingBox();
        beginSlotChange(editor.currentSlot);
        applyCommand(command, slot, markers, key);
        endSlotChange();
        // Read as clearFirst at the top of the next pass, where the changed waveform replaces the
        // old one.
        slot.redraw = 1;
    }
}
