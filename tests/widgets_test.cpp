// SPDX-License-Identifier: GPL-2.0-or-later
// The main screen's picture and the shared status widgets, drawn in process on
// the headless framebuffer. Texts are checked through the font: the expected
// text is drawn alone on a cleared screen and the two regions compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/keyboard.h"
#include "program/screen/widgets.h"

namespace {

// The framebuffer holds one byte per pixel, row after row: (150,16) is at 16 * 640 + 150 = 10390.
// Nothing checks the range, so an x past the right edge would read the next row.
int px(int x, int y) { return framebuffer()[y * screenWidth() + x]; }

// A copy, so the picture outlives the next drawing call. Take it before textAlone, which clears
// the screen.
std::vector<uint8_t> snapshot() {
    const uint8_t* fb = framebuffer();
    return std::vector<uint8_t>(fb, fb + screenWidth() * screenHeight());
}

// A filled rectangle, or a line when two of its coordinates are equal. Both corners belong to it.
struct Span {
    int x1, y1, x2, y2; // inclusive
    int colour;
    const char* what;
};

// Every pixel of each span must have the span's colour.
void expectSpans(const std::vector<Span>& spans) {
    for (const Span& s : spans) {
        // The whole span is walked even after a miss, so the message can give the number of wrong
        // pixels as well as the first place. -1 stays when there is none.
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = s.y1; y <= s.y2; ++y)
            for (int x = s.x1; x <= s.x2; ++x)
                if (px(x, y) != s.colour) {
                    // Only the first miss, counted row by row from the top, is kept.
                    if (wrong++ == 0) firstX = x, firstY = y;
                }
        EXPECT_EQ(wrong, 0) << s.what << ": first wrong pixel at (" << firstX << "," << firstY << ")";
    }
}

// The main screen's background: pairs of columns take turns, and each row shifts by one pair. At y
// = 17, x = 1 gives 0 + 17, odd and dark, while x = 2 gives 1 + 17, even and lit.
bool patternAt(int x, int y) { return (x / 2 + y) % 2 == 0; }

// The picture of `text` alone at (x,y) in colour 1 on a cleared screen, as a
// per-pixel mask of its cells.
std::vector<uint8_t> textAlone(int x, int y, const char* text) {
    // This wipes whatever the test has drawn, so the screen under test must be copied first.
    clearDevice();
    // Style and colour are set on every call, so the reference picture doesn't depend on what the
    // code under test left behind.
    setTextStyle(bitmapFont, horizontalDir, 1);
    setColor(1);
    outTextXY(x, y, text);
    // Eight columns for each byte. The text must therefore be in code page bytes already; in UTF-8
    // an accented letter would count twice.
    int w = 8 * static_cast<int>(std::string(text).size());
    std::vector<uint8_t> cells;
    // Cells are stored row by row, so pixel (c, r) of the text is at r * 8 * chars + c. The bar
    // and box tests below index the mask by this rule.
    for (int r = y; r < y + 8; ++r)
        for (int c = x; c < x + w; ++c) cells.push_back(static_cast<uint8_t>(px(c, r)));
    return cells;
}

// Cuts the same region, in the same order as textAlone, out of a saved screen. The two vectors can
// then be compared directly.
std::vector<uint8_t> cellsOf(const std::vector<uint8_t>& screen, int x, int y, size_t chars) {
    std::vector<uint8_t> cells;
    for (int r = y; r < y + 8; ++r)
        for (int c = x; c < x + 8 * static_cast<int>(chars); ++c) cells.push_back(screen[r * 640 + c]);
    return cells;
}

// Adds the values up, which counts the lit pixels only because they are 0 or 1 in this two-colour
// mode.
int litPixels(const std::vector<uint8_t>& v) {
    int n = 0;
    for (uint8_t p : v) n += p;
    return n;
}

// Tests that loop over cases call this for every case, so that one case's drawing can't be
// measured in the next.
void openCleanScreen() {
    headlessReset();
    initGraph(adapterCga, cgaHighMode);
    clearDevice();
}

// Leaves its colour set: after fillScreen(1) the current colour is 1.
void fillScreen(int colour) {
    setColor(colour);
    for (int y = 0; y < 200; ++y) line(0, y, 639, y);
}

// Draws the main screen afresh for each test. A test may therefore draw over it or wipe it without
// harm to the others.
class MainScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        openCleanScreen();
        // Whatever style and colour were left before, the main screen picks its own.
        setTextStyle(strokedFont, horizontalDir, 4);
        // With colour 0 left over, anything drawn without first choosing a colour would be
        // invisible on the cleared screen, and the tests would notice.
        setColor(0);
        drawMainScreen();
    }
};

} // namespace

// ------------------------------------------------------------ main screen

TEST_F(MainScreen, FrameRulesOutlinesAndDividers) {
    // The panels share one layout. Slot 2 is slot 1 moved down by 86 rows (26 + 86 = 112, 106 + 86
    // = 192), and slot 3 is slot 1 moved right by 317 columns (6 + 317 = 323, 316 + 317 = 633). An
    // outer outline lies one pixel outside the inner one. If a panel moves, its spans here and in
    // the next tests move with it.
    expectSpans({
        {0, 0, 639, 0, 1, "frame top"},
        {0, 199, 639, 199, 1, "frame bottom"},
        {0, 0, 0, 199, 1, "frame left"},
        {639, 0, 639, 199, 1, "frame right"},
        {0, 16, 639, 16, 1, "title rule"},
        {150, 0, 150, 16, 1, "title divider"},
        // Inner outlines survive the shadows whole.
        {6, 26, 316, 26, 1, "slot 1 inner top"},
        {6, 106, 316, 106, 1, "slot 1 inner bottom"},
        {6, 26, 6, 106, 1, "slot 1 inner left"},
        {316, 26, 316, 106, 1, "slot 1 inner right"},
        {6, 112, 316, 112, 1, "slot 2 inner top"},
        {6, 192, 316, 192, 1, "slot 2 inner bottom"},
        {6, 112, 6, 192, 1, "slot 2 inner left"},
        {316, 112, 316, 192, 1, "slot 2 inner right"},
        {323, 26, 633, 26, 1, "slot 3 inner top"},
        {323, 106, 633, 106, 1, "slot 3 inner bottom"},
        {323, 26, 323, 106, 1, "slot 3 inner left"},
        {633, 26, 633, 106, 1, "slot 3 inner right"},
        {330, 112, 625, 112, 1, "control inner top"},
        {330, 182, 625, 182, 1, "control inner bottom"},
        {330, 112, 330, 182, 1, "control inner left"},
        {625, 112, 625, 182, 1, "control inner right"},
        // Outer outlines: top and left stay, right and bottom become shadow (below).
        {5, 25, 317, 25, 1, "slot 1 outer top"},
        {5, 25, 5, 106, 1, "slot 1 outer left"},
        {5, 111, 317, 111, 1, "slot 2 outer top"},
        {5, 111, 5, 192, 1, "slot 2 outer left"},
        {322, 25, 634, 25, 1, "slot 3 outer top"},
        {322, 25, 322, 106, 1, "slot 3 outer left"},
        {329, 111, 626, 111, 1, "control outer top"},
        {329, 111, 329, 182, 1, "control outer left"},
        {330, 122, 625, 122, 1, "control tuning row line"},
        // Heading rules and the tuning row's dividers.
        {6, 36, 316, 36, 1, "slot 1 heading rule"},
        {6, 122, 316, 122, 1, "slot 2 heading rule"},
        {323, 36, 633, 36, 1, "slot 3 heading rule"},
        {415, 111, 415, 122, 1, "tuning divider 415"},
        {580, 111, 580, 122, 1, "tuning divider 580"},
    });
}

// All four panels follow one rule, counted from the inner outline. The dark columns are the first
// and the next two to the right of it, the dark rows the first two below it; the light columns are
// the three to its left. For slot 1, inner right 316, that is 317 and 318-319. Slot 1's dark edge
// ends at column 319 and slot 3's light one begins at 320, so the two meet without overlapping.
TEST_F(MainScreen, ShadowsCutDarkGapsRightAndBelowAndLightEdgesLeft) {
    expectSpans({
        // Slot 1, as the layout spells it out.
        {317, 26, 317, 106, 0, "slot 1 dark column 317"},
        {318, 25, 319, 107, 0, "slot 1 dark columns 318-319"},
        {5, 107, 317, 107, 0, "slot 1 dark row 107"},
        {4, 108, 318, 108, 0, "slot 1 dark row 108"},
        {5, 26, 5, 106, 1, "slot 1 light column 5"},
        {3, 25, 4, 107, 1, "slot 1 light columns 3-4"},
        {5, 25, 317, 25, 1, "slot 1 light row 25"},
        // Slot 2, inner (6,112)-(316,192).
        {317, 112, 317, 192, 0, "slot 2 dark column 317"},
        {318, 111, 319, 193, 0, "slot 2 dark columns 318-319"},
        {5, 193, 317, 193, 0, "slot 2 dark row 193"},
        {4, 194, 318, 194, 0, "slot 2 dark row 194"},
        {5, 112, 5, 192, 1, "slot 2 light column 5"},
        {3, 111, 4, 193, 1, "slot 2 light columns 3-4"},
        {5, 111, 317, 111, 1, "slot 2 light row 111"},
        // Slot 3, inner (323,26)-(633,106).
        {634, 26, 634, 106, 0, "slot 3 dark column 634"},
        {635, 25, 636, 107, 0, "slot 3 dark columns 635-636"},
        {322, 107, 634, 107, 0, "slot 3 dark row 107"},
        {321, 108, 635, 108, 0, "slot 3 dark row 108"},
        {322, 26, 322, 106, 1, "slot 3 light column 322"},
        {320, 25, 321, 107, 1, "slot 3 light columns 320-321"},
        {322, 25, 634, 25, 1, "slot 3 light row 25"},
        // Control panel, inner (330,112)-(625,182).
        {626, 112, 626, 182, 0, "control dark column 626"},
        {627, 111, 628, 183, 0, "control dark columns 627-628"},
        {329, 183, 626, 183, 0, "control dark row 183"},
        {328, 184, 627, 184, 0, "control dark row 184"},
        {329, 112, 329, 182, 1, "control light column 329"},
        {327, 111, 328, 183, 1, "control light columns 327-328"},
        {329, 111, 626, 111, 1, "control light row 111"},
    });
}

// expectSpans can't be used here, since the wanted colour changes from pixel to pixel. The -1 in
// the colour field is not read; patternAt gives the colour instead.
TEST_F(MainScreen, BackgroundPatternFillsTheGapsBetweenPanels) {
    // Stretches of background untouched by panels and shadows.
    const Span background[] = {
        {1, 17, 638, 24, -1, "between title rule and panels"},
        {1, 109, 638, 110, -1, "between the upper and lower panels"},
        {1, 17, 2, 198, -1, "left margin"},
        {637, 17, 638, 110, -1, "right of slot 3"},
        {320, 111, 326, 198, -1, "between slot 2 and the control panel"},
        {629, 111, 638, 198, -1, "right of the control panel"},
        {320, 185, 638, 198, -1, "status line strip"},
        {1, 195, 638, 198, -1, "below slot 2"},
        {3, 108, 3, 108, -1, "corner left of slot 1's bottom shadow"},
        {319, 108, 320, 108, -1, "corners between slot 1's and slot 3's shadows"},
    };
    // A pixel counts as wrong whether it is lit or dark by mistake, so a plain black or plain
    // white gap fails too. Some stretches overlap, which does no harm.
    for (const Span& s : background) {
        int wrong = 0;
        for (int y = s.y1; y <= s.y2; ++y)
            for (int x = s.x1; x <= s.x2; ++x) wrong += px(x, y) != (patternAt(x, y) ? 1 : 0);
        EXPECT_EQ(wrong, 0) << s.what;
    }
}

// The spans stop just short of the lines around them: slot 1's area runs from column 7 to 315
// between the outlines at 6 and 316, and begins at row 37 under the rule at 36. The pattern lights
// two columns of every four, so even one row of it inside such an area would show.
TEST_F(MainScreen, PatternStaysOutOfPanelsAndTitleBar) {
    expectSpans({
        {7, 37, 315, 105, 0, "slot 1 waveform area"},
        {7, 123, 315, 191, 0, "slot 2 waveform area"},
        {324, 37, 632, 105, 0, "slot 3 waveform area"},
        {104, 27, 288, 35, 0, "slot 1 heading between label and box"},
        {104, 113, 288, 121, 0, "slot 2 heading between label and box"},
        {421, 27, 605, 35, 0, "slot 3 heading between label and box"},
        {581, 113, 624, 121, 0, "tuning number cell"},
        {331, 123, 339, 181, 0, "menu margin"},
        {331, 176, 624, 181, 0, "below the menu"},
        {1, 1, 19, 15, 0, "title bar before the text"},
        {620, 1, 638, 15, 0, "title bar after the text"},
        {1, 12, 149, 15, 0, "title bar below the text, left of the divider"},
        {151, 12, 638, 15, 0, "title bar below the text, right of the divider"},
    });
}

// The knob covers columns 455 to 476 and has a dark slit in column 466, open only on rows 115 to
// 119. That column is also the third tick's, 434 + 2 * 16 = 466.
TEST_F(MainScreen, KnobTicksAndSelectionBoxes) {
    expectSpans({
        {455, 114, 465, 120, 1, "knob left half"},
        {467, 114, 476, 120, 1, "knob right half"},
        {466, 114, 466, 114, 1, "knob middle column top"},
        {466, 115, 466, 119, 0, "knob middle column"},
        {466, 120, 466, 120, 1, "knob middle column bottom"},
        {454, 114, 454, 120, 0, "left of the knob"},
        {477, 114, 477, 120, 0, "right of the knob"},
        // Boxes: outlines only until drawSlotMarkers runs.
        {289, 28, 313, 28, 1, "box 1 top"},
        {289, 34, 313, 34, 1, "box 1 bottom"},
        {289, 28, 289, 34, 1, "box 1 left"},
        {313, 28, 313, 34, 1, "box 1 right"},
        {290, 29, 312, 33, 0, "box 1 inside"},
        {289, 114, 313, 114, 1, "box 2 top"},
        {289, 120, 313, 120, 1, "box 2 bottom"},
        {289, 114, 289, 120, 1, "box 2 left"},
        {313, 114, 313, 120, 1, "box 2 right"},
        {290, 115, 312, 119, 0, "box 2 inside"},
        {606, 28, 630, 28, 1, "box 3 top"},
        {606, 34, 630, 34, 1, "box 3 bottom"},
        {606, 28, 606, 34, 1, "box 3 left"},
        {630, 28, 630, 34, 1, "box 3 right"},
        {607, 29, 629, 33, 0, "box 3 inside"},
        {314, 27, 315, 35, 0, "right of box 1"},
    });
    // Nine ticks on each of rows 113 and 121, every 16 columns from 434, and
    // nothing else in the slider cell on those rows.
    for (int row : {113, 121}) {
        // Every lit column between the dividers at 415 and 580 is collected, so an extra tick
        // fails as surely as a lost one. The rows just above and below the knob are used, because
        // it covers only 114 to 120.
        std::vector<int> ticks;
        for (int x = 416; x <= 579; ++x)
            if (px(x, row)) ticks.push_back(x);
        EXPECT_EQ(ticks, (std::vector<int>{434, 450, 466, 482, 498, 514, 530, 546, 562})) << "row " << row;
    }
}

// Each text is compared with the same text drawn alone by the same font, so no letter shapes are
// written down here.
TEST_F(MainScreen, TextsSitWhereTheirPlacesSay) {
    // x and y are the top left pixel of the first character's cell.
    struct Text {
        int x, y;
        std::string bytes;
    };
    // The second row lies inside the first: "bekapcsolva" begins after 63 characters of the title,
    // at 20 + 63 * 8 = 524. It is listed by itself to pin the place of that word.
    const std::vector<Text> texts = {
        {20, 4, dos("ZUMMARIX v2.50       VIRKA-LAB hang-editáló     <Gyorsrajzolás bekapcsolva>").c_str()},
        {524, 4, dos("bekapcsolva").c_str()},
        {340, 114, dos("Hangolás").c_str()},
        {340, 128, dos("1. File").c_str()},
        {340, 138, dos("2. Hangerö").c_str()},
        {340, 148, dos("3. Összemásolás").c_str()},
        {340, 158, dos("4. Kivágás").c_str()},
        {340, 168, dos("5. Megfordítás").c_str()},
        {490, 128, dos("6. Tükrözés").c_str()},
        {490, 138, dos("7. Fel-/Lefutás").c_str()},
        {490, 148, dos("8. Visszhang").c_str()},
        {490, 158, dos("9. Hang kiadása").c_str()},
        {490, 168, dos("0. Kilépés").c_str()},
        {8, 28, dos(" 1. minta : ").c_str()},
        {8, 114, dos(" 2. minta : ").c_str()},
        {325, 28, dos(" 3. minta : ").c_str()},
    };
    // One byte for each character, accented ones included. At 75 bytes the title ends before
    // column 20 + 75 * 8 = 620, where the blank end of the title bar begins.
    EXPECT_EQ(texts[0].bytes.size(), 75u);
    // Must come before the loop, since the first textAlone clears the main screen.
    const std::vector<uint8_t> screen = snapshot();
    for (const Text& t : texts) {
        std::vector<uint8_t> expected = textAlone(t.x, t.y, t.bytes.c_str());
        // Two blank regions would compare as equal, so an empty reference picture would prove
        // nothing. ASSERT ends the test there.
        ASSERT_GT(litPixels(expected), 0) << "the font drew nothing for \"" << t.bytes << "\"";
        // For the title, the column blanked below is 150 - 20 = 130 within each row of 75 * 8 =
        // 600 pixels. The other text on that line starts to the right of the divider and is left
        // alone.
        std::vector<uint8_t> drawn = cellsOf(screen, t.x, t.y, t.bytes.size());
        // The title bar's divider runs through a space of the title.
        if (t.y == 4 && t.x <= 150)
            for (int r = 0; r < 8; ++r) drawn[r * 8 * t.bytes.size() + (150 - t.x)] = 0;
        // The dark pixels of the cells are compared too, so a stray line through a text fails.
        EXPECT_EQ(drawn, expected) << "text at (" << t.x << "," << t.y << ")";
    }
}

TEST_F(MainScreen, LeavesColourOneAndTheSmallFont) {
    // SetUp left colour 0 and a large stroked font. Five characters at 8 columns each make 40,
    // which shows that both have been replaced.
    EXPECT_EQ(getColor(), 1);
    EXPECT_EQ(textWidth("abcde"), 40);
}

// ------------------------------------------------------- selection boxes

namespace {
// Corners of the outline, which is part of the box.
struct Box {
    int x1, y1, x2, y2; // outline
};
// In slot order: boxes[0] belongs to slot 1. Each one is 25 columns by 7 rows with its outline.
constexpr Box boxes[3] = {{289, 28, 313, 34}, {289, 114, 313, 120}, {606, 28, 630, 34}};

// Strictly inside: the outline's own pixels are left out, so a hollow box gives 0 and a full one
// 23 * 5 = 115.
int insideLit(const Box& b) {
    int n = 0;
    for (int y = b.y1 + 1; y < b.y2; ++y)
        for (int x = b.x1 + 1; x < b.x2; ++x) n += px(x, y);
    return n;
}
// Checks opposite sides in pairs. The corners are looked at twice, which changes nothing.
bool outlineWhole(const Box& b) {
    for (int x = b.x1; x <= b.x2; ++x)
        if (!px(x, b.y1) || !px(x, b.y2)) return false;
    for (int y = b.y1; y <= b.y2; ++y)
        if (!px(b.x1, y) || !px(b.x2, y)) return false;
    return true;
}
} // namespace

TEST_F(MainScreen, SlotMarkersFillExactlyTheCurrentBox) {
    // As Tab walks the slots: each call leaves one box full, the rest hollow.
    const int order[] = {1, 2, 3, 1, 3, 2};
    // The box without its outline: 25 - 2 columns by 7 - 2 rows.
    const int full = 23 * 5;
    // The screen is not redrawn between the steps, so each call must also empty the box that the
    // call before it filled. The order goes round once and then jumps from 1 to 3 and back to 2.
    for (int slot : order) {
        // Reset on every step, so that the 1 found afterwards can only come from drawSlotMarkers.
        setColor(0);
        drawSlotMarkers(static_cast<uint8_t>(slot));
        EXPECT_EQ(getColor(), 1) << "slot " << slot;
        for (int b = 0; b < 3; ++b) {
            EXPECT_TRUE(outlineWhole(boxes[b])) << "slot " << slot << ", box " << b + 1;
            // The boxes count from 0 and the slots from 1, hence b + 1.
            EXPECT_EQ(insideLit(boxes[b]), b + 1 == slot ? full : 0) << "slot " << slot << ", box " << b + 1;
        }
    }
}

TEST(WidgetsMarkerBox, DrawsAndEmptiesAroundItsAnchor) {
    openCleanScreen();
    drawMarkerBox(100, 50, 1);
    EXPECT_EQ(getColor(), 1);
    // Worked out from the anchor (100,50): the outline runs from x - 18 to x + 6 and from y + 1 to
    // y + 7.
    const Box box{82, 51, 106, 57};
    // The whole screen is counted, so a pixel lit anywhere outside the 175 of the box would fail.
    EXPECT_EQ(litPixels(snapshot()), 25 * 7) << "only the box is drawn";
    EXPECT_TRUE(outlineWhole(box));
    EXPECT_EQ(insideLit(box), 23 * 5);

    // Drawn over the full box without clearing the screen: emptying must darken the inside and
    // keep the outline.
    drawMarkerBox(100, 50, 0);
    EXPECT_EQ(getColor(), 0) << "the one routine that leaves its own colour";
    EXPECT_TRUE(outlineWhole(box));
    EXPECT_EQ(insideLit(box), 0);
    // Top and bottom are 25 pixels each. The sides add only the 5 rows between them, as the
    // corners are counted already: 60 in all.
    EXPECT_EQ(litPixels(snapshot()), 2 * 25 + 2 * 5);
}

// ------------------------------------------------------------- askYesNo

namespace {
// The bar as it must look: solid, with a black outline inset by one column
// at each side and ending on the bar's last row, and the message in black.
void expectBar(const char* message) {
    // Copied before textAlone clears the screen. After this function the bar is gone and only the
    // message is left, so a caller can't look at the bar again.
    std::vector<uint8_t> drawn = snapshot();
    std::vector<uint8_t> text = textAlone(382, 188, message);
    size_t chars = std::string(message).size();
    int wrong = 0;
    // The loops reach one pixel beyond the bar on each side. That margin must be black, so the bar
    // has to be drawn on a cleared screen.
    for (int y = 184; y <= 197; ++y)
        for (int x = 365; x <= 591; ++x) {
            int want = 0;
            if (y >= 185 && y <= 196 && x >= 366 && x <= 590) {
                bool ring = ((y == 186 || y == 196) && x >= 368 && x <= 588) ||
                            ((x == 368 || x == 588) && y >= 186 && y <= 196);
                // The range checks come first because && stops at the first false one: the mask is
                // indexed only for pixels inside the message's cells.
                bool glyph = y >= 188 && y < 196 && x >= 382 && x < 382 + 8 * static_cast<int>(chars) &&
                             text[(y - 188) * 8 * chars + (x - 382)];
                // Ring or letter is black, the rest of the bar is lit. || binds before ?:, so both
                // are covered by the 0.
                want = ring || glyph ? 0 : 1;
            }
            wrong += drawn[y * 640 + x] != want;
        }
    EXPECT_EQ(wrong, 0) << "bar for \"" << message << "\"";
}
} // namespace

TEST(WidgetsAskYesNo, AnswersOnlyToItsFourLetters) {
    struct Case {
        std::vector<int> keys; // raw reads; 0 opens an extended key
        int16_t answer;
        size_t left; // keys still queued afterwards
        const char* what;
    };
    // An extended key counts by its scan code, read as a letter. PgUp's 0x49 is 'I' and answers
    // yes; the arrows' 0x4B and 0x48 are 'K' and 'H', which answer nothing.
    const Case cases[] = {
        {{'i'}, 1, 0, "i"},
        {{'I'}, 1, 0, "I"},
        {{'n'}, 0, 0, "n"},
        {{'N'}, 0, 0, "N"},
        {{'j', 'y', 13, 27, ' ', 0x82, 'n'}, 0, 0, "other keys are ignored"},
        {{0, 0x49}, 1, 0, "PgUp's scan code is I"},
        {{0, 0x4B, 0, 0x48, 'i'}, 1, 0, "arrows are ignored"},
        {{'n', 'i', 'x'}, 0, 2, "stops at the first answer"},
    };
    for (const Case& c : cases) {
        openCleanScreen();
        // All keys are queued before the call, since askYesNo returns only once it has read an
        // answer.
        for (int k : c.keys) headlessQueueKey(static_cast<uint8_t>(k));
        EXPECT_EQ(askYesNo(Question::carryOut), c.answer) << c.what;
        // Reading must stop at the answer: of 'n', 'i', 'x' the last two stay queued for whoever
        // reads next.
        EXPECT_EQ(headlessKeysLeft(), c.left) << c.what;
        EXPECT_EQ(getColor(), 1) << c.what;
    }
}

// The headless keyboard throws when its queue runs dry, where a real one would go on waiting. The
// exception thus shows that askYesNo still wanted a key.
TEST(WidgetsAskYesNo, WaitsWhileNoAnswerComes) {
    openCleanScreen();
    headlessQueueText("xyz");
    headlessQueueExtended(0x4D);
    EXPECT_THROW(askYesNo(Question::quit), HeadlessOutOfKeys);
    // Nothing is left, so every key was read and passed over before the wait.
    EXPECT_EQ(headlessKeysLeft(), 0u);
}

TEST(WidgetsAskYesNo, DrawsTheBarWithEachMessage) {
    struct Case {
        Question message;
        std::string text;
    };
    // The longer message has 22 characters and ends before column 382 + 22 * 8 = 558, clear of the
    // ring's right side at 588.
    const Case cases[] = {
        {Question::quit, dos("  Kiléphetek ?  (i/n)").c_str()},
        {Question::carryOut, dos("Végrehajthatom ? (i/n)").c_str()},
    };
    for (const Case& c : cases) {
        openCleanScreen();
        // Any answer will do; without one the call would throw before the bar could be checked.
        headlessQueueKey('n');
        askYesNo(c.message);
        // The bar is measured after the answer, so askYesNo must leave it on the screen.
        expectBar(c.text.c_str());
    }
}

// --------------------------------------------------------------- readKey

TEST(WidgetsReadKey, ReturnsCharactersAndScanCodesSigned) {
    struct Case {
        std::vector<int> raw;
        int16_t code;
        const char* what;
    };
    // The code is the byte taken as signed, so from 0x80 up it is the value less 256: 0x82 is 130
    // - 256 = -126, 0x85 is 133 - 256 = -123. A caller that compares with such a key must use the
    // negative number. An extended key can't be told from the character with the same code: Left
    // and K both give 0x4B.
    const Case cases[] = {
        {{'0'}, '0', "digit"},
        {{13}, 13, "Enter"},
        {{'K'}, 0x4B, "K"},
        {{0, 0x4B}, 0x4B, "Left: same code as K"},
        {{0, 0x74}, 0x74, "Ctrl+Right: same code as t"},
        {{0x82}, -126, "e acute, above 127"},
        {{0xFF}, -1, "255"},
        {{0, 0x85}, -123, "F11's scan code, above 127"},
        {{0, 0}, 0, "a zero scan code"},
    };
    for (const Case& c : cases) {
        openCleanScreen();
        for (int k : c.raw) headlessQueueKey(static_cast<uint8_t>(k));
        headlessQueueKey('z'); // must stay for the next read
        EXPECT_EQ(readKey(), c.code) << c.what;
        // Just the 'z' is left, so one call takes one whole key: both bytes of an extended key,
        // and nothing of the next. In the last case the second zero is the scan code and does not
        // open another key.
        EXPECT_EQ(headlessKeysLeft(), 1u) << c.what;
    }
}

TEST(WidgetsReadKey, SuccessiveKeysComeInOrder) {
    openCleanScreen();
    // The first two keys give the same 0x4D, once as a scan code and once as the letter M. The 9
    // after them shows that each was taken whole and in its turn.
    headlessQueueExtended(0x4D);
    headlessQueueKey('M');
    headlessQueueKey(9);
    EXPECT_EQ(readKey(), 0x4D);
    EXPECT_EQ(readKey(), 0x4D);
    EXPECT_EQ(readKey(), 9);
    // With the queue empty readKey must go on asking for a key, and not return some value of its
    // own.
    EXPECT_THROW(readKey(), HeadlessOutOfKeys);
}

// ------------------------------------------------------------- clearRect

TEST(WidgetsClearRect, ClearsRowsY1ToY2Inclusive) {
    // The arguments are 16-bit, as clearRect takes them; the cleared corners are what should be
    // dark afterwards, cut to the screen.
    struct Case {
        int16_t x1, y1, x2, y2;
        int clearedX1, clearedY1, clearedX2, clearedY2; // empty when clearedY2 < clearedY1
        const char* what;
    };
    // The two directions differ: x1 and x2 may come in either order (30 to 10 clears 10 to 30),
    // but a y2 above y1 clears nothing. 32767 is the largest int16_t, so a 16-bit row counter that
    // runs while it is at most y2 would never get past it.
    const Case cases[] = {
        {10, 20, 30, 25, 10, 20, 30, 25, "a rectangle"},
        {10, 20, 30, 20, 10, 20, 30, 20, "y1 = y2: one row"},
        {10, 25, 30, 20, 0, 1, 0, 0, "y2 below y1: nothing"},
        {30, 20, 10, 22, 10, 20, 30, 22, "x2 left of x1"},
        {600, 195, 700, 32767, 600, 195, 639, 199, "past the screen's edge"},
        {0, 32000, 639, 32767, 0, 1, 0, 0, "wholly below the screen"},
    };
    for (const Case& c : cases) {
        openCleanScreen();
        // The screen is lit first, because clearing a black one would leave nothing to see.
        fillScreen(1);
        clearRect(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(getColor(), 1) << c.what;
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                // For the empty cases, with rows 1 to 0, no y passes both tests, so the whole
                // screen must still be lit.
                bool cleared = x >= c.clearedX1 && x <= c.clearedX2 && y >= c.clearedY1 && y <= c.clearedY2;
                wrong += px(x, y) != (cleared ? 0 : 1);
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// -------------------------------------------------------- showWorkingBox

TEST(WidgetsWorkingBox, WhiteBoxBlackRingBlackText) {
    const std::string text = dos("Dolgozom . . .").c_str();
    // Black shows that the box itself is lit, white that the ring and the text are cut out of it,
    // and the main screen that the picture around it stays.
    for (int background : {0, 1, 2}) { // black, white, the main screen
        openCleanScreen();
        if (background == 1) fillScreen(1);
        if (background == 2) drawMainScreen();
        // Taken before the box is drawn, as the reference for every pixel outside it.
        std::vector<uint8_t> before = snapshot();
        setColor(0);
        showWorkingBox();
        EXPECT_EQ(getColor(), 1) << "background " << background;
        // Must be taken before the next line, which clears the screen to draw the text alone.
        std::vector<uint8_t> after = snapshot();
        std::vector<uint8_t> glyphs = textAlone(263, 95, text.c_str());
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                // Outside the box the old picture is expected, whatever it was; the box's own area
                // overrides this below.
                int want = before[y * 640 + x];
                // The box is columns 257 to 388 and rows 87 to 111, and the black ring lies one
                // pixel in from each edge.
                if (x >= 257 && x <= 388 && y >= 87 && y <= 111) {
                    bool ring = ((y == 88 || y == 110) && x >= 258 && x <= 387) ||
                                ((x == 258 || x == 387) && y >= 88 && y <= 110);
                    // The text's 14 characters take 112 columns, 263 to 374. As in expectBar, the
                    // range checks keep the mask's index inside it.
                    bool glyph = y >= 95 && y < 103 && x >= 263 && x < 263 + 8 * static_cast<int>(text.size()) &&
                                 glyphs[(y - 95) * 8 * text.size() + (x - 263)];
                    want = ring || glyph ? 0 : 1;
                }
                wrong += after[y * 640 + x] != want;
            }
        EXPECT_EQ(wrong, 0) << "background " << background;
    }
}
