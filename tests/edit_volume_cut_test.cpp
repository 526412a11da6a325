// SPDX-License-Identifier: GPL-2.0-or-later
// Volume and Cut: the byte-scaling rule by Volume's table, Cut's cases and its
// cursor clamps, and both commands end to end through the headless runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/edit/editview.h"
#include "program/edit/operations.h"
#include "program/edit/scaling.h"
#include "program/dos/dostext.h"
#include "program/screen/waveform.h"
#include "tests/core_test_support.h"
#include "tests/edit_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Volume: the byte-scaling rule -------------------------------------------------

struct VolumeRow {
    // Rows of the two markers when the volume is applied. Their distance over 80 is the factor:
    // 116 - 112 = 4 gives 0.05, and 190 - 38 = 152 gives 1.9. The two rows add up to 228 in each
    // entry, so the markers mirror each other about row 114.
    int16_t upper, lower;
    float factor;
    Bytes results; // for the bytes 0, 64, 127, 128, 200, 255
};

// Six bytes make a sound of length 5: the length is the index of the last byte, not the number of
// bytes.
const Bytes volumeBytes = {0, 64, 127, 128, 200, 255};
const VolumeRow volumeRows[] = {
    {112, 116, 0.05f, {120, 123, 127, 127, 130, 133}}, {94, 134, 0.5f, {63, 95, 127, 127, 163, 191}},
    {74, 154, 1.0f, {0, 64, 127, 128, 200, 255}},      {54, 174, 1.5f, {193, 32, 127, 128, 236, 63}},
    {38, 190, 1.9f, {142, 7, 127, 128, 9, 114}},
};

// The results follow byte * factor + (127 - factor * 127), truncated towards zero and kept to 8
// bits. At factor 1.5 the byte 0 gives -63.5, so -63, stored as 193; the byte 255 gives 319,
// stored as 63.
TEST_F(EditorForEditViews, VolumeScalesEveryByteAboutTheCentreByTheTable) {
    for (const VolumeRow& row : volumeRows) {
        // Compared exactly: the gain has to be the same single-precision number as the literal,
        // not merely close to it.
        EXPECT_EQ(singleGain(row.lower - row.upper, 80.0), row.factor) << row.upper << "," << row.lower;
        holdSound(volumeBytes); // the last one, at the index equal to the length, too
        // Works on the slot's bytes in place, which is why the sound is held anew for each row;
        // otherwise the factors would build up on one another.
        applyVolume(currentSlotRecord(), row.upper, row.lower);
        EXPECT_EQ(slotSound(), row.results) << "markers " << row.upper << "," << row.lower;
        EXPECT_EQ(currentSlotRecord().length, 5);
    }
}

// (154 - 74) / 80 is exactly 1, so applying the volume without moving the markers must change
// nothing over the full byte range.
TEST_F(EditorForEditViews, VolumeAtTheStartRowsLeavesAll256ValuesAsTheyWere) {
    Bytes every(256);
    for (int b = 0; b < 256; ++b) every[size_t(b)] = uint8_t(b);
    holdSound(every);
    applyVolume(currentSlotRecord(), 74, 154);
    EXPECT_EQ(slotSound(), every);
}

// 127 is the fixed point of the scaling. A sum that came out a hair below it would truncate to
// 126, so the factors from 152/80 down to 4/80 are all tried.
TEST_F(EditorForEditViews, VolumeLeaves127AloneUnderAll38Factors) {
    int factors = 0;
    for (int16_t upper = 38; upper <= 112; upper += 2, ++factors) {
        holdSound({127, 127});
        applyVolume(currentSlotRecord(), upper, int16_t(228 - upper));
        EXPECT_EQ(slotSound(), Bytes({127, 127})) << "upper " << upper;
    }
    // Guards the loop's own bounds: upper runs from 38 to 112 in steps of 2, which is 38
    // positions.
    EXPECT_EQ(factors, 38);
}

// 0.05 held in single precision is slightly more than 1/20, so the sum for the byte 7 lies just
// below 121. Rounded to single precision it becomes 121, and only then is it truncated.
TEST(ByteScaling, TheRoundingToSinglePrecisionComesBeforeTheTruncation) {
    const float factor = singleGain(4, 80.0);
    // Truncated straight from double precision the byte 7 would give 120.
    const double exact = 7.0 * double(factor) + (127.0 - double(factor) * 127.0);
    // Makes sure that the byte 7 really tells the two orders apart; without this the checks below
    // could pass for either.
    ASSERT_EQ(int(exact), 120);
    EXPECT_EQ(scaleAboutCentreValue(7, factor), 121);
    EXPECT_EQ(scaleAboutCentre(7, factor), 121);
    // Below zero and above 255 the low 8 bits are kept, not clipped.
    EXPECT_EQ(scaleAboutCentreValue(0, 1.9f), -114);
    // -114 + 256 = 142, and for the byte 255 further down 370 - 256 = 114.
    EXPECT_EQ(scaleAboutCentre(0, 1.9f), 142);
    EXPECT_EQ(scaleAboutCentreValue(255, 1.9f), 370);
    EXPECT_EQ(scaleAboutCentre(255, 1.9f), 114);
}

// ---- Cut ------------------------------------------------------------------------------

// Keys as the cursor table names them, from the start positions 320 and 324.
EditMarkers cutCursorsAfter(const std::vector<int16_t>& keys) {
    EditMarkers m;
    m.leftCursor = 320, m.rightCursor = 324;
    // Keys are applied one at a time because the clamps act between them: Home then Left ends at 6
    // and 10, while Left then Home ends at 8 and 10.
    for (int16_t key : keys) moveCutCursors(m, key);
    return m;
}

// A braced list cannot be an operand of +, so this gives it the vector type that the operator
// below takes.
std::vector<int16_t> keys(std::initializer_list<int16_t> k) { return k; }
std::vector<int16_t> repeat(int times, int16_t key) { return std::vector<int16_t>(size_t(times), key); }
// The left list is taken by value, so it can be extended and returned while the caller's list
// stays as it was.
std::vector<int16_t> operator+(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CursorCase {
    const char* what;
    std::vector<int16_t> keys;
    int16_t left, right;
};

// 156 Left presses of 2 columns bring the cursors from 320 and 324 to 8 and 12. The 157th moves
// only the right one, to 10, and the 158th takes the left one to 6. In the row of letters, 'G' has
// the code of Home and resets what came before; 'M' then gives 10 and 12, and two 't' widen that
// to 10 and 16.
const CursorCase cursorCases[] = {
    {"the start", {}, 320, 324},
    {"Right moves both", keys({keyRight}), 322, 326},
    {"Left moves both", keys({keyLeft}), 318, 322},
    {"Ctrl+Right widens", keys({keyCtrlRight}), 320, 326},
    {"Ctrl+Left narrows", keys({keyCtrlLeft}), 320, 322},
    {"Space: the narrowest stretch at the centre", keys({keyRight, ' '}), 320, 322},
    {"Ctrl+Left 2 columns apart pushes the left cursor", keys({' ', keyCtrlLeft}), 318, 320},
    {"Home", keys({keyHome}), 8, 10},
    {"End", keys({keyEnd}), 630, 632},
    {"Left at 8 and 10 reaches 6", keys({keyHome, keyLeft}), 6, 10},
    {"Ctrl+Left at 8 and 10 reaches 6", keys({keyHome, keyCtrlLeft}), 6, 10},
    {"a further Left stays at 6", keys({keyHome, keyLeft, keyLeft}), 6, 10},
    {"any other key brings it back to 8", keys({keyHome, keyLeft, keyUp}), 8, 10},
    {"Enter does too", keys({keyHome, keyCtrlLeft, keyEnter}), 8, 10},
    {"157 Left stop at 8 and 10", repeat(157, keyLeft), 8, 10},
    {"one more reaches 6", repeat(158, keyLeft), 6, 10},
    {"200 Right stop at 630 and 632", repeat(200, keyRight), 630, 632},
    {"Right at End", keys({keyEnd, keyRight}), 630, 632},
    {"Ctrl+Right at End", keys({keyEnd, keyCtrlRight}), 630, 632},
    {"Ctrl+Left at End pushes the left cursor", keys({keyEnd, keyCtrlLeft}), 628, 630},
    {"Ctrl+Right stops at 632 with the left cursor at 320", repeat(200, keyCtrlRight), 320, 632},
    {"Home then 311 Ctrl+Right", keys({keyHome}) + repeat(311, keyCtrlRight), 8, 632},
    {"End, 5 Left, 5 Ctrl+Right", keys({keyEnd}) + repeat(5, keyLeft) + repeat(5, keyCtrlRight), 620, 632},
    {"letters act as the keys of their codes", keys({'O', 'K', 's', 'G', 'M', 't', 't'}), 10, 16},
    {"other keys move nothing", keys({'x', keyDown, 0x49, keyCtrlEnter}), 320, 324},
};

TEST(CutCursors, KeysAndTheSixClampsInTheirOrder) {
    for (const CursorCase& c : cursorCases) {
        EditMarkers m;
        m.leftCursor = 320, m.rightCursor = 324;
        for (int16_t key : c.keys) {
            moveCutCursors(m, key);
            // Checked after each key rather than at the end, so a passing state that breaks the
            // rule is caught too. The cursors may never meet or cross.
            ASSERT_GE(m.rightCursor, m.leftCursor + 2) << c.what;
            // Both cursors start on even columns and move in steps of 2, so an odd column would
            // mean that a clamp set a wrong value.
            ASSERT_TRUE(m.leftCursor % 2 == 0 && m.rightCursor % 2 == 0) << c.what;
        }
        EXPECT_EQ(m.leftCursor, c.left) << c.what;
        EXPECT_EQ(m.rightCursor, c.right) << c.what;
    }
}

struct CutCase {
    const char* what;
    int32_t length;
    std::vector<int16_t> keys; // from the start positions
    int32_t newLength;
    int32_t movedTo, movedFrom; // from index movedTo on, the bytes that stood at movedFrom on; -1: none moved
};

// An index is floor(column * length / 625), and the new length is the old one less the difference
// of the two indexes. For 1,000 at 630 and 632 these are 1,008 and 1,011, so 3 is taken off
// although both lie past the end. For 78 at 8 and 632 they are 0 and 78: the length becomes 0 and
// the byte from 78 moves to 0.
const CutCase cutCases[] = {
    {"6,250 at the start: 3,240..6,250 move to 3,200", 6250, {}, 6210, 3200, 3240},
    {"100 at the start: both indexes 51, nothing removed", 100, {}, 100, -1, 0},
    {"1,000 at End: both past the end, the last 3 bytes lost", 1000, keys({keyEnd}), 997, -1, 0},
    {"1,000 at 620 and 632: 982..1,000 lost", 1000, keys({keyEnd}) + repeat(5, keyLeft) + repeat(5, keyCtrlRight), 981,
     -1, 0},
    {"65,534 at 8 and 632 keeps 105", 65534, keys({keyHome}) + repeat(311, keyCtrlRight), 105, -1, 0},
    {"78 at 8 and 632 ends at 0", 78, keys({keyHome}) + repeat(311, keyCtrlRight), 0, 0, 78},
    {"79 there keeps 1", 79, keys({keyHome}) + repeat(311, keyCtrlRight), 1, 1, 79},
    {"546 there ends at 0 too", 546, keys({keyHome}) + repeat(311, keyCtrlRight), 0, -1, 0},
    {"625 at 320 and 624: the last two bytes close the gap", 625, repeat(150, keyCtrlRight), 321, 320, 624},
    {"0 stays 0", 0, {}, 0, 0, 0},
};

TEST_F(EditorForEditViews, CutRemovesTheStretchByTheColumnRuleAndTheRestClosesUp) {
    for (const CutCase& c : cutCases) {
        Bytes sound(size_t(c.length) + 1);
        // i * 7 alone repeats after 256 bytes; adding i / 256 breaks that, so a stretch moved from
        // a place 256 bytes off would show.
        for (size_t i = 0; i < sound.size(); ++i) sound[i] = uint8_t(i * 7 + i / 256);
        holdSound(sound);
        // Enter is replayed as well because it moves the cursors too: it brings a left cursor at 6
        // back to 8 before the cut is computed.
        EditMarkers m = cutCursorsAfter(c.keys + keys({keyEnter}));
        applyCut(currentSlotRecord(), m.leftCursor, m.rightCursor);
        ASSERT_EQ(currentSlotRecord().length, c.newLength) << c.what;
        // Begins as the untouched front of the sound, which is already the whole answer where no
        // bytes move. The + 1 takes in the byte at index newLength.
        Bytes expected(sound.begin(), sound.begin() + c.newLength + 1);
        if (c.movedTo >= 0)
            for (int32_t i = c.movedTo; i <= c.newLength; ++i)
                expected[size_t(i)] = sound[size_t(c.movedFrom + i - c.movedTo)];
        EXPECT_EQ(slotSound(), expected) << c.what;
    }
}

// ---- End to end ---------------------------------------------------------------------

std::string times(int n, const std::string& key) { return repeatKey(key, n); }

const std::string volumeHeader = dos("HANGERÖ | Fel-Le, Enter=elfogad, Esc=kilép ").c_str();
const std::string cutHeader = dos("KIVÁGÁS | Bal-Jobb, ^Bal-^Jobb, Enter, Esc ").c_str();

// The panel of slot 1 as drawWaveform draws these bytes.
Screen panelOf(const std::string& bytes, const std::string& name) {
    initGraph(adapterCga, cgaHighMode);
    // The length passed is the size less 1, so bytes must hold at least one byte; a sound of
    // length 0 still has its byte at index 0.
    drawWaveform(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()) - 1, 7, 37, 315, 105, 1,
                 name.c_str(), 1, 1);
    // The picture has to be taken while the graphics mode is still open.
    Screen s = captureScreen();
    closeGraph();
    return s;
}

struct EndToEndCase {
    const char* what;
    std::string file;  // a.raw, given on the command line
    std::string keys;  // in the main loop, after the title
    std::string saved; // a.raw after Save
    std::string length;
};

// In the first case loading puts 255 at index 10. Each Volume uses 94 and 134, factor 0.5, as the
// markers start over after Enter: 64 becomes 95, then 111 (0x6f). The first Cut, at 320 and 632,
// takes out 5..9, leaving length 5; the second, at 8 and 126, takes out index 0, leaving length 4
// and five bytes.
const EndToEndCase endToEndCases[] = {
    {"Volume twice, then Cut twice", std::string("\x00\x40\x7f\x80\xc8\xff\x0a\x14\x1e\x28", 10),
     "2 " + times(10, "Down") + "Enter " + times(10, "Down") + "Enter Esc 4 " + times(154, "Ctrl+Right") +
         "Enter Home " + times(58, "Ctrl+Right") + "Enter Esc",
     std::string("\x6f\x7f\x7f\x91\x9f", 5), "4"},
    // 255 at factor 1.05 gives 261.4, stored as 5.
    {"an empty file: length 0 through Volume and Cut", "", "2 Up Enter Enter Esc 4 Home Enter Esc", "\x05", "0"},
    {"Cut down to nothing, then Volume and Cut on length 0", std::string(78, 'a'),
     "4 Home " + times(311, "Ctrl+Right") + "Enter Esc 2 Enter Esc 4 End Enter Esc", "\xff", "0"},
};

TEST(VolumeCutRun, TheCommandsChangeTheSoundThatSaveWritesAndThePanelShowsIt) {
    for (const EndToEndCase& c : endToEndCases) {
        auto dir = scratchDir("volcut-run");
        writeFileBytes(dir / "a.raw", c.file);
        HeadlessRun run = runHeadless(dir, afterTitle("x snap:before " + c.keys + " snap:after 1 2 Enter 0"),
                                      {"a.raw"});
        // The keys stop in the main loop without leaving the program, and the run then reports 3;
        // the runs in fade_echo_test.cpp that end with "0 i" expect 0.
        ASSERT_EQ(run.status, 3) << c.what << ": " << run.err;
        EXPECT_EQ(run.file("a.raw"), c.saved) << c.what;

        // Back in the main loop: the heading rewritten, then the panel redrawn
        // with the length where the waveform view puts it.
        Screen after = run.snap("after");
        ASSERT_TRUE(after.valid()) << c.what;
        // The offset 210 also tells that the panel was redrawn, since a plain pass writes the
        // length at 200.
        EXPECT_EQ(headingMismatches(after, 1, "a.raw", c.length, 210), 0) << c.what;
        EXPECT_EQ(mismatches(after, panelOf(c.saved, "a.raw"), 7, 37, 315, 105), 0) << c.what;
        // Nothing of the edit views is left: only the panel and its heading changed.
        Screen before = run.snap("before");
        int elsewhere = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                bool panel = x >= 7 && x <= 315 && y >= 37 && y <= 105;
                bool heading = x >= 92 && x <= 277 && y >= 28 && y <= 35;
                // The panel and heading are left out here because they were compared above; any
                // other pixel must match the picture taken before the commands.
                if (!panel && !heading) elsewhere += after.at(x, y) != before.at(x, y);
            }
        EXPECT_EQ(elsewhere, 0) << c.what;
    }
}

// Both views are compared with the same first picture, so anything the first one left behind would
// show in the second comparison as well.
TEST(VolumeCutRun, EscAsTheFirstKeyLeavesTheScreenExactlyAsBefore) {
    auto dir = scratchDir("volcut-esc");
    writeFileBytes(dir / "a.raw", std::string("\x10\x90\xf0\x30\x7f", 5));
    HeadlessRun run = runHeadless(dir, afterTitle("x snap:before 2 Esc snap:volume 4 Esc snap:cut"), {"a.raw"});
    ASSERT_EQ(run.status, 3) << run.err;
    Screen before = run.snap("before");
    ASSERT_TRUE(before.valid());
    EXPECT_EQ(mismatches(run.snap("volume"), before, 0, 0, 639, 199), 0);
    EXPECT_EQ(mismatches(run.snap("cut"), before, 0, 0, 639, 199), 0);
    // No Save is pressed, so the file must keep its five bytes; a save would have added the byte
    // at index 5.
    EXPECT_EQ(run.file("a.raw"), std::string("\x10\x90\xf0\x30\x7f", 5));
}

// The dotted pattern 0xCCCC from column 7: two set, two clear.
int dotted(int x) { return ((x - 7) % 4) < 2 ? 1 : 0; }

TEST(VolumeCutRun, TheViewsShowTheirFrameHeaderLinesAndMarkers) {
    auto dir = scratchDir("volcut-view");
    writeFileBytes(dir / "a.raw", std::string(10, '\x7f'));
    HeadlessRun run = runHeadless(dir,
                                  afterTitle("x snap:main 2 snap:v0 Up snap:v1 Down snap:v2 Esc 4 snap:c0 Right Left "
                                             "snap:c1 Home snap:h Left snap:h6 Up snap:h8"),
                                  {"a.raw"});
    ASSERT_EQ(run.status, 3) << run.err;
    Screen main = run.snap("main"), v0 = run.snap("v0"), v1 = run.snap("v1"), v2 = run.snap("v2");
    ASSERT_TRUE(main.valid() && v0.valid() && v1.valid() && v2.valid());

    // The frame over the main screen: outside the header row and the inner
    // area, exactly the main screen with the frame's areas drawn on it.
    struct Area {
        int x1, y1, x2, y2, colour;
    };
    // Order matters: the first area clears the whole rectangle, and the lines after it are drawn
    // over that.
    const Area frame[] = {
        {6, 25, 633, 194, 0},   {6, 26, 633, 26, 1},   {6, 192, 633, 192, 1},  {6, 26, 6, 192, 1},
        {633, 26, 633, 192, 1}, {6, 36, 633, 36, 1},   {634, 26, 634, 192, 0}, {635, 25, 635, 193, 0},
        {636, 25, 636, 193, 0}, {5, 193, 634, 193, 0}, {4, 194, 635, 194, 0},  {5, 26, 5, 192, 1},
        {4, 25, 4, 193, 1},     {3, 25, 3, 193, 1},    {5, 25, 634, 25, 1},
    };
    Screen expected = main;
    for (const Area& a : frame)
        for (int y = a.y1; y <= a.y2; ++y)
            for (int x = a.x1; x <= a.x2; ++x) expected.pixels[size_t(y) * 640 + x] = uint8_t(a.colour);
    int outside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            // Row 36 is the line between the header and the view, so it counts as frame although
            // it lies within the inner rows.
            bool inner = x >= 7 && x <= 632 && y >= 27 && y <= 191 && y != 36;
            if (!inner) outside += v0.at(x, y) != expected.at(x, y);
        }
    EXPECT_EQ(outside, 0);

    // Header row: Volume's own name and length places, then Cut's (by the waveform view).
    Screen volumeRow = renderTexts({{280, 28, volumeHeader}, {106, 28, "a.raw"}, {216, 28, "10"}});
    EXPECT_EQ(mismatches(v0, volumeRow, 7, 27, 632, 35), 0);
    Screen c0 = run.snap("c0");
    Screen cutRow = renderTexts({{280, 28, cutHeader}, {107, 28, "a.raw"}, {217, 28, "10"}});
    EXPECT_EQ(mismatches(c0, cutRow, 7, 27, 632, 35), 0);

    // The reference lines, inverted under the markers that start on them up
    // to column 626, and whole again once the markers move off.
    for (int row : {74, 154})
        for (int x = 7; x <= 632; ++x) {
            // A marker inverts what it covers, so the dots swap with the gaps up to column 626;
            // columns 627 to 632 keep the plain pattern.
            ASSERT_EQ(v0.at(x, row), x <= 626 ? 1 - dotted(x) : dotted(x)) << "row " << row << ", column " << x;
            ASSERT_EQ(v1.at(x, row), dotted(x)) << "row " << row << ", column " << x;
        }
    // After Up the markers stand 2 rows further out, on blank rows, where inverting gives a solid
    // line.
    for (int row : {72, 156})
        for (int x = 7; x <= 632; ++x) ASSERT_EQ(v1.at(x, row), x <= 626 ? 1 : 0) << "row " << row << ", column " << x;
    EXPECT_EQ(mismatches(v0, v2, 0, 0, 639, 199), 0) << "moved away and back: as it was";

    // Cut: a cursor leaves a gap in the frame's bottom line; moved away and
    // back the screen is as it was; at column 6 it covers the frame's edge.
    Screen c1 = run.snap("c1"), h = run.snap("h"), h6 = run.snap("h6"), h8 = run.snap("h8");
    EXPECT_EQ(shownMarkers(c0).columns, std::vector<int>({320, 324}));
    EXPECT_EQ(mismatches(c0, c1, 0, 0, 639, 199), 0);
    EXPECT_EQ(shownMarkers(h).columns, std::vector<int>({8, 10}));
    EXPECT_EQ(shownMarkers(h6).columns, std::vector<int>({6, 10}));
    // Only the left cursor moved, from 8 to 6. It is 156 rows high (37 to 192), and both the
    // column it left and the one it took differ.
    EXPECT_EQ(mismatches(h, h6, 0, 0, 639, 199), 2 * 156);
    // The same total within these two columns means that no pixel elsewhere changed.
    EXPECT_EQ(mismatches(h, h6, 6, 37, 6, 192) + mismatches(h, h6, 8, 37, 8, 192), 2 * 156);
    EXPECT_EQ(h6.at(6, 100), 0) << "the frame's left edge inverted";
    // Up moves the cursor from 6 back to 8, which must restore the frame's edge as well.
    EXPECT_EQ(mismatches(h, h8, 0, 0, 639, 199), 0);
}

} // namespace
