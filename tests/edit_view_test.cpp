// SPDX-License-Identifier: GPL-2.0-or-later
// The edit view that Volume, Cut, Fade and Echo share, in process: the frame's
// pixels and pace, the XOR markers, the marker keys with their clamps, the
// column rule, and the edit mode's passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/edit/editview.h"
#include "program/dos/dostext.h"
#include "program/dos/timing.h"
#include "program/screen/waveform.h"
#include "tests/core_test_support.h"
#include "tests/edit_test_support.h"

namespace {

void fillWithPattern() {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) putPixel(x, y, (x / 3 + y) % 2);
}

int differences(const Screen& a, const Screen& b) { return mismatches(a, b, 0, 0, 639, 199); }

// ---- The frame ---------------------------------------------------------------------

struct Area {
    int x1, y1, x2, y2, colour;
};

// What the frame makes of the screen, in the order it is drawn: the blanked
// area, the frame and header rule, the cleared columns and rows right of and
// below it, the raised edge left of and above it.
const Area frameAreas[] = {
    {6, 25, 633, 194, 0},   {6, 26, 633, 26, 1},   {6, 192, 633, 192, 1},  {6, 26, 6, 192, 1},
    {633, 26, 633, 192, 1}, {6, 36, 633, 36, 1},   {634, 26, 634, 192, 0}, {635, 25, 635, 193, 0},
    {636, 25, 636, 193, 0}, {5, 193, 634, 193, 0}, {4, 194, 635, 194, 0},  {5, 26, 5, 192, 1},
    {4, 25, 4, 193, 1},     {3, 25, 3, 193, 1},    {5, 25, 634, 25, 1},
};

TEST_F(EditorForEditViews, TheFrameBlanksItsAreaDrawsItsLinesAndHeaderAndTouchesNothingElse) {
    const auto header = dos("KIVÁGÁS | Bal-Jobb, ^Bal-^Jobb, Enter, Esc ");
    fillWithPattern();
    setColor(0);
    Screen expected = captureScreen();
    const uint64_t clockBefore = emulatedNanoseconds();

    drawEditFrame(header.c_str());
    EXPECT_EQ(getColor(), 1);
    Screen actual = captureScreen();

    for (const Area& a : frameAreas)
        for (int y = a.y1; y <= a.y2; ++y)
            for (int x = a.x1; x <= a.x2; ++x) expected.pixels[size_t(y) * 640 + x] = uint8_t(a.colour);
    clearDevice();
    outTextXY(280, 28, header.c_str());
    Screen text = captureScreen();
    for (size_t i = 0; i < text.pixels.size(); ++i)
        if (text.pixels[i]) expected.pixels[i] = 1;
    EXPECT_EQ(differences(actual, expected), 0);
    EXPECT_EQ(setPixels(text, 624, 0, 639, 199), 0) << "the 43 characters end at column 623";

    // Paced as a movement in a window: 87 steps, about 0.2 s, none of it the
    // program's time.
    EXPECT_EQ(headlessPaceSteps(), 87);
    EXPECT_NEAR(double(headlessPacedMicroseconds()), 200'000.0, 1'000.0);
    EXPECT_EQ(headlessWaitedMicroseconds(), 0u);
    EXPECT_EQ(emulatedNanoseconds(), clockBefore);
}

std::vector<Screen> paceScreens;
void takePaceScreen() { paceScreens.push_back(captureScreen()); }

// Is (x,y) on an edge of the blanking's rectangle d? (For d = 86 its top row
// lies below its bottom row.)
bool onRing(int x, int y, int d) {
    const int l = 6 + d, t = std::min(25 + d, 194 - d), r = 633 - d, b = std::max(25 + d, 194 - d);
    bool acrossRows = x >= l && x <= r && (y == t || y == b);
    bool downColumns = y >= t && y <= b && (x == l || x == r);
    return acrossRows || downColumns;
}

TEST_F(EditorForEditViews, TheBlankingClosesInOnEvenRingsAndOpensOutOnOddOnes) {
    std::vector<int> order;
    for (int d = 0; d <= 86; d += 2) order.push_back(d);
    for (int d = 85; d >= 1; d -= 2) order.push_back(d);
    ASSERT_EQ(order.size(), 87u);
    setColor(1);
    for (int y = 0; y < 200; ++y) line(0, y, 639, y);
    paceScreens.clear();
    headlessSetOnPace(takePaceScreen);
    drawEditFrame(dos("HANGERÖ | Fel-Le, Enter=elfogad, Esc=kilép ").c_str());
    headlessSetOnPace(nullptr);

    // Each step blanks its own rectangle's edges and changes nothing else.
    ASSERT_EQ(paceScreens.size(), order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        int notBlank = 0, elsewhere = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                const int before = k == 0 ? 1 : paceScreens[k - 1].at(x, y), now = paceScreens[k].at(x, y);
                if (onRing(x, y, order[k])) notBlank += now != 0;
                else elsewhere += now != before;
            }
        EXPECT_EQ(notBlank, 0) << "step " << k << ": rectangle " << order[k];
        EXPECT_EQ(elsewhere, 0) << "step " << k << ": rectangle " << order[k];
    }
    EXPECT_EQ(setPixels(paceScreens.back(), 6, 25, 633, 194), 0) << "the whole area blank after the last";
    EXPECT_GT(setPixels(paceScreens[43], 6, 25, 633, 194), 0) << "the odd rings still show after closing in";
}

// ---- Markers -------------------------------------------------------------------------

TEST_F(EditorForEditViews, AMarkerInvertsExactlyItsLineAndASecondPutRestoresTheScreen) {
    struct Case {
        const char* what;
        bool horizontal;
        int16_t place;
        Area covered;
    };
    const Case cases[] = {
        {"horizontal at row 100", true, 100, {7, 100, 626, 100, 1}},
        {"vertical at column 320", false, 320, {320, 37, 320, 192, 1}},
        {"vertical at column 6, over the frame's edge", false, 6, {6, 37, 6, 192, 1}},
    };
    for (const Case& c : cases) {
        fillWithPattern();
        Screen before = captureScreen();
        c.horizontal ? flipHorizontalMarker(c.place) : flipVerticalMarker(c.place);
        Screen shown = captureScreen();
        int inverted = 0, elsewhere = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                bool inside = x >= c.covered.x1 && x <= c.covered.x2 && y >= c.covered.y1 && y <= c.covered.y2;
                bool changed = shown.at(x, y) != before.at(x, y);
                (inside ? inverted : elsewhere) += changed;
            }
        EXPECT_EQ(inverted, (c.covered.x2 - c.covered.x1 + 1) * (c.covered.y2 - c.covered.y1 + 1)) << c.what;
        EXPECT_EQ(elsewhere, 0) << c.what;
        c.horizontal ? flipHorizontalMarker(c.place) : flipVerticalMarker(c.place);
        EXPECT_EQ(differences(captureScreen(), before), 0) << c.what;
    }
}

struct MarkerKeysCase {
    const char* what;
    std::vector<int16_t> keys;
    int16_t upper, lower, cursorX;
};

// From the start positions of Volume (74, 154) and of the cursor (320).
const MarkerKeysCase markerKeysCases[] = {
    {"Up moves the pair apart", {keyUp}, 72, 156, 320},
    {"Down moves it together", {keyDown}, 76, 152, 320},
    {"40 Up stop at the widest pair", std::vector<int16_t>(40, keyUp), 38, 190, 320},
    {"18 Up reach it", std::vector<int16_t>(18, keyUp), 38, 190, 320},
    {"19 Down reach the narrowest", std::vector<int16_t>(19, keyDown), 112, 116, 320},
    {"40 Down stop there", std::vector<int16_t>(40, keyDown), 112, 116, 320},
    {"Left and Right move the cursor by 2", {keyLeft, keyLeft, keyRight}, 74, 154, 318},
    {"Home and Ctrl+Left go to 8", {keyHome, keyRight, keyCtrlLeft}, 74, 154, 8},
    {"Left stops at 8", {keyHome, keyLeft, keyLeft}, 74, 154, 8},
    {"End and Ctrl+Right go to 632", {keyEnd, keyLeft, keyCtrlRight}, 74, 154, 632},
    {"Right stops at 632", {keyEnd, keyRight}, 74, 154, 632},
    {"other keys move nothing", {' ', keyEnter, 'x', 0x49}, 74, 154, 320},
    {"the letters act as the keys of their codes", {'H', 'H', 'K', 'G', 'M'}, 70, 158, 10},
};

TEST(EditMarkerKeys, MoveThePairAndTheCursorWithinTheirBounds) {
    for (const MarkerKeysCase& c : markerKeysCases) {
        EditMarkers m;
        m.upper = 74, m.lower = 154, m.cursorX = 320;
        for (int16_t key : c.keys) {
            moveLevelMarkers(m, key);
            movePositionCursor(m, key);
            ASSERT_EQ(m.upper + m.lower, 228) << c.what;
        }
        EXPECT_EQ(m.upper, c.upper) << c.what;
        EXPECT_EQ(m.lower, c.lower) << c.what;
        EXPECT_EQ(m.cursorX, c.cursorX) << c.what;
    }
}

TEST(EditColumnRule, TheColumnItselfTimesTheLengthOver625) {
    struct Case {
        int16_t column;
        int32_t length, index;
    };
    const Case cases[] = {
        {320, 6250, 3200}, {324, 6250, 3240},   {320, 100, 51}, {324, 100, 51}, {630, 1000, 1008}, {632, 1000, 1011},
        {8, 65534, 838},   {632, 65534, 66267}, {632, 89, 89},  {632, 90, 91},  {7, 625, 7},       {320, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(columnToIndex(c.column, c.length), c.index) << c.column << " x " << c.length;
}

// ---- The edit mode -------------------------------------------------------------------

struct ModeCase {
    const char* what;
    EditCommand command;
    std::vector<int> moves; // keys that move the markers away from their start
    ShownMarkers start, moved;
    int16_t top, bottom; // the waveform rectangle's rows
    uint8_t labelColour;
};

const ModeCase modeCases[] = {
    {"Volume", EditCommand::volume, {kUp}, {{74, 154}, {}}, {{72, 156}, {}}, 75, 153, 0},
    {"Cut", EditCommand::cut, {kRight}, {{}, {320, 324}}, {{}, {322, 326}}, 37, 191, 1},
    {"Fade", EditCommand::fade, {kLeft}, {{}, {320}}, {{}, {318}}, 37, 191, 1},
    {"Echo", EditCommand::echo, {kDown, kRight}, {{38, 190}, {320}}, {{40, 188}, {322}}, 37, 191, 1},
};

// The markers of a case flipped on the live screen.
void flipMarkers(const ShownMarkers& m) {
    for (int row : m.rows) flipHorizontalMarker(int16_t(row));
    for (int column : m.columns) flipVerticalMarker(int16_t(column));
}

TEST_F(EditorForEditViews, EveryPassStartsTheMarkersAfreshAndClearsWhatTheLastOneLeft) {
    for (const ModeCase& c : modeCases) {
        clearDevice();
        headlessReset();
        // Dots on row 114 only, and none in column 7 (indexes 0 and 1 are
        // drawn there, and 255 never is), where the markers are looked for.
        std::vector<uint8_t> sound(1001, silenceByte);
        sound[0] = sound[1] = 255;
        holdSound(sound);
        const std::vector<int> dotted = c.command == EditCommand::volume ? std::vector<int>{74, 154}
                                                                         : std::vector<int>{};
        std::vector<int> keys = c.moves;
        keys.push_back(kEnter);
        keys.push_back(kEsc);
        queueKeys(keys);

        runEditMode(c.command);

        ASSERT_EQ(keyWaitScreens.size(), keys.size()) << c.what;
        EXPECT_EQ(shownMarkers(keyWaitScreens.front(), dotted), c.start) << c.what;
        EXPECT_EQ(shownMarkers(keyWaitScreens[c.moves.size()], dotted), c.moved) << c.what;
        EXPECT_EQ(currentSlotRecord().redraw, 1) << c.what;

        // Esc hid the markers and restored nothing else: the frame stays.
        Screen left = captureScreen();
        flipMarkers(c.start);
        EXPECT_EQ(differences(captureScreen(), keyWaitScreens.back()), 0) << c.what;
        EXPECT_EQ(left.at(6, 100), 1) << c.what << ": the frame is still there";

        // The pass after Enter: the rectangle cleared (the "Dolgozom . . ."
        // box gone with it) and the sound as it now is drawn in it, the
        // markers back at their start.
        const SampleSlot& slot = currentSlotRecord();
        clearDevice();
        drawWaveform(slot.buffer, slot.length, 7, c.top, 632, c.bottom, 1, slot.name.c_str(), c.labelColour,
                     editor.fastDraw);
        flipMarkers(c.start);
        EXPECT_EQ(mismatches(keyWaitScreens.back(), captureScreen(), 7, c.top, 632, c.bottom), 0) << c.what;
    }
}

// Keys that leave a view without applying anything. Ctrl+Enter ends only
// Fade's marker loop; the other views ignore it like any key of no use.
struct LeaveCase {
    const char* what;
    EditCommand command;
    std::vector<int> keys;
};

const LeaveCase leaveCases[] = {
    {"Volume, Esc", EditCommand::volume, {kEsc}},
    {"Cut, Esc", EditCommand::cut, {kEsc}},
    {"Fade, Esc", EditCommand::fade, {kEsc}},
    {"Echo, Esc", EditCommand::echo, {kEsc}},
    {"Volume ignores Ctrl+Enter", EditCommand::volume, {10, kEsc}},
    {"Cut ignores Ctrl+Enter", EditCommand::cut, {10, kEsc}},
    {"Echo ignores Ctrl+Enter", EditCommand::echo, {10, kEsc}},
};

TEST_F(EditorForEditViews, EscAsTheFirstKeyChangesNeitherTheSoundNorItsFlag) {
    for (const LeaveCase& c : leaveCases) {
        headlessReset();
        std::vector<uint8_t> sound(500);
        for (size_t i = 0; i < sound.size(); ++i) sound[i] = uint8_t(i * 37);
        holdSound(sound);
        queueKeys(c.keys);
        runEditMode(c.command);
        EXPECT_EQ(slotSound(), sound) << c.what;
        EXPECT_EQ(currentSlotRecord().redraw, 0) << c.what;
        EXPECT_EQ(headlessKeysLeft(), 0u) << c.what;
    }
}

TEST_F(EditorForEditViews, ASlotThatNeverHeldASoundOpensNothing) {
    fillWithPattern();
    Screen before = captureScreen();
    for (uint8_t c = 0; c < static_cast<uint8_t>(EditCommand::count); ++c) {
        const auto command = static_cast<EditCommand>(c);
        headlessReset();
        headlessQueueKey(kEnter);
        runEditMode(command);
        EXPECT_EQ(headlessKeysLeft(), 1u) << "no key read";
        EXPECT_EQ(headlessPaceSteps(), 0);
        EXPECT_EQ(differences(captureScreen(), before), 0);
    }
}

} // namespace
