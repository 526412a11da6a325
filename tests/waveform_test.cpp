// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform view: where each byte's dot lands, which bytes fast drawing
// skips, and the label line, checked on the framebuffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program/dos/font8x8.h"
#include "program/dos/graphics.h"
#include "program/screen/waveform.h"

namespace {

// Draws made-up sounds with drawWaveform on a 640 by 200 two-colour screen and checks the result
// by reading pixels back. The fixture prepares the screen, a test chooses byte values that make
// the dots predictable, and the helpers turn the lit pixels of a rectangle into sets of dots, rows
// or columns to compare. The framebuffer and the current colour are shared state, so a test that
// draws more than once clears the screen or relies on clearFirst between draws. Rectangle edges
// are inclusive, and the heading strip lies above the rectangle, outside what the dot helpers
// read.
struct Rect {
    const char* name;
    int16_t left, top, right, bottom;
};
constexpr Rect slot1Panel{"slot 1 panel", 7, 37, 315, 105};
constexpr Rect slot2Panel{"slot 2 panel", 7, 123, 315, 191};
constexpr Rect slot3Panel{"slot 3 panel", 324, 37, 632, 105};
constexpr Rect fullRect{"full waveform rectangle", 7, 37, 632, 191};
constexpr Rect reducedRect{"reduced waveform rectangle", 7, 75, 632, 153};

class WaveformView : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both the picture and the drawing colour outlive a draw, so each test starts from an
        // empty screen and colour 1, the colour that some tests expect to find again afterwards.
        initGraph(adapterCga, cgaHighMode);
        clearDevice();
        setColor(1);
    }

    // The length is the index of the last byte, not a count: the sound must hold at least length +
    // 1 bytes. By default all indexes are drawn, the rectangle is wiped first and the label is
    // visible.
    void draw(const Rect& r, const std::vector<uint8_t>& sound, int32_t length, uint8_t thin = 0,
              uint8_t clearFirst = 1, const char* label = "test.raw", uint8_t labelColour = 1) {
        drawWaveform(sound.data(), length, r.left, r.top, r.right, r.bottom, clearFirst, label, labelColour, thin);
    }

    // Every set pixel inside the rectangle, as (x, y).
    static std::set<std::pair<int, int>> dotsIn(const Rect& r) {
        // As a set, two bytes that land on the same pixel count once. Tests that count dots must
        // therefore choose bytes that keep them apart.
        std::set<std::pair<int, int>> dots;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x)
                if (getPixel(x, y)) dots.insert({x, y});
        return dots;
    }

    static std::set<int> rowsWithDots(const Rect& r) {
        std::set<int> rows;
        for (auto [x, y] : dotsIn(r)) rows.insert(y);
        return rows;
    }

    static std::set<int> columnsWithDots(const Rect& r) {
        std::set<int> columns;
        for (auto [x, y] : dotsIn(r)) columns.insert(x);
        return columns;
    }

    // Adding up the pixel values gives a count because in this mode a pixel is either 0 or 1.
    static int setPixelsOnScreen() {
        int count = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) count += getPixel(x, y);
        return count;
    }

    // Both corners are included, and the current colour is left at 1.
    static void fillWhite(int x1, int y1, int x2, int y2) {
        setColor(1);
        for (int y = y1; y <= y2; ++y) line(x1, y, x2, y);
    }
};

// ---- Rows: the single-precision scale --------------------------------------

struct RowCase {
    Rect rect;
    uint8_t byte;
    // Bottom minus byte * height / 255, truncated: byte 127 in slot 1's panel gives 105 - 33.87 =
    // 71.13, row 71. Where the quotient is whole, the row expected is one higher: 15 * 68 / 255 is
    // 4, yet the row is 100, not 101. At height 78 that happens at 85 and 170; at height 154 no
    // byte from 1 to 254 gives a whole quotient.
    int row;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as RowCase.
// The cast prints the byte as a number instead of a character.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.rect.name << ", byte " << int(c.byte); }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one WaveformView already has.
class WaveformRows : public WaveformView, public ::testing::WithParamInterface<RowCase> {};

// A sound of one value all through, one index per column: every column of the
// rectangle gets its dot on the one row that value belongs to, and no other.
TEST_P(WaveformRows, EveryDotOfAByteLandsOnItsRow) {
    const RowCase& c = GetParam();
    // For a panel this is 315 - 7 = 308, so indexes 0 to 308 fall on the 309 columns one by one.
    int32_t length = c.rect.right - c.rect.left;
    std::vector<uint8_t> sound(size_t(length) + 1, c.byte);
    draw(c.rect, sound, length);
    EXPECT_EQ(rowsWithDots(c.rect), std::set<int>{c.row}) << c.rect.name << ", byte " << int(c.byte);
    // With a single row established, length + 1 distinct dots mean that no column was missed.
    EXPECT_EQ(int(dotsIn(c.rect).size()), length + 1) << c.rect.name << ", byte " << int(c.byte);
}

INSTANTIATE_TEST_SUITE_P(Quoted, WaveformRows,
                         ::testing::Values(
                             // The panels, height 68: the multiples of 15 sit a row high.
                             RowCase{slot1Panel, 15, 100}, RowCase{slot1Panel, 30, 96}, RowCase{slot1Panel, 240, 40},
                             RowCase{slot1Panel, 127, 71}, RowCase{slot1Panel, 128, 70}, RowCase{slot2Panel, 15, 186},
                             RowCase{slot3Panel, 240, 40},
                             // The reduced rectangle, height 78.
                             RowCase{reducedRect, 85, 126}, RowCase{reducedRect, 170, 100},
                             // The full rectangle, height 154: nothing lifted.
                             RowCase{fullRect, 127, 114}, RowCase{fullRect, 128, 113},
                             // The extremes: byte 0 on the bottom row, 254 on the top row.
                             RowCase{slot1Panel, 0, 105}, RowCase{slot1Panel, 254, 37}, RowCase{fullRect, 0, 191},
                             RowCase{fullRect, 254, 37}, RowCase{reducedRect, 0, 153}, RowCase{reducedRect, 254, 75}),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces of the rectangle's name are replaced. The index at the end
                             // keeps names distinct even if a rectangle and byte are listed twice.
                             std::string name = info.param.rect.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name + "_byte" + std::to_string(info.param.byte) + "_" + std::to_string(info.index);
                         });

// ---- Columns: the 32-bit column rule ---------------------------------------

TEST_F(WaveformView, IndexesSpreadOverTheColumnsTruncatingTowardTheLeft) {
    // 625 columns over 4 steps: 156.25, 312.5, 468.75 are truncated.
    std::vector<uint8_t> sound{0, 50, 100, 150, 200};
    draw(fullRect, sound, 4);
    // The truncated offsets are added to the left edge: 7 + 156 = 163, 7 + 312 = 319, 7 + 468 =
    // 475. The last index lands exactly on the right edge, 7 + 625 = 632.
    EXPECT_EQ(columnsWithDots(fullRect), (std::set<int>{7, 163, 319, 475, 632}));
}

TEST_F(WaveformView, ALongSoundFillsTheRectangleFromItsLeftToItsRightColumn) {
    // Index times width reaches 65534 * 625 = 40,958,750 here, far beyond 16 bits. A product cut
    // short would put the later indexes in wrong columns.
    for (const Rect& r : {slot1Panel, slot3Panel, fullRect}) {
        clearDevice();
        std::vector<uint8_t> sound(65535, 0);
        draw(r, sound, 65534);
        std::set<int> columns = columnsWithDots(r);
        ASSERT_FALSE(columns.empty()) << r.name;
        EXPECT_EQ(*columns.begin(), r.left) << r.name;
        EXPECT_EQ(*columns.rbegin(), r.right) << r.name;
        EXPECT_EQ(int(columns.size()), r.right - r.left + 1) << r.name << ": a column without a dot";
    }
}

TEST_F(WaveformView, NoDotFallsOutsideTheRectangle) {
    std::vector<uint8_t> sound(4000);
    // A fixed seed gives the same bytes in every run. The byte is taken from bits 16 to 23 because
    // the low bits of such a generator repeat after a short period.
    uint32_t seed = 12345;
    for (auto& b : sound) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (const Rect& r : {slot1Panel, reducedRect}) {
        // The two rectangles overlap only in part, so dots left in rows 37 to 74 by the first
        // would be counted as strays of the second.
        clearDevice();
        draw(r, sound, int32_t(sound.size()) - 1, 0, 1, "", 0); // label in colour 0: nothing else on screen
        EXPECT_EQ(setPixelsOnScreen(), int(dotsIn(r).size())) << r.name;
        // Without this, a draw that plotted nothing would pass the comparison above as 0 against
        // 0.
        EXPECT_GT(dotsIn(r).size(), 300u) << r.name;
    }
}

// ---- Fast drawing: which indexes are plotted --------------------------------

struct StepCase {
    // With thin set, the cases fit a step of length / 6400 in whole numbers, where a quotient
    // below 3 means every index: 19199 gives 2 and draws all, 19200 gives 3, 25600 gives 4, 65534
    // gives 10.
    int32_t length;
    uint8_t thin;
    int32_t index;
    // Visited indexes are the multiples of the step from 0 up. The last byte is not added
    // specially: at length 19201 and step 3, index 19200 is drawn and 19201 is not.
    bool plotted;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << "length " << c.length << (c.thin ? ", thin" : "") << ", index " << c.index;
}

class WaveformThinning : public WaveformView, public ::testing::WithParamInterface<StepCase> {};

// Every byte 255 (never drawn) but one: its dot shows only when fast drawing
// visits its index.
TEST_P(WaveformThinning, OnlyTheIndexesOfTheStepArePlotted) {
    const StepCase& c = GetParam();
    std::vector<uint8_t> sound(size_t(c.length) + 1, 255);
    // Byte 0 puts the only possible dot on the bottom row. On long sounds many indexes share a
    // column, so a drawn neighbour would hide whether this one was visited.
    sound[size_t(c.index)] = 0;
    draw(fullRect, sound, c.length, c.thin);
    EXPECT_EQ(dotsIn(fullRect).size(), c.plotted ? 1u : 0u)
        << "length " << c.length << ", thin " << int(c.thin) << ", index " << c.index;
}

INSTANTIATE_TEST_SUITE_P(StepTable, WaveformThinning,
                         ::testing::Values(StepCase{19199, 1, 1, true}, StepCase{19199, 1, 19199, true}, // step 1
                                           StepCase{12800, 1, 1, true},                                  // 2 means 1
                                           StepCase{19200, 1, 1, false}, StepCase{19200, 1, 2, false},   // step 3
                                           StepCase{19200, 1, 3, true}, StepCase{19200, 1, 19200, true},
                                           StepCase{19201, 1, 19201, false}, StepCase{19201, 1, 19200, true},
                                           StepCase{25599, 1, 25599, true}, StepCase{25600, 1, 3, false}, // step 4
                                           StepCase{25600, 1, 4, true}, StepCase{57600, 1, 9, true},      // step 9
                                           StepCase{57600, 1, 8, false}, StepCase{65534, 1, 65530, true}, // step 10
                                           StepCase{65534, 1, 65534, false}, StepCase{65534, 1, 5, false},
                                           StepCase{19200, 0, 1, true}, StepCase{65534, 0, 65533, true}, // thin off
                                           StepCase{65534, 0, 65534, true}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             // No running index is added, so the combination of length, thin and
                             // index must be unique in the table; GoogleTest refuses duplicate
                             // names.
                             return "length" + std::to_string(info.param.length) +
                                    (info.param.thin ? "_thin" : "_whole") + "_index" +
                                    std::to_string(info.param.index);
                         });

// Each dot on a pixel of its own (byte = twice the index modulo 64, so the
// indexes sharing a column get rows at least one apart): the number of lit
// pixels is the number of dots.
TEST_F(WaveformView, FastDrawingPlotsTheQuotedNumberOfDots) {
    struct {
        int32_t length;
        uint8_t thin;
        // Length / step + 1, since index 0 counts too: 19200 / 3 + 1 = 6401 and 25599 / 3 + 1 =
        // 8534. Without thinning it is length + 1.
        int dots;
    } cases[] = {
        {19199, 1, 19200}, {19200, 1, 6401}, {25599, 1, 8534}, {19200, 0, 19201}, {3000, 1, 3001},
    };
    for (auto c : cases) {
        clearDevice();
        std::vector<uint8_t> sound(size_t(c.length) + 1);
        // The values stop at 126, so none is the undrawn 255. Even the longest sound puts about 41
        // indexes in a column, fewer than the 64 after which the pattern repeats, so no value
        // occurs twice in one column.
        for (size_t i = 0; i < sound.size(); ++i) sound[i] = uint8_t(2 * (i % 64));
        draw(fullRect, sound, c.length, c.thin);
        EXPECT_EQ(int(dotsIn(fullRect).size()), c.dots) << "length " << c.length << ", thin " << int(c.thin);
    }
}

// ---- Byte 255 and length 0 --------------------------------------------------

TEST_F(WaveformView, AStretchOf255LeavesAGapInThePlot) {
    int32_t length = slot1Panel.right - slot1Panel.left; // one index per column
    std::vector<uint8_t> sound(size_t(length) + 1, 0);
    // Indexes 100 to 199, columns 107 to 206. The bytes on both sides stand on the bottom row, so
    // a line joining them across the gap would light these columns.
    for (int i = 100; i < 200; ++i) sound[size_t(i)] = 255;
    draw(slot1Panel, sound, length);
    std::set<int> columns = columnsWithDots(slot1Panel);
    for (int i = 0; i <= length; ++i)
        EXPECT_EQ(columns.count(slot1Panel.left + i), (i >= 100 && i < 200) ? 0u : 1u) << "index " << i;
}

TEST_F(WaveformView, LengthZeroPlotsIndexZeroOnTheLeftColumnUnlessItIs255) {
    // Index * width / length has no value at length 0, so this case pins the left column
    // separately. The one byte is still drawn because the length names the last index.
    std::vector<uint8_t> zero{0};
    draw(slot2Panel, zero, 0);
    EXPECT_EQ(dotsIn(slot2Panel), (std::set<std::pair<int, int>>{{7, 191}}));

    std::vector<uint8_t> loadedEmptyFile{255};
    // The default clearFirst is needed here: the dot of the first draw is still at (7, 191) and
    // would make the set non-empty.
    draw(slot2Panel, loadedEmptyFile, 0);
    EXPECT_TRUE(dotsIn(slot2Panel).empty());
    EXPECT_EQ(getColor(), 1);
}

// ---- The label line ---------------------------------------------------------

// The label and the length as outTextXY alone would put them on a clear screen.
static std::vector<int> expectedStrip(const Rect& r, const char* label, const char* length) {
    // This wipes the whole screen and leaves its own text there, so it must run before the draw
    // under test, and the caller has to clear the screen again afterwards.
    clearDevice();
    setColor(1);
    outTextXY(r.left + 100, r.top - 9, label);
    outTextXY(r.left + 210, r.top - 9, length);
    std::vector<int> pixels;
    for (int y = r.top - 9; y <= r.top - 2; ++y)
        for (int x = r.left + 85; x <= r.left + 270; ++x) pixels.push_back(getPixel(x, y));
    return pixels;
}

// Reads the same pixels in the same order as expectedStrip, row by row; the two vectors can be
// compared only while both loops agree.
static std::vector<int> stripNow(const Rect& r) {
    std::vector<int> pixels;
    for (int y = r.top - 9; y <= r.top - 2; ++y)
        for (int x = r.left + 85; x <= r.left + 270; ++x) pixels.push_back(getPixel(x, y));
    return pixels;
}

TEST_F(WaveformView, WritesTheLabelAndTheLengthOnTheClearedStrip) {
    struct {
        Rect rect;
        const char* label;
        int32_t length;
        const char* lengthText;
    } cases[] = {
        {slot1Panel, "drum.raw", 308, "308"},
        {slot3Panel, "mix", 65534, "65534"},
        {reducedRect, "a", 0, "0"},
    };
    for (auto c : cases) {
        std::vector<int> expected = expectedStrip(c.rect, c.label, c.lengthText);
        clearDevice();
        // The strip starts out fully lit and clearFirst is 0, so a match shows that the heading
        // code itself wiped the background before writing.
        fillWhite(c.rect.left + 85, c.rect.top - 9, c.rect.left + 270, c.rect.top - 2);
        std::vector<uint8_t> sound(size_t(c.length) + 1, 255);
        draw(c.rect, sound, c.length, 1, 0, c.label, 1);
        EXPECT_EQ(stripNow(c.rect), expected) << c.rect.name;
    }
}

// Twelve cells from x+100 to the length at x+200; the marks are the code
// page's guillemets, glyphs the font has.
TEST(HeadingName, ANameLongerThanTwelveCellsIsCutToElevenAndAMark) {
    struct {
        // Up to twelve characters pass unchanged, with or without a slash. A longer plain name
        // keeps its first eleven and ends in the mark; a longer one with a slash keeps its last
        // eleven behind the opposite mark, so the file name's end stays visible.
        std::string name, shown;
    } cases[] = {
        {"", ""},
        {"drum.raw", "drum.raw"},
        {"            ", "            "},
        {"twelve-chars", "twelve-chars"},
        {"thirteen.raw", "thirteen.raw"},
        {"thirteen-.raw", "thirteen-.r\xaf"},
        {"helloworldlong47221", "helloworldl\xaf"},
        {"./sub/x.raw", "./sub/x.raw"},
        {"/home/ana/hangok/dob.raw",
         "\xae"
         "gok/dob.raw"},
        {"sub/a-very-long-name.raw",
         "\xae"
         "ng-name.raw"},
    };
    for (const auto& c : cases) EXPECT_EQ(headingName(c.name), c.shown) << c.name;
    // The expected texts are written out for twelve cells; a change of the constant stops
    // compilation here until the table is adapted.
    static_assert(headingNameCells == 12);
    for (uint8_t mark : {0xAE, 0xAF}) {
        // Counts the glyph's rows that have a lit bit. An empty glyph would look like a space, and
        // a shortened name could not be told from a whole one.
        int ink = 0;
        for (uint8_t row : font8x8[mark]) ink += row != 0;
        EXPECT_GT(ink, 0) << "a glyph for " << int(mark);
    }
}

TEST_F(WaveformView, ALongLabelStaysInItsTwelveCells) {
    std::vector<int> expected = expectedStrip(slot1Panel, "a-name-of-t\xaf", "300");
    clearDevice();
    std::vector<uint8_t> sound(301, 255);
    draw(slot1Panel, sound, 300, 1, 1, "a-name-of-thirty-characters.raw", 1);
    EXPECT_EQ(stripNow(slot1Panel), expected);
    // Uncut, the 31 characters would run from column 107 to 354, past the strip's last column 277,
    // so the rest of the rows must be dark.
    for (int y = slot1Panel.top - 9; y <= slot1Panel.top - 2; ++y)
        for (int x = slot1Panel.left + 271; x < 640; ++x) ASSERT_EQ(getPixel(x, y), 0) << x << "," << y;
}

// Volume draws with clearFirst 0 and labelColour 0: the strip is still wiped
// (exactly its own columns and rows), the label cannot be seen, the old dots
// stay, and the colour is back at 1.
TEST_F(WaveformView, ClearsTheStripEvenWithoutClearFirstAndColourZeroLeavesItBlank) {
    const Rect& r = reducedRect;
    // One pixel larger than the strip on each side: columns 91 to 278 and rows 65 to 74 around a
    // strip of 92 to 277 and 66 to 73. A wipe that is too wide darkens this border.
    fillWhite(r.left + 84, r.top - 10, r.left + 271, r.top - 1);
    putPixel(300, 90, 1); // an old dot inside the rectangle
    std::vector<uint8_t> sound(626, 255);
    draw(r, sound, 625, 0, 0, "label", 0);

    for (int y = r.top - 9; y <= r.top - 2; ++y)
        for (int x = r.left + 85; x <= r.left + 270; ++x) ASSERT_EQ(getPixel(x, y), 0) << x << "," << y;
    for (int x = r.left + 84; x <= r.left + 271; ++x) {
        EXPECT_EQ(getPixel(x, r.top - 10), 1) << "row above the strip, column " << x;
        EXPECT_EQ(getPixel(x, r.top - 1), 1) << "row below the strip, column " << x;
    }
    for (int y = r.top - 9; y <= r.top - 2; ++y) {
        EXPECT_EQ(getPixel(r.left + 84, y), 1) << "column left of the strip, row " << y;
        EXPECT_EQ(getPixel(r.left + 271, y), 1) << "column right of the strip, row " << y;
    }
    EXPECT_EQ(getPixel(300, 90), 1) << "clearFirst 0 keeps what was in the rectangle";
    EXPECT_EQ(getColor(), 1);
}

TEST_F(WaveformView, ClearFirstWipesTheWholeRectangleAndNothingBeyond) {
    // A lit border one pixel wide around the panel. The heading strip ends at row 35, so wiping it
    // does not touch the border's top row 36.
    fillWhite(6, 36, 316, 106);
    // Two undrawn bytes, so a lit pixel inside afterwards can only be one that the wipe missed.
    std::vector<uint8_t> sound(2, 255);
    draw(slot1Panel, sound, 1, 0, 1, "", 0);
    int lit = 0;
    for (int y = 37; y <= 105; ++y)
        for (int x = 7; x <= 315; ++x) lit += getPixel(x, y);
    EXPECT_EQ(lit, 0);
    for (int x = 6; x <= 316; ++x) {
        EXPECT_EQ(getPixel(x, 36), 1) << "row 36, column " << x;
        EXPECT_EQ(getPixel(x, 106), 1) << "row 106, column " << x;
    }
    for (int y = 37; y <= 105; ++y) {
        EXPECT_EQ(getPixel(6, y), 1) << "column 6, row " << y;
        EXPECT_EQ(getPixel(316, y), 1) << "column 316, row " << y;
    }
}

} // namespace
