// SPDX-License-Identifier: GPL-2.0-or-later
// The title screen, drawn in process on the headless framebuffer and read back
// while its picture still stands, the point tables of its two pictures, and
// the farewell text as the runner prints it at the end of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program/intro/strokes.h"
#include "program/intro/texts.h"
#include "program/intro/title.h"
#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/keyboard.h"
#include "tests/runner_test_support.h"

namespace {

// All four edges belong to the rectangle, in `contains` as in the loops of `expectPixels`, so {0,
// 0, 639, 199} covers a whole 640x200 screen and a one-row strip has top equal to bottom.
struct Rect {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Where the title puts things.
constexpr Rect frames[] = {{0, 0, 639, 199}, {4, 2, 635, 197}, {8, 4, 631, 195}};
constexpr Rect upperPanel{12, 16, 628, 109};
constexpr Rect lowerPanel{12, 159, 628, 183};
constexpr Rect leftBox{90, 111, 270, 157};
constexpr Rect rightBox{370, 111, 550, 157};
// The rows 184 to 194 leave one row above the 8x8 credits text, which `creditsAlone` draws from
// row 185.
constexpr Rect creditsStripShown{16, 184, 624, 194};
constexpr Rect leftPictureArea{132, 118, 233, 152};
constexpr Rect rightPictureArea{380, 120, 542, 149};

// Halving x makes the pixels go in pairs, and adding y moves the pattern by one pair on each row:
// on row 0 columns 0 and 1 are lit and 2 and 3 dark, on row 1 the other way round. The pattern
// hangs on absolute screen coordinates, not on the corner of the filled area.
bool interleaveAt(int x, int y) { return (x / 2 + y) % 2 == 0; }

int sineRow(int x) { return int(std::sin(x * 3.141592653 / 154.0) * 40.0 + 62.0); }

// The order by x and then y is what `std::set` needs to find and merge points; equality serves the
// comparisons of whole tables.
struct Point {
    int x, y;
    bool operator<(const Point& o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// The tables as stored: entries up to and including each (0,0) end entry.
std::vector<std::vector<Point>> strokeTables() {
    // Starts with one open table, so the first entry has somewhere to go.
    std::vector<std::vector<Point>> tables(1);
    for (int i = 0; i + 1 < pictureStrokesBytes; i += 2) {
        tables.back().push_back({pictureStrokes[i], pictureStrokes[i + 1]});
        // An x of 0 alone closes a table. The next one is opened only if bytes remain, or the last
        // end entry would leave an empty sixteenth table behind.
        if (pictureStrokes[i] == 0 && i + 2 < pictureStrokesBytes) tables.emplace_back();
    }
    return tables;
}

// Takes the table's number counted from 1: tables 1 to 6 make up the left picture, the rest the
// right one. The first entry of table 1, (19,35), lands at (134,145); that of table 7, (12,13), at
// (380,127).
Point strokeOrigin(int table) { return table <= 6 ? Point{115, 110} : Point{368, 114}; }

// Every drawn point of the two pictures on the screen.
std::set<Point> pictureScreenPoints() {
    // A set, because strokes may cross and a pixel drawn twice is still one black pixel. End
    // entries are left out, otherwise each picture's origin would count as a drawn point.
    std::set<Point> points;
    auto tables = strokeTables();
    for (size_t t = 0; t < tables.size(); ++t)
        for (const Point& e : tables[t])
            if (e.x != 0) points.insert({strokeOrigin(int(t) + 1).x + e.x, strokeOrigin(int(t) + 1).y + e.y});
    return points;
}

// The two stroked lines of the upper panel alone on a cleared screen.
Screen strokedTitleAlone() {
    // This starts the graphics screen anew, so any picture that is still wanted must have been
    // captured before the call.
    initGraph(adapterCga, cgaHighMode);
    setColor(1);
    registerStrokedFont();
    setTextStyle(strokedFont, horizontalDir, 5);
    outTextXY(20, 20, titleName.c_str());
    outTextXY(40, 65, titleVersion.c_str());
    return captureScreen();
}

// The credits line alone, in the 8x8 font, where it is shown.
Screen creditsAlone() {
    initGraph(adapterCga, cgaHighMode);
    setColor(1);
    setTextStyle(bitmapFont, horizontalDir, 1);
    outTextXY(20, 185, creditsLine.c_str());
    return captureScreen();
}

// Counts the pixels inside `r` that break `expected`, reporting the first.
template <typename Expected> void expectPixels(const Screen& s, const Rect& r, const char* what, Expected expected) {
    // `expected` is called exactly once for each pixel, row by row, and callers rely on that to
    // count pixels inside their own lambdas. `wrong` goes up only on a mismatch, and only the
    // first one sets the reported position.
    int wrong = 0, fx = -1, fy = -1;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            if (s.at(x, y) != expected(x, y) && wrong++ == 0) fx = x, fy = y;
    EXPECT_EQ(wrong, 0) << what << ": first wrong pixel at (" << fx << "," << fy << ")";
}

void expectOutline(const Screen& s, const Rect& r, int colour, const char* what) {
    // Pixels off the border are expected to be whatever they already are, so only the outline
    // itself can fail.
    auto edge = [&](int x, int y) {
        return (x == r.left || x == r.right || y == r.top || y == r.bottom) ? colour : s.at(x, y);
    };
    expectPixels(s, r, what, edge);
}

// The title as it stands when its key has been read.
class TitleScreen : public ::testing::Test {
  protected:
    // Runs once for all tests of the fixture, which then share the captures and only read them.
    // The key has to be queued before the title is shown, since the title reads one before it
    // returns.
    static void SetUpTestSuite() {
        headlessReset();
        initGraph(adapterCga, cgaHighMode);
        headlessQueueKey('x');
        showTitleScreen();
        // The title must be captured before the two reference pictures are made, as those draw on
        // the same screen and wipe it.
        shot = new Screen(captureScreen());
        // Taken straight after the title, so that the total holds its pauses and nothing else; the
        // exact sum is checked further down.
        waited = headlessWaitedMicroseconds();
        letters = new Screen(strokedTitleAlone());
        credits = new Screen(creditsAlone());
    }
    static void TearDownTestSuite() {
        delete shot;
        delete letters;
        delete credits;
    }
    static Screen* shot;
    static Screen* letters;
    static Screen* credits;
    static uint64_t waited;
};
Screen* TitleScreen::shot = nullptr;
Screen* TitleScreen::letters = nullptr;
Screen* TitleScreen::credits = nullptr;
uint64_t TitleScreen::waited = 0;

TEST_F(TitleScreen, ThreeNestedFramesWithBlackGapsBetweenThem) {
    const Screen& s = *shot;
    ASSERT_EQ(s.width, 640);
    // The frames lie 4 columns and 2 rows apart, which leaves gaps of 3 columns and 1 row between
    // their lines.
    for (const Rect& f : frames) expectOutline(s, f, 1, "frame");
    // The fill starts inside the innermost frame, so the gaps stay black.
    expectPixels(s, {1, 1, 638, 1}, "gap under the outer frame's top", [](int, int) { return 0; });
    expectPixels(s, {1, 1, 3, 198}, "gap inside the outer frame's left", [](int, int) { return 0; });
    expectPixels(s, {5, 3, 634, 3}, "gap under the middle frame's top", [](int, int) { return 0; });
    expectPixels(s, {632, 3, 634, 196}, "gap inside the middle frame's right", [](int, int) { return 0; });
    expectPixels(s, {5, 196, 634, 196}, "gap over the middle frame's bottom", [](int, int) { return 0; });
}

TEST_F(TitleScreen, PanelsAndBoxesAreOutlinedAndTheBoxesHaveABlackInnerLine) {
    const Screen& s = *shot;
    expectOutline(s, upperPanel, 1, "upper panel");
    expectOutline(s, lowerPanel, 1, "lower panel");
    expectOutline(s, leftBox, 1, "left box");
    expectOutline(s, rightBox, 1, "right box");
    // One pixel inside the outline. The white of the box starts only at the next pixel, (92,113),
    // where the test of the box interiors takes over.
    expectOutline(s, {91, 112, 269, 156}, 0, "left box's inner line");
    expectOutline(s, {371, 112, 549, 156}, 0, "right box's inner line");
}

TEST_F(TitleScreen, UpperPanelHoldsOnlyTheSineDotsAndTheStrokedLetters) {
    const Screen& s = *shot;
    // The first and last dots by hand, then all 78 by the formula.
    const Point named[] = {{12, 71}, {20, 77}, {28, 83}, {36, 88}, {620, 65}, {628, 71}};
    for (const Point& p : named) {
        EXPECT_EQ(sineRow(p.x), p.y);
        EXPECT_EQ(s.at(p.x, p.y), 1) << "dot at (" << p.x << "," << p.y << ")";
    }
    std::set<Point> dots;
    // From 12 to 628 in steps of 8 gives 616 / 8 + 1 = 78 dots.
    for (int x = 12; x <= 628; x += 8) dots.insert({x, sineRow(x)});
    ASSERT_EQ(dots.size(), 78u);
    int clearDots = 0;
    for (const Point& d : dots) {
        EXPECT_EQ(s.at(d.x, d.y), 1) << "dot at (" << d.x << "," << d.y << ")";
        // A letter stroke on the dot or on one of its eight neighbours would light pixels next to
        // it, so such dots are left out of the check for standing alone.
        bool touched = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) touched |= letters->at(d.x + dx, d.y + dy) == 1;
        // The first and last dots sit on the panel's side lines, where the pixels above and below
        // are lit by the outline.
        if (!touched && d.x > 12 && d.x < 628) {
            ++clearDots;
            EXPECT_EQ(s.at(d.x, d.y - 1) + s.at(d.x, d.y + 1), 0) << "dot at x " << d.x << " not alone";
        }
    }
    EXPECT_GT(clearDots, 40); // most dots are away from the letters
    const Screen& l = *letters;
    // The area begins one pixel inside the outline. A pixel must be lit if it belongs to a letter
    // or a dot, and black otherwise, so stray marks show up as well as lost ones.
    expectPixels(s, {13, 17, 627, 108}, "upper panel inside", [&](int x, int y) {
        return (l.at(x, y) == 1 || dots.count({x, y})) ? 1 : 0;
    });
}

TEST_F(TitleScreen, BandAroundThePanelsCarriesTheInterleavePattern) {
    const Screen& s = *shot;
    // One pixel inside the innermost frame, {8, 4, 631, 195}.
    const Rect inner{9, 5, 630, 194};
    const Rect solid[] = {upperPanel, lowerPanel, leftBox, rightBox, creditsStripShown};
    int checked = 0;
    // Pixels in the panels, boxes and strip are compared with themselves and so skipped; other
    // tests look at those.
    expectPixels(s, inner, "band", [&](int x, int y) {
        for (const Rect& r : solid)
            if (r.contains(x, y)) return s.at(x, y);
        ++checked;
        return interleaveAt(x, y) ? 1 : 0;
    });
    // The band has 118180 - 57998 - 15425 - 2 * 8507 - 6699 = 21044 pixels left after the solid
    // areas. The bound makes sure that a wrong rectangle has not swallowed most of the comparison.
    EXPECT_GT(checked, 10000);
    // Left of the strip, where the line was first written, the pattern flowed in.
    expectPixels(s, {9, 184, 15, 194}, "left of the strip", [](int x, int y) { return interleaveAt(x, y) ? 1 : 0; });
}

TEST_F(TitleScreen, CreditsStripIsBlackWithTheLineShownTwoColumnsRight) {
    const Screen& c = *credits;
    // The reference is black wherever it has no text, so this checks the black ground of the strip
    // together with the letters.
    expectPixels(*shot, creditsStripShown, "credits strip", [&](int x, int y) { return c.at(x, y); });
}

TEST_F(TitleScreen, LowerPanelShowsTheBannerLineInTheStrokedFont) {
    // Drawing over the live screen does no harm here, because `shot` was captured when the fixture
    // was set up.
    initGraph(adapterCga, cgaHighMode);
    setColor(1);
    registerStrokedFont();
    setTextStyle(strokedFont, horizontalDir, 1);
    outTextXY(20, 161, bannerLine.c_str());
    Screen banner = captureScreen();
    int lit = 0;
    expectPixels(*shot, {13, 160, 627, 182}, "lower panel inside", [&](int x, int y) {
        // Pixels are 0 or 1 on this screen, so the sum is the number of lit ones. Without it an
        // empty banner would match an empty panel.
        lit += banner.at(x, y);
        return banner.at(x, y);
    });
    EXPECT_GT(lit, 200); // the banner really is there to compare with
}

TEST_F(TitleScreen, BoxesAreWhiteButForTheBlackPointsOfThePictures) {
    const Screen& s = *shot;
    // The points come from the same tables the program draws from, so this proves where they land
    // and that nothing else is black, not that the tables are right.
    std::set<Point> points = pictureScreenPoints();
    expectPixels(s, {92, 113, 268, 155}, "left box inside", [&](int x, int y) { return points.count({x, y}) ? 0 : 1; });
    expectPixels(s, {372, 113, 548, 155}, "right box inside", [&](int x, int y) {
        return points.count({x, y}) ? 0 : 1;
    });
    for (const Point& p : points)
        EXPECT_TRUE(leftPictureArea.contains(p.x, p.y) || rightPictureArea.contains(p.x, p.y))
            << "(" << p.x << "," << p.y << ") outside both pictures' areas";
}

TEST_F(TitleScreen, TablesOneAndSevenBeginWhereTheyShould) {
    // Screen positions as plain numbers, independent of `strokeOrigin`: (134,145) is (115 + 19,
    // 110 + 35) and (384,128) is (368 + 16, 114 + 14).
    const Point starts[] = {{134, 145}, {134, 146}, {134, 147}, {133, 148}, {133, 149},
                            {380, 127}, {381, 127}, {382, 127}, {383, 127}, {384, 128}};
    for (const Point& p : starts) EXPECT_EQ(shot->at(p.x, p.y), 0) << "(" << p.x << "," << p.y << ")";
}

TEST_F(TitleScreen, PausesAddUpFromTableTwoOnIncludingTheEndEntries) {
    // 391 is the number of entries in tables 2 to 12, end entries included, at 5000 microseconds
    // each. The other terms carry the entry counts of the last three tables, 32, 32 and 29, with
    // shorter pauses. Table 1 adds nothing. The total is 2095288 microseconds, about 2.1 s, and
    // changes with any entry added or removed.
    EXPECT_EQ(waited, 391u * 5000 + 32u * 2304 + 32u * 1616 + 29u * 512);
}

TEST(TitleKeys, OnlyOneRawReadIsTaken) {
    // An extended key arrives as two bytes, 0 and then the scan code. The title takes a single
    // byte, so the second is still queued when it returns.
    struct Case {
        std::vector<uint8_t> queued;
        size_t left;
        const char* what;
    } cases[] = {
        {{'x'}, 0, "ordinary key"},
        {{0, 0x4D}, 1, "extended key leaves its scan code"},
        {{27, 'a'}, 1, "a second key stays for the main loop"},
    };
    for (const Case& c : cases) {
        headlessReset();
        initGraph(adapterCga, cgaHighMode);
        for (uint8_t k : c.queued) headlessQueueKey(k);
        showTitleScreen();
        EXPECT_EQ(headlessKeysLeft(), c.left) << c.what;
        if (c.left == 1) {
            // The byte left over must be the last one queued, which shows that the title took from
            // the front.
            EXPECT_EQ(readRawKey(), c.queued.back()) << c.what;
        }
    }
}

// A key pressed during the animation waits for it: the title asks for a key
// once, when all its pauses are over, and never looks in between.
TEST(TitleKeys, AsksForTheKeyOnceAfterTheWholeAnimation) {
    // Static, because the lambda captures nothing and could not reach a local variable otherwise.
    // It is emptied first, since it outlives a single run of the test.
    static std::vector<uint64_t> waitedAtAsk;
    waitedAtAsk.clear();
    headlessReset();
    initGraph(adapterCga, cgaHighMode);
    headlessQueueKey('x');
    headlessSetBeforeRead([] { waitedAtAsk.push_back(headlessWaitedMicroseconds()); });
    showTitleScreen();
    // The hook is taken out again so that reads in later tests don't add to the list.
    headlessSetBeforeRead(nullptr);
    // Comparing the whole list checks two things at once: one element means one read, and its
    // value means that all the pauses had passed by then.
    EXPECT_EQ(waitedAtAsk, std::vector<uint64_t>({391u * 5000 + 32u * 2304 + 32u * 1616 + 29u * 512}));
}

TEST(TitleState, LeavesColourOneStrokedFontSizeOneAndTheInterleaveFill) {
    // The font and size in force are told from the width of a sample text. That works only if the
    // styles give different widths, which the two ASSERT_NE lines establish first.
    const char* sample = "Hangolás";
    initGraph(adapterCga, cgaHighMode);
    setTextStyle(strokedFont, horizontalDir, 1);
    int strokedOne = textWidth(sample);
    setTextStyle(strokedFont, horizontalDir, 5);
    int strokedFive = textWidth(sample);
    setTextStyle(bitmapFont, horizontalDir, 1);
    int bitmapOne = textWidth(sample);
    ASSERT_NE(strokedOne, strokedFive);
    ASSERT_NE(strokedOne, bitmapOne);

    headlessReset();
    initGraph(adapterCga, cgaHighMode);
    headlessQueueKey(' ');
    showTitleScreen();
    EXPECT_EQ(getColor(), 1);
    EXPECT_EQ(textWidth(sample), strokedOne);
    // Neither colour nor fill style is set here, on purpose: the outline and the fill must use
    // what the title left behind. The colour must be 1, or the fill would not stop at the
    // rectangle.
    clearDevice();
    rectangle(100, 50, 140, 80);
    floodFill(120, 60, 1);
    Screen s = captureScreen();
    expectPixels(s, {101, 51, 139, 79}, "fill after the title",
                 [](int x, int y) { return interleaveAt(x, y) ? 1 : 0; });
}

// ---- the point tables -------------------------------------------------------

TEST(PictureStrokes, TablesHaveTheirCountsRangesAndEndEntries) {
    // `entries` counts the end entry as well, while the ranges cover the drawn points alone.
    struct Expect {
        size_t entries;
        int xLow, xHigh, yLow, yHigh;
    } expected[] = {
        {39, 17, 50, 22, 42},   {36, 41, 61, 8, 29},    {39, 40, 60, 26, 35},   {39, 59, 81, 30, 40},
        {39, 68, 99, 27, 40},   {29, 100, 118, 22, 31}, {30, 12, 28, 13, 18},   {41, 55, 67, 6, 28},
        {37, 46, 61, 26, 35},   {36, 62, 95, 26, 32},   {33, 96, 127, 28, 32},  {32, 129, 159, 26, 30},
        {32, 159, 174, 15, 28}, {32, 128, 158, 14, 17}, {29, 100, 127, 18, 24},
    };
    auto tables = strokeTables();
    ASSERT_EQ(tables.size(), 15u);
    ASSERT_EQ(pictureStrokeTables, 15);
    size_t points = 0;
    for (size_t t = 0; t < tables.size(); ++t) {
        const auto& table = tables[t];
        const Expect& e = expected[t];
        SCOPED_TRACE("table " + std::to_string(t + 1));
        ASSERT_EQ(table.size(), e.entries);
        // `strokeTables` splits at x = 0 without looking at y; this makes sure that y is 0 too.
        EXPECT_TRUE(table.back() == (Point{0, 0}));
        // Each bound starts at the opposite end of the byte range, so the first point replaces all
        // four.
        int xl = 255, xh = 0, yl = 255, yh = 0;
        for (size_t i = 0; i + 1 < table.size(); ++i) {
            EXPECT_NE(table[i].x, 0) << "entry " << i;
            xl = std::min(xl, table[i].x), xh = std::max(xh, table[i].x);
            yl = std::min(yl, table[i].y), yh = std::max(yh, table[i].y);
        }
        EXPECT_EQ(std::vector<int>({xl, xh, yl, yh}), std::vector<int>({e.xLow, e.xHigh, e.yLow, e.yHigh}));
        points += table.size() - 1;
    }
    EXPECT_EQ(points, 508u);
    // Two bytes for each of the 508 points and 15 end entries: 2 * 523 = 1046.
    EXPECT_EQ(sizeof(pictureStrokes), 1046u);
}

TEST(PictureStrokes, FixedStartsAndTheRunOnFromElevenToTwelve) {
    auto tables = strokeTables();
    ASSERT_EQ(tables.size(), 15u);
    const std::vector<Point> first1 = {{19, 35}, {19, 36}, {19, 37}, {18, 38}, {18, 39}};
    const std::vector<Point> first7 = {{12, 13}, {13, 13}, {14, 13}, {15, 13}, {16, 14}};
    EXPECT_EQ(std::vector<Point>(tables[0].begin(), tables[0].begin() + 5), first1);
    EXPECT_EQ(std::vector<Point>(tables[6].begin(), tables[6].begin() + 5), first7);
    // The last element is the end entry, so the last drawn point is the one before it. From 127 to
    // 129 is a step of 2, no more than is allowed within a table.
    EXPECT_EQ(tables[10][tables[10].size() - 2].x, 127);
    EXPECT_EQ(tables[11][0].x, 129);
}

TEST(PictureStrokes, StrokesAreDrawnAsLinesNotScatteredDots) {
    // A point is never further than two pixels from the one before it in its
    // table, so each table reads as one stroke when it is drawn.
    auto tables = strokeTables();
    for (size_t t = 0; t < tables.size(); ++t)
        for (size_t i = 1; i + 1 < tables[t].size(); ++i) {
            // The larger of the two differences, so a diagonal neighbour counts as one step:
            // (19,37) to (18,38) gives 1.
            int step = std::max(std::abs(tables[t][i].x - tables[t][i - 1].x),
                                std::abs(tables[t][i].y - tables[t][i - 1].y));
            EXPECT_GE(step, 1) << "table " << t + 1 << " entry " << i << " repeats";
            EXPECT_LE(step, 2) << "table " << t + 1 << " entry " << i;
        }
}

// ---- end to end -------------------------------------------------------------

// Code points of UTF-8 text.
size_t characters(const std::string& utf8) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. "Köszönjük a program
    // használatát." is 37 bytes but 32 characters.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

std::string utf8Of(const char* dosText) {
    std::string out;
    for (const char* p = dosText; *p; ++p) {
        // The cast keeps bytes from 0x80 up from turning negative where `char` is signed.
        uint32_t cp = codePointOf(uint8_t(*p));
        if (cp < 0x80) out += char(cp);
        else {
            // Two bytes hold code points up to 0x7FF, so the texts given here must stay below
            // 0x800. For example, á is 0xE1 and becomes 0xC3 0xA1.
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

TEST(FarewellText, LinesBreaksAndIndentsOnStandardOutput) {
    HeadlessRun run = runHeadless(scratchDir("farewell"), "x 0 i");
    ASSERT_EQ(run.status, 0) << run.err;
    struct Line {
        int breaks;
        int indent;
        std::string text;
    };
    // One line end after the last line, so the shell's prompt starts on a line
    // of its own.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_NE(run.out.substr(run.out.size() - 2), "\n\n") << "one line end, not an empty line";
    std::vector<Line> lines;
    size_t i = 0;
    // The final line end is cut off, or the loop below would add a ninth, empty line for it.
    const std::string out = run.out.substr(0, run.out.size() - 1);
    while (i < out.size()) {
        // `breaks` counts the line ends before a line, so 3 means two empty lines above it. Each
        // pass consumes at least one character, so the loop comes to an end.
        Line l{0, 0, ""};
        while (i < out.size() && out[i] == '\n') ++l.breaks, ++i;
        while (i < out.size() && out[i] == ' ') ++l.indent, ++i;
        while (i < out.size() && out[i] != '\n') l.text += out[i++];
        lines.push_back(l);
    }
    // Must stop the test on failure, as the loop below indexes eight lines.
    ASSERT_EQ(lines.size(), 8u) << out;
    struct Expect {
        int breaks, indent;
        size_t length;
        std::string text;
    } expected[] = {
        {1, 25, 32, "Köszönjük a program használatát."},
        {3, 13, 54, utf8Of(makersNotice1.c_str())},
        {2, 15, 49, utf8Of(makersNotice2.c_str())},
        {2, 10, 60, utf8Of(makersNotice3.c_str())},
        {4, 37, 13, "Viszlát . . ."},
        {4, 8, 64, utf8Of(bannerLine.c_str())},
        {2, 16, 48, utf8Of(closingLine1.c_str())},
        {1, 22, 36, utf8Of(closingLine2.c_str())},
    };
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE("line " + std::to_string(k + 1));
        EXPECT_EQ(lines[k].breaks, expected[k].breaks);
        EXPECT_EQ(lines[k].indent, expected[k].indent);
        EXPECT_EQ(lines[k].text, expected[k].text);
        // Most expected texts come from the program's own constants and would follow any change to
        // them. The fixed lengths catch such a change.
        EXPECT_EQ(characters(lines[k].text), expected[k].length);
    }
}

TEST(TitleEndToEnd, StartUpShowsTheTitleAsDrawnInProcess) {
    HeadlessRun run = runHeadless(scratchDir("title-snap"), "snap:title x 0 i");
    ASSERT_EQ(run.status, 0) << run.err;
    // The key script takes the snapshot before it sends `x`, while the title is waiting. The
    // picture here is captured after the key was read, so the two agree only if reading the key
    // leaves the screen alone.
    Screen snap = run.snap("title");
    ASSERT_TRUE(snap.valid());
    headlessReset();
    initGraph(adapterCga, cgaHighMode);
    headlessQueueKey('x');
    showTitleScreen();
    Screen here = captureScreen();
    ASSERT_EQ(snap.width, here.width);
    ASSERT_EQ(snap.height, here.height);
    EXPECT_TRUE(snap.pixels == here.pixels);
}

// One slider step is 2 units of tuning, from the default 64.
TEST(TitleEndToEnd, ArrowPressedOnTheTitleMovesTheTuningSliderOnce) {
    // The runs differ only in their first key, and each has its own directory, so every settings
    // file comes from one run. `x` gives the values to compare with.
    HeadlessRun plain = runHeadless(scratchDir("title-plain"), "x 0 i");
    HeadlessRun arrow = runHeadless(scratchDir("title-right"), "Right 0 i");
    HeadlessRun left = runHeadless(scratchDir("title-left"), "Left 0 i");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(arrow.status, 0) << arrow.err;
    ASSERT_EQ(left.status, 0) << left.err;
    EXPECT_EQ(plain.file("zummarix.cfg"), "64,378,");
    // The title reads only the first byte of the arrow key, and what remains in the queue moves
    // the slider: 64 + 2 = 66. A title that took the whole key would leave 64. The second number
    // stays the same in all three runs.
    EXPECT_EQ(arrow.file("zummarix.cfg"), "66,378,");
    EXPECT_EQ(left.file("zummarix.cfg"), "62,378,");
}

} // namespace
