// SPDX-License-Identifier: GPL-2.0-or-later
// The graphics primitives over the framebuffer: what a pixel-exact screen
// stands on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "program/dos/dostext.h"
#include "program/dos/font8x8.h"
#include "program/dos/graphics.h"

namespace {

// Both corners belong to the rectangle, so its width is right - left + 1. The line and rectangle
// tests also store unsorted end points in it, so left may exceed right there.
struct Rect {
    int left, top, right, bottom;
};

// A fresh CGA screen for each test.
class GraphicsFixture : public ::testing::Test {
  protected:
    // GoogleTest runs this before each test body. Tests that need another blank screen halfway
    // through call initGraph again, which also resets the styles.
    void SetUp() override { initGraph(adapterCga, cgaHighMode); }

    // Adds up pixel values, which works as a count because getPixel gives 0 or 1. Both corners are
    // included, and a reversed range counts as 0.
    static int lit(int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) n += getPixel(x, y);
        return n;
    }
    // Takes the size from the open screen, so it also holds after a test switches to the larger
    // Hercules mode.
    static int litAll() { return lit(0, 0, screenWidth() - 1, screenHeight() - 1); }
    static Rect bounds() { // of every set pixel; left > right when none
        // The extremes make the first set pixel replace all four sides. On a blank screen they
        // stay as they are, so check that something was drawn before subtracting one side from
        // another.
        Rect r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (int y = 0; y < screenHeight(); ++y)
            for (int x = 0; x < screenWidth(); ++x)
                if (getPixel(x, y)) {
                    r.left = std::min(r.left, x), r.right = std::max(r.right, x);
                    r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y);
                }
        return r;
    }
    // Copies the framebuffer, one byte per pixel, row after row: pixel (x,y) is at y * width + x.
    // Being a copy, it keeps the old picture while the test draws on.
    static std::vector<uint8_t> snapshot() {
        const uint8_t* fb = framebuffer();
        return std::vector<uint8_t>(fb, fb + screenWidth() * screenHeight());
    }
    static void scribble(unsigned seed) { // a random screen
        // A fixed seed gives the same picture on every run, so a failing pixel can be reproduced.
        // Every pixel is written, zeros included, so nothing of the earlier screen is left.
        std::mt19937 rng(seed);
        for (int y = 0; y < screenHeight(); ++y)
            for (int x = 0; x < screenWidth(); ++x) putPixel(x, y, rng() & 1);
    }
    // The buffer must be sized with imageSize before getImage fills it. The result includes the
    // header, so it can go straight to putImage.
    static std::vector<uint8_t> save(int l, int t, int r, int b) {
        std::vector<uint8_t> image(imageSize(l, t, r, b));
        getImage(l, t, r, b, image.data());
        return image;
    }
};
using GraphicsScreen = GraphicsFixture;
using GraphicsLine = GraphicsFixture;
using GraphicsClip = GraphicsFixture;
using GraphicsFill = GraphicsFixture;
using GraphicsImage = GraphicsFixture;
using GraphicsText = GraphicsFixture;

// ---------------------------------------------------------------------------
// Opening the screen
// ---------------------------------------------------------------------------

TEST_F(GraphicsScreen, ScreenSizeFollowsDriverAndMode) {
    // Only Hercules together with herculesMode is expected to give 720 x 348. The other rows,
    // including a Hercules driver with mode 1 and meaningless numbers, must end up at 640 x 200.
    struct Case {
        int driver, mode, width, height;
    } cases[] = {
        {adapterCga, cgaHighMode, 640, 200},
        {adapterHercules, herculesMode, 720, 348},
        {adapterHercules, 1, 640, 200},
        {adapterVga, 2, 640, 200},
        {0, 0, 640, 200},
        {-11, 99, 640, 200},
    };
    for (const Case& c : cases) {
        setColor(1);
        line(0, 0, 639, 199); // something to be wiped by the next open
        initGraph(c.driver, c.mode);
        SCOPED_TRACE(testing::Message() << "driver " << c.driver << " mode " << c.mode);
        EXPECT_TRUE(graphicsOpen());
        EXPECT_EQ(screenWidth(), c.width);
        EXPECT_EQ(screenHeight(), c.height);
        EXPECT_EQ(litAll(), 0);
    }
    // The loop leaves a screen open, so this shows the open flag going from true to false.
    closeGraph();
    EXPECT_FALSE(graphicsOpen());
}

TEST_F(GraphicsScreen, OpeningRestoresDefaultStyles) {
    // Every setting is moved off its default first; otherwise the checks after the reopen would
    // pass even if initGraph reset nothing.
    setColor(0);
    setLineStyle(dottedLine);
    setFillStyle(interleaveFill, 0);
    setTextStyle(strokedFont, horizontalDir, 5);
    initGraph(adapterCga, cgaHighMode);
    EXPECT_EQ(getColor(), 1);
    line(0, 10, 99, 10);
    EXPECT_EQ(lit(0, 10, 99, 10), 100) << "solid line style";
    rectangle(200, 50, 209, 59);
    // The 10 x 10 box has 36 border and 64 inner pixels. A fill still in colour 0 would leave 36
    // lit and a patterned one fewer than 100.
    floodFill(205, 55, 1);
    EXPECT_EQ(lit(200, 50, 209, 59), 100) << "solid fill in colour 1";
    EXPECT_EQ(textWidth("abc"), 24) << "8x8 font at size 1";
}

TEST_F(GraphicsScreen, EveryDrawingCallMovesTheVersion) {
    // A 1 x 1 image: width - 1 and height - 1 are both 0 in the four header bytes, and the top bit
    // of the single row byte is its one set pixel.
    const uint8_t image[5] = {0, 0, 0, 0, 0x80};
    // Lambdas without captures convert to plain function pointers. putImage is checked after the
    // loop because it needs the local image array, which would have to be captured.
    void (*calls[])() = {
        [] { clearDevice(); },     [] { line(1, 1, 5, 5); },       [] { rectangle(1, 1, 5, 5); },
        [] { putPixel(3, 3, 1); }, [] { floodFill(300, 100, 1); }, [] { outTextXY(10, 10, "A"); },
    };
    for (auto call : calls) {
        // The version is compared only for being different, not for growing by a set step, so a
        // call may raise it more than once.
        uint32_t before = framebufferVersion();
        call();
        EXPECT_NE(framebufferVersion(), before);
    }
    uint32_t before = framebufferVersion();
    putImage(0, 0, image, xorPut);
    EXPECT_NE(framebufferVersion(), before);
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

TEST_F(GraphicsLine, SolidLinesCoverBothEndsWithOnePixelPerStep) {
    // Start and end points, not sorted corners: horizontal, vertical, shallow, steep and exact 45
    // degree lines in differing directions, and last a single point.
    const Rect lines[] = {
        {10, 10, 100, 10}, {100, 20, 10, 20},   {50, 5, 50, 80},     {60, 80, 60, 5},    {10, 30, 110, 70},
        {110, 90, 10, 50}, {200, 10, 230, 190}, {300, 190, 290, 20}, {400, 40, 440, 80}, {500, 100, 500, 100},
    };
    for (const Rect& l : lines) {
        initGraph(adapterCga, cgaHighMode);
        line(l.left, l.top, l.right, l.bottom);
        SCOPED_TRACE(testing::Message() << "(" << l.left << "," << l.top << ")-(" << l.right << "," << l.bottom << ")");
        EXPECT_EQ(getPixel(l.left, l.top), 1);
        EXPECT_EQ(getPixel(l.right, l.bottom), 1);
        const int dx = std::abs(l.right - l.left), dy = std::abs(l.bottom - l.top);
        // The longer axis sets the length. From (10,30) to (110,70) dx is 100 and dy is 40, so 101
        // pixels; the single point gives 0 + 1.
        EXPECT_EQ(litAll(), std::max(dx, dy) + 1);
        // one pixel in each column (row) along the major axis, the one
        // nearest to the ideal line (at most half a pixel off)
        const int major = std::max(dx, dy);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                if (!getPixel(x, y)) continue;
                // A cross product that gives the distance along the minor axis times the major
                // length, so no division is needed. On (10,30)-(110,70), pixel (12,31) gives 1 *
                // 100 - 2 * 40 = 20, a fifth of a pixel off.
                const long off = dx >= dy
                                     ? long(y - l.top) * (l.right - l.left) - long(x - l.left) * (l.bottom - l.top)
                                     : long(x - l.left) * (l.bottom - l.top) - long(y - l.top) * (l.right - l.left);
                // Both sides are doubled to keep the half-pixel limit in integers. For the same
                // line, (12,30) would give 2 * 80 = 160, over 100, and fail.
                EXPECT_LE(2 * std::abs(off), major) << "(" << x << "," << y << ") strays from the line";
            }
        // The total alone would not notice a doubled pixel in one column making up for a gap in
        // another, so each column or row is counted by itself.
        if (dx >= dy) {
            for (int x = std::min(l.left, l.right); x <= std::max(l.left, l.right); ++x)
                EXPECT_EQ(lit(x, 0, x, 199), 1) << "column " << x;
        } else {
            for (int y = std::min(l.top, l.bottom); y <= std::max(l.top, l.bottom); ++y)
                EXPECT_EQ(lit(0, y, 639, y), 1) << "row " << y;
        }
        // The drawn pixels must end exactly at the end points, with no overshoot on either side.
        const Rect b = bounds();
        EXPECT_EQ(b.left, std::min(l.left, l.right));
        EXPECT_EQ(b.right, std::max(l.left, l.right));
        EXPECT_EQ(b.top, std::min(l.top, l.bottom));
        EXPECT_EQ(b.bottom, std::max(l.top, l.bottom));
    }
}

// 0xCCCC from bit 15: two pixels on, two off, counted from the first end.
TEST_F(GraphicsLine, DottedLinesTakeThePatternFromTheFirstEnd) {
    // End points in drawing order. The order matters here, since swapping the ends moves the gaps.
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {
        {10, 10, 41, 10},   // left to right
        {41, 20, 10, 20},   // right to left: the phase starts at x = 41
        {100, 5, 100, 38},  // down
        {110, 38, 110, 5},  // up
        {200, 10, 250, 30}, // shallow diagonal
        {300, 60, 280, 10}, // steep diagonal, backwards
        {-3, 50, 20, 50},   // the off-screen pixels still use up pattern bits
        {630, 60, 645, 60},
    };
    for (const Case& c : cases) {
        initGraph(adapterCga, cgaHighMode);
        setLineStyle(dottedLine);
        line(c.x1, c.y1, c.x2, c.y2);
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")");
        const bool xMajor = std::abs(c.x2 - c.x1) >= std::abs(c.y2 - c.y1);
        // The pattern advances once per pixel along the longer axis, not by true length, so a
        // diagonal uses as many bits as its major distance plus one.
        const int steps = xMajor ? std::abs(c.x2 - c.x1) : std::abs(c.y2 - c.y1);
        int expected = 0;
        for (int step = 0; step <= steps; ++step) {
            const int major = xMajor ? c.x1 + (c.x2 > c.x1 ? step : -step) : c.y1 + (c.y2 > c.y1 ? step : -step);
            // Counts the whole column or row at this step, so a stray pixel anywhere in it fails
            // as well as a missing one.
            const int on = xMajor ? lit(major, 0, major, 199) : lit(0, major, 639, major);
            // Only the x-major cases leave the screen, so the y-major ones need no range test.
            const bool visible = xMajor ? major >= 0 && major < 640 : true;
            // Steps 0 and 1 of every four are on. The line from x = -3 spends steps 0 to 2 off
            // screen, so x = 0 is step 3 and dark, and x = 1 is step 4 and lit.
            const int want = (step % 4 < 2 && visible) ? 1 : 0;
            EXPECT_EQ(on, want) << "step " << step;
            expected += want;
        }
        EXPECT_EQ(litAll(), expected);
    }
}

TEST_F(GraphicsLine, DottedLineLeavesThePixelsUnderItsGaps) {
    // The row is lit first and then dotted in colour 0, which makes the gaps visible: a line that
    // painted its gaps too would leave no 1s among the first 16 pixels.
    line(0, 100, 639, 100);
    setColor(0);
    setLineStyle(dottedLine);
    line(0, 100, 15, 100);
    const int expected[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    for (int x = 0; x < 16; ++x) EXPECT_EQ(getPixel(x, 100), expected[x]) << "x " << x;
    // The 640 lit pixels less the 16 that the dotted line spans; nothing past its end may change.
    EXPECT_EQ(lit(16, 100, 639, 100), 624);
}

TEST_F(GraphicsLine, LineInColourZeroErases) {
    for (int y = 0; y < 200; ++y) line(0, y, 639, y);
    setColor(0);
    line(10, 10, 60, 40);
    // The erased line has dx 50 and dy 30, so it clears 51 pixels of the full screen.
    EXPECT_EQ(litAll(), 640 * 200 - 51);
    setColor(7); // any non-zero colour is colour 1
    EXPECT_EQ(getColor(), 1);
}

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

TEST_F(GraphicsLine, RectangleIsItsFourEdgesWhateverTheCornerOrder) {
    // The same rectangle given by each of its four possible corner orders; the expected counts
    // below are therefore the same for all.
    const Rect corners[] = {
        {20, 30, 60, 50},
        {60, 30, 20, 50},
        {20, 50, 60, 30},
        {60, 50, 20, 30},
    };
    for (const Rect& c : corners) {
        initGraph(adapterCga, cgaHighMode);
        rectangle(c.left, c.top, c.right, c.bottom);
        SCOPED_TRACE(testing::Message() << "(" << c.left << "," << c.top << ")-(" << c.right << "," << c.bottom << ")");
        // Both ends count: 60 - 20 + 1 = 41 across and 50 - 30 + 1 = 21 down.
        EXPECT_EQ(lit(20, 30, 60, 30), 41);
        EXPECT_EQ(lit(20, 50, 60, 50), 41);
        EXPECT_EQ(lit(20, 30, 20, 50), 21);
        EXPECT_EQ(lit(60, 30, 60, 50), 21);
        EXPECT_EQ(lit(21, 31, 59, 49), 0) << "inside untouched";
        // The corners belong to the horizontal edges here, so each side adds only 19 more pixels:
        // 82 + 38 = 120.
        EXPECT_EQ(litAll(), 2 * 41 + 2 * 19);
    }
}

TEST_F(GraphicsLine, FlatRectangleIsALine) {
    // With top equal to bottom the two long edges fall on one another, leaving 41 pixels. The
    // vertical one adds 11 to the same screen, which makes 52.
    rectangle(100, 70, 140, 70);
    EXPECT_EQ(litAll(), 41);
    rectangle(300, 10, 300, 20);
    EXPECT_EQ(lit(300, 10, 300, 20), 11);
    EXPECT_EQ(litAll(), 52);
}

// ---------------------------------------------------------------------------
// Clipping
// ---------------------------------------------------------------------------

TEST_F(GraphicsClip, PixelsOutsideTheScreenAreIgnored) {
    // Each coordinate has to be tested by itself: (640,0) taken as a bare index y * 640 + x would
    // land on (0,1). The INT_MIN and INT_MAX entries would overflow such an index if it were
    // computed before the range test.
    const int outside[][2] = {{-1, 0}, {640, 0}, {0, -1}, {0, 200}, {640, 199}, {INT_MIN, 5}, {5, INT_MAX}};
    for (const auto& p : outside) {
        putPixel(p[0], p[1], 1);
        EXPECT_EQ(getPixel(p[0], p[1]), 0);
    }
    EXPECT_EQ(litAll(), 0);
    // The last valid pixel, to show that the limits do not cut off the edge itself.
    putPixel(639, 199, 1);
    EXPECT_EQ(getPixel(639, 199), 1);
}

TEST_F(GraphicsClip, LinesAndRectanglesClipWithoutWrapping) {
    // Each of the four lines leaves by a different edge. The visible parts are 10, 6, 10 and 4
    // pixels, and the total of 30 shows that the rest went nowhere else.
    line(630, 50, 700, 50);
    EXPECT_EQ(lit(630, 50, 639, 50), 10);
    line(-40, 60, 5, 60);
    EXPECT_EQ(lit(0, 60, 5, 60), 6);
    line(20, 190, 20, 260);
    EXPECT_EQ(lit(20, 190, 20, 199), 10);
    line(30, -30, 30, 3);
    EXPECT_EQ(lit(30, 0, 30, 3), 4);
    EXPECT_EQ(litAll(), 30) << "nothing wrapped to another row or column";

    initGraph(adapterCga, cgaHighMode);
    // Lines far longer than the screen must keep their exact course after clipping, not just stay
    // inside it.
    line(-30000, 100, 30000, 100);
    line(320, -30000, 320, 30000);
    line(-30000, -30000, 30000, 30000); // crosses the screen diagonally
    // It runs from y = 300 to y = 400, so all of it lies below row 199 although its x range spans
    // the screen.
    line(-5000, 300, 5000, 400);        // passes below it
    EXPECT_EQ(lit(0, 100, 639, 100), 640);
    EXPECT_EQ(lit(320, 0, 320, 199), 200);
    EXPECT_EQ(getPixel(0, 0), 1);
    EXPECT_EQ(getPixel(199, 199), 1);
    // Two crossings are counted twice: (320,100) and (100,100). The diagonal meets x = 320 only at
    // y = 320, which is off screen.
    EXPECT_EQ(litAll(), 640 + 200 + 200 - 2);

    initGraph(adapterCga, cgaHighMode);
    rectangle(600, 180, 700, 260);
    EXPECT_EQ(lit(600, 180, 639, 180), 40);
    EXPECT_EQ(lit(600, 180, 600, 199), 20);
    // Only the top and left edges are visible, 40 and 20 pixels, and they share the corner
    // (600,180).
    EXPECT_EQ(litAll(), 59);
}

TEST_F(GraphicsClip, ImagesClipAtTheScreenEdges) {
    for (int y = 0; y < 10; ++y) line(0, y, 19, y);
    const std::vector<uint8_t> block = save(0, 0, 19, 9); // 20 x 10, all set
    initGraph(adapterCga, cgaHighMode);
    putImage(630, 195, block.data(), copyPut);
    // Columns 630 to 639 and rows 195 to 199 remain of the 20 x 10 block, so 10 * 5 = 50.
    EXPECT_EQ(lit(630, 195, 639, 199), 50);
    EXPECT_EQ(litAll(), 50) << "no wrap into the next rows or the top";
    initGraph(adapterCga, cgaHighMode);
    putImage(-15, -7, block.data(), xorPut);
    // The block's last column falls on -15 + 19 = 4 and its last row on -7 + 9 = 2, which leaves 5
    // x 3 pixels.
    EXPECT_EQ(lit(0, 0, 4, 2), 15);
    EXPECT_EQ(litAll(), 15);
    // Wholly off screen on both axes, so the 15 pixels from the put before must be all that is
    // lit.
    putImage(5000, -5000, block.data(), copyPut);
    putImage(-5000, 5000, block.data(), xorPut);
    EXPECT_EQ(litAll(), 15);

    // Pixels outside the screen are saved as 0.
    initGraph(adapterCga, cgaHighMode);
    for (int y = 190; y < 200; ++y) line(620, y, 639, y);
    // The saved area is 30 x 20, but only its top left 20 x 10 lies on the screen. Put back in the
    // middle, it shows whether the remainder was stored as 0.
    const std::vector<uint8_t> corner = save(620, 190, 649, 209);
    initGraph(adapterCga, cgaHighMode);
    putImage(100, 100, corner.data(), copyPut);
    EXPECT_EQ(lit(100, 100, 119, 109), 200);
    EXPECT_EQ(litAll(), 200);
}

TEST_F(GraphicsClip, TextClipsAtTheScreenEdges) {
    outTextXY(636, 196, "MM");
    EXPECT_GT(lit(636, 196, 639, 199), 0);
    EXPECT_EQ(litAll(), lit(636, 196, 639, 199)) << "nothing wrapped to other rows or columns";
    initGraph(adapterCga, cgaHighMode);
    outTextXY(-4, -4, "MM");
    EXPECT_GT(lit(0, 0, 3, 3), 0);
    // The first M starts at -4 and the second at 4, so the text reaches column 11. Of the eight
    // rows only the lower four are visible, on rows 0 to 3.
    EXPECT_EQ(litAll(), lit(0, 0, 11, 3));

    // The screen still holds the clipped text from above, so the comparison also notices if a
    // far-off string erased something.
    const std::vector<uint8_t> before = snapshot();
    outTextXY(-100000, 100, "far left");
    outTextXY(100, 100000, "far down");
    // The second character would start at exactly INT_MAX and the third beyond it, so positions
    // along the string have to be worked out without overflowing int.
    outTextXY(INT_MAX - 8, 100, "at the end of int");
    // Repeats the extreme positions with the stroked font at a large size, where scaled stroke
    // coordinates are added to the origin.
    setTextStyle(strokedFont, horizontalDir, 10);
    outTextXY(INT_MIN / 2, INT_MIN / 2, "W");
    outTextXY(INT_MAX - 8, INT_MAX - 8, "W");
    outTextXY(2000, 50, "W");
    EXPECT_EQ(snapshot(), before);

    outTextXY(600, 180, dos("ÁÖ far off").c_str());
    EXPECT_GT(lit(600, 180, 639, 199), 0);
    // The text drawn at (-4,-4) is still on the screen, so what is lit outside the new corner must
    // equal that older part.
    EXPECT_EQ(litAll() - lit(600, 180, 639, 199), lit(0, 0, 11, 3)) << "only the corner of the text box";
}

// ---------------------------------------------------------------------------
// Flood fill
// ---------------------------------------------------------------------------

TEST_F(GraphicsFill, SolidFillTakesExactlyTheEnclosedRegion) {
    rectangle(100, 50, 200, 120);
    rectangle(300, 50, 400, 120); // a second box that must stay empty
    floodFill(150, 80, 1);
    // The border is part of the count: 101 x 71 pixels, walls and inside all set.
    EXPECT_EQ(lit(100, 50, 200, 120), 101 * 71);
    EXPECT_EQ(lit(301, 51, 399, 119), 0);
    // The second box adds only its border: two rows of 101 and two sides of 69.
    EXPECT_EQ(litAll(), 101 * 71 + 2 * 101 + 2 * 69);
}

TEST_F(GraphicsFill, InterleaveIsAlignedToTheScreenNotTheSeed) {
    // A box at odd corners and two seeds of different parity must give the
    // same screen-aligned pattern: pixel (x,y) is 1 when x/2 + y is even.
    for (int seed : {0, 1}) {
        initGraph(adapterCga, cgaHighMode);
        // The walls are at x = 33 and 77 and y = 17 and 61, so the inside runs from (34,18) to
        // (76,60).
        rectangle(33, 17, 77, 61);
        setFillStyle(interleaveFill, 1);
        floodFill(40 + seed, 30 + seed, 1);
        // For example (34,18) gives 17 + 18 = 35, odd, so 0, and (34,19) gives 36, so 1.
        for (int y = 18; y <= 60; ++y)
            for (int x = 34; x <= 76; ++x)
                ASSERT_EQ(getPixel(x, y), ((x / 2 + y) % 2 == 0) ? 1 : 0) << "(" << x << "," << y << ")";
        EXPECT_EQ(lit(0, 0, 639, 16), 0);
        EXPECT_EQ(lit(78, 0, 639, 199), 0);
    }
    // The rows of the pattern, read as bytes from column 0: 0xCC then 0x33.
    initGraph(adapterCga, cgaHighMode);
    setFillStyle(interleaveFill, 1);
    // With no border pixel on the blank screen the fill covers all of it.
    floodFill(0, 0, 1);
    const std::vector<uint8_t> rows = save(0, 0, 7, 7);
    const uint8_t expected[8] = {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33};
    // The offset skips the four header bytes; at 8 pixels wide each row is one byte. In row 0, x /
    // 2 is even for x = 0, 1, 4 and 5, giving 11001100 = 0xCC, and row 1 is its inverse.
    EXPECT_EQ(std::memcmp(rows.data() + 4, expected, 8), 0);
}

TEST_F(GraphicsFill, FillLeaksThroughAOnePixelGapButNotADiagonalOne) {
    // Two boxes sharing the wall x = 150; a one-pixel hole at (150,60).
    rectangle(100, 40, 150, 80);
    rectangle(150, 40, 200, 80);
    // The hole is cut after both boxes are drawn, since either rectangle would close it again.
    putPixel(150, 60, 0);
    floodFill(120, 50, 1);
    // The inside of the right box, 151 to 199 by 41 to 79, can be reached from the seed only
    // through the hole.
    EXPECT_EQ(lit(151, 41, 199, 79), 49 * 39) << "the right box filled through the gap";
    EXPECT_EQ(lit(0, 0, 639, 39), 0);

    // Walls touching only at a corner let a 4-connected fill through nowhere.
    initGraph(adapterCga, cgaHighMode);
    // These pixels satisfy (x - 300) + (y - 100) = 20 and touch only at their corners. A fill that
    // also stepped diagonally would slip between them.
    for (int i = 0; i <= 20; ++i) putPixel(300 + i, 120 - i, 1); // a diagonal wall
    line(300, 120, 300, 100);
    line(300, 100, 320, 100);
    floodFill(303, 103, 1);
    EXPECT_EQ(getPixel(319, 119), 0) << "outside the diagonal, untouched";
    // The sum from the wall is 10 + 11 = 21, just outside, while (309,110) gives 19, just inside.
    // The pair pins down both sides of the wall.
    EXPECT_EQ(getPixel(310, 111), 0);
    EXPECT_EQ(getPixel(309, 110), 1);
    EXPECT_EQ(lit(0, 0, 639, 99), 0);
    EXPECT_EQ(lit(0, 121, 639, 199), 0);
}

TEST_F(GraphicsFill, FillFromABorderPixelOrOffScreenDoesNothing) {
    rectangle(100, 50, 200, 120);
    const std::vector<uint8_t> before = snapshot();
    // Two seeds on the border, then one just beyond each screen edge. Clamping an off-screen seed
    // to the edge would fill the area around the box.
    const int seeds[][2] = {{100, 50}, {150, 120}, {-1, 60}, {640, 60}, {150, -1}, {150, 200}};
    for (const auto& s : seeds) {
        setFillStyle(solidFill, 1);
        floodFill(s[0], s[1], 1);
        // The second pattern matters at the border seed (150,120): 75 + 120 is odd, so writing the
        // pattern there would erase a wall pixel, which a solid fill in colour 1 would not show.
        setFillStyle(interleaveFill, 1);
        floodFill(s[0], s[1], 1);
        EXPECT_EQ(snapshot(), before) << "seed (" << s[0] << "," << s[1] << ")";
    }
}

TEST_F(GraphicsFill, FillWhosePatternWritesTheBorderColourStillCoversTheRegion) {
    // A white box bounded by black: its pattern's 0 bits are the border colour.
    for (int y = 60; y <= 90; ++y) line(200, y, 260, y);
    setFillStyle(interleaveFill, 1);
    // Here the region is the set pixels and colour 0 is the wall. The fill itself writes 0s, at
    // (232,75) for one, and these must not be taken for walls, or the pixels behind them would be
    // missed.
    floodFill(230, 75, 0);
    for (int y = 60; y <= 90; ++y)
        for (int x = 200; x <= 260; ++x)
            ASSERT_EQ(getPixel(x, y), ((x / 2 + y) % 2 == 0) ? 1 : 0) << "(" << x << "," << y << ")";
    EXPECT_EQ(litAll(), lit(200, 60, 260, 90));

    // Filling a black region in colour 0 ends too, and changes nothing.
    initGraph(adapterCga, cgaHighMode);
    rectangle(10, 10, 50, 50);
    const std::vector<uint8_t> before = snapshot();
    setFillStyle(solidFill, 0);
    // Each written pixel looks just as it did before and never becomes the border colour, so a
    // fill cannot rely on the screen to tell which pixels it has done.
    floodFill(30, 30, 1);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GraphicsFill, InterleaveFillsAFramedScreenAroundPanelsAndObstacles) {
    rectangle(0, 0, 639, 199);
    rectangle(100, 50, 300, 150); // a panel: stays empty inside
    line(400, 20, 400, 180);      // an obstacle the fill flows around
    putPixel(500, 100, 1);
    // Taken before the fill, so that the expected picture can tell wall pixels from pattern
    // pixels.
    const std::vector<uint8_t> walls = snapshot();
    setFillStyle(interleaveFill, 1);
    floodFill(628, 185, 1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            // The strict comparisons leave out the panel's own walls, which the wall case below
            // covers.
            const bool inPanel = x > 100 && x < 300 && y > 50 && y < 150;
            // The walls come first because they keep their 1 where the pattern has a 0: at
            // (400,21) the sum 200 + 21 is odd, yet the pixel stays set.
            const int want = walls[y * 640 + x] ? 1 : inPanel ? 0 : ((x / 2 + y) % 2 == 0);
            ASSERT_EQ(getPixel(x, y), want) << "(" << x << "," << y << ")";
        }
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

TEST_F(GraphicsImage, ImageSizeCountsWholeBytesPerRowPlusTheHeader) {
    // Size is 4 header bytes plus whole bytes per row times rows. Columns 455 to 476 are 22
    // pixels, so 3 bytes, and 7 rows give 21 + 4 = 25. Swapped corners must give the same, and the
    // 720 x 348 case shows that the open screen's size does not limit it.
    struct Case {
        Rect r;
        unsigned size;
    } cases[] = {
        {{0, 0, 639, 199}, 16004},  {{0, 0, 0, 0}, 5},
        {{0, 0, 7, 0}, 5},          {{0, 0, 8, 0}, 6},
        {{455, 114, 476, 120}, 25}, {{0, 0, 619, 0}, 82},
        {{0, 0, 0, 155}, 160},      {{14, 184, 622, 194}, 4 + 77 * 11},
        {{476, 120, 455, 114}, 25}, {{0, 0, 719, 347}, 4 + 90 * 348},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageSize(c.r.left, c.r.top, c.r.right, c.r.bottom), c.size)
            << "(" << c.r.left << "," << c.r.top << ")-(" << c.r.right << "," << c.r.bottom << ")";
}

TEST_F(GraphicsImage, ImageLayoutIsHeaderThenRowsTopBitLeftmost) {
    putPixel(101, 50, 1);
    putPixel(108, 50, 1);
    putPixel(109, 51, 1);
    const std::vector<uint8_t> image = save(100, 50, 109, 51); // 10 x 2
    // The header holds width - 1 = 9 and height - 1 = 1, low byte first. In row 0 the set pixels
    // are at columns 1 and 8, giving 0x40 and then 0x80; in row 1 column 9 gives 0x00 and 0x40.
    const uint8_t expected[] = {9, 0, 1, 0, 0x40, 0x80, 0x00, 0x40};
    ASSERT_EQ(image.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(image.data(), expected, sizeof expected), 0);
    // A width over 256 is needed to see the high byte: 299 is stored as 0x2B, 0x01.
    const std::vector<uint8_t> wide = save(0, 0, 299, 0);
    EXPECT_EQ(wide[0] | wide[1] << 8, 299) << "16-bit little-endian width - 1";
}

TEST_F(GraphicsImage, CopyPutReproducesTheRectangleExactly) {
    scribble(1);
    // 38 x 24 pixels. The source area does not overlap the destinations below, so it can be read
    // again for the comparison.
    const std::vector<uint8_t> image = save(13, 7, 50, 30);
    for (int at : {0, 3, 8}) {                                // aligned and unaligned destinations
        for (int y = 100; y < 130; ++y) line(200, y, 260, y); // 1s the copy must clear
        putImage(200 + at, 100, image.data(), copyPut);
        for (int y = 0; y <= 23; ++y)
            for (int x = 0; x <= 37; ++x)
                ASSERT_EQ(getPixel(200 + at + x, 100 + y), getPixel(13 + x, 7 + y)) << "(" << x << "," << y << ")";
        // The first column after the image, at 238, 241 or 246, is still within the lit rows.
        // Unused bits of the last row byte must not be copied onto it.
        EXPECT_EQ(getPixel(200 + at + 38, 100), 1) << "right of the image untouched";
    }
}

TEST_F(GraphicsImage, XorPutTwiceRestoresTheScreen) {
    for (int y = 0; y < 10; ++y) line(0, y, 22, y);
    const std::vector<uint8_t> knob = save(0, 0, 21, 6); // 22 x 7 solid
    scribble(2);
    const std::vector<uint8_t> before = snapshot();
    // The fourth place is flush with the bottom right corner, 618 + 21 = 639 and 193 + 6 = 199.
    // The last one is cut off on the left and at the bottom.
    const int places[][2] = {{455, 114}, {0, 0}, {3, 5}, {618, 193}, {-5, 197}};
    for (const auto& p : places) {
        putImage(p[0], p[1], knob.data(), xorPut);
        // A pixel one step inside the image, moved to column 0 when the image starts off screen.
        // Without this sample, a putImage that did nothing would pass the restore check.
        const int x = std::max(p[0] + 1, 0), y = p[1] + 1;
        EXPECT_EQ(getPixel(x, y), 1 - before[y * 640 + x]) << "inverted";
        putImage(p[0], p[1], knob.data(), xorPut);
        EXPECT_EQ(snapshot(), before) << "at (" << p[0] << "," << p[1] << ")";
    }
    // Image pixels of colour 0 leave the screen as it is.
    const std::vector<uint8_t> blank(imageSize(0, 0, 99, 99), 0);
    std::vector<uint8_t> header = blank;
    // Turns the zero bytes into a valid 100 x 100 image: 99 is the low byte of width - 1 and of
    // height - 1, and all its pixels stay 0.
    header[0] = 99, header[2] = 99;
    putImage(100, 50, header.data(), xorPut);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GraphicsImage, WholeScreenSaveAndPutRoundTrip) {
    scribble(3);
    const std::vector<uint8_t> before = snapshot();
    std::vector<uint8_t> copy = save(0, 0, 639, 199);
    EXPECT_EQ(copy.size(), 16004u);
    clearDevice();
    EXPECT_EQ(litAll(), 0);
    putImage(0, 0, copy.data(), copyPut);
    EXPECT_EQ(snapshot(), before);
    // The screen already equals the image, so XOR cancels every pixel. This checks the saved bits
    // once more without the snapshot.
    putImage(0, 0, copy.data(), xorPut);
    EXPECT_EQ(litAll(), 0);
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

TEST_F(GraphicsText, BitmapTextSitsAtTheCellCornerAndKeepsTheBackground) {
    // A random background shows at once if the text clears the unset pixels of its cells.
    scribble(4);
    const std::vector<uint8_t> before = snapshot();
    for (int colour : {1, 0}) {
        setColor(colour);
        outTextXY(101, 51, "LF");
        for (int c = 0; c < 2; ++c)
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col) {
                    const int x = 101 + 8 * c + col, y = 51 + row;
                    // The top bit of a font row is the leftmost pixel, so shifting by the column
                    // brings the wanted bit to 0x80: a row of 0x40 is set at column 1 only.
                    const bool set = (font8x8[static_cast<uint8_t>("LF"[c])][row] << col) & 0x80;
                    ASSERT_EQ(getPixel(x, y), set ? colour : before[y * 640 + x]) << "(" << x << "," << y << ")";
                }
        // The glyphs are not mirrored: L's stem on the left, its foot along the bottom.
        EXPECT_EQ(font8x8[uint8_t('L')][0] & 0xC0, 0xC0);
        EXPECT_EQ(font8x8[uint8_t('L')][0] & 0x03, 0);
        EXPECT_EQ(font8x8[uint8_t('L')][7], 0);
        EXPECT_EQ(font8x8[uint8_t('L')][6] & 0x02, 0x02);
        // Redraws the same pixels in the other colour, so the next pass has to change each of them
        // again. The unset ones still show the original background.
        setColor(1 - colour);
        outTextXY(101, 51, "LF");
    }
    setColor(1);
    const std::vector<uint8_t> after = snapshot();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < 101 || x > 116 || y < 51 || y > 58) {
                ASSERT_EQ(after[y * 640 + x], before[y * 640 + x]);
            }
}

TEST_F(GraphicsText, BitmapTextSizeScalesEachPixel) {
    setTextStyle(bitmapFont, horizontalDir, 3);
    outTextXY(30, 40, "F");
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const int set = (font8x8[uint8_t('F')][row] << col) & 0x80 ? 1 : 0;
            // Each font bit becomes a 3 x 3 block, so the block counts 9 or 0 and no partly filled
            // one passes.
            EXPECT_EQ(lit(30 + 3 * col, 40 + 3 * row, 32 + 3 * col, 42 + 3 * row), 9 * set);
        }
    EXPECT_EQ(textWidth("abcd"), 96);
    setTextStyle(bitmapFont, horizontalDir, 1);
    // Eight letters at 8 pixels give 64, so the accented letter must count as one character after
    // dos().
    EXPECT_EQ(textWidth(dos("Hangolás").c_str()), 64);
}

TEST_F(GraphicsText, TheCodePageLettersHaveTheirOwnGlyphsInBothFonts) {
    struct Case {
        // An owning string, so the bytes stay valid after the temporary that dos() returned is
        // gone.
        std::string letter;
        char base;
    } cases[] = {
        {dos("ü").c_str(), 'u'}, {dos("é").c_str(), 'e'}, {dos("Á").c_str(), 'A'}, {dos("ö").c_str(), 'o'},
        {dos("Ö").c_str(), 'O'}, {dos("á").c_str(), 'a'}, {dos("í").c_str(), 'i'}, {dos("ó").c_str(), 'o'},
    };
    // Finds the highest lit row of a text at size 4. It reopens the screen, so whatever was drawn
    // before is lost.
    auto topOf = [](const char* text) {
        initGraph(adapterCga, cgaHighMode);
        setTextStyle(strokedFont, horizontalDir, 4);
        outTextXY(50, 50, text);
        return bounds().top;
    };
    // A plain u and a plain E serve as rulers for the tops of small and capital letters.
    const int xHeight = topOf("u"), capHeight = topOf("E");
    // The question mark drawn at the same place and size, so that a letter replaced by it can be
    // recognised by comparing whole screens.
    const std::vector<uint8_t> question = [] {
        initGraph(adapterCga, cgaHighMode);
        setTextStyle(strokedFont, horizontalDir, 4);
        outTextXY(50, 50, "?");
        return snapshot();
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "letter " << c.base << " with accent");
        const auto code = static_cast<uint8_t>(c.letter[0]);
        EXPECT_NE(std::memcmp(font8x8[code], font8x8[static_cast<uint8_t>(c.base)], 8), 0);
        int rowsInUse = 0;
        for (uint8_t row : font8x8[code]) rowsInUse += row != 0;
        // Being different from the base letter would also hold for an empty glyph, so at least
        // five rows must have pixels.
        EXPECT_GE(rowsInUse, 5);

        // Stroked: the letter is its base letter plus marks above the base's top.
        const char base[2] = {c.base, 0};
        initGraph(adapterCga, cgaHighMode);
        setTextStyle(strokedFont, horizontalDir, 4);
        outTextXY(50, 50, base);
        const std::vector<uint8_t> plain = snapshot();
        initGraph(adapterCga, cgaHighMode);
        setTextStyle(strokedFont, horizontalDir, 4);
        outTextXY(50, 50, c.letter.c_str());
        EXPECT_NE(snapshot(), question) << "not the stand-in glyph";
        // The bound is strict and one less than the ruler, so the mark must reach at least two
        // rows above the base letter's top.
        EXPECT_LT(bounds().top, (std::islower(c.base) ? xHeight : capHeight) - 1) << "a mark above the letter";
        EXPECT_GE(bounds().top, 50) << "inside the text box";
        int baseKept = 0, baseAll = 0;
        // Counts the pixels of the plain letter, and how many of them are still lit under the
        // accented one now on the screen.
        for (int i = 0; i < 640 * 200; ++i) baseAll += plain[i], baseKept += plain[i] && framebuffer()[i];
        // For i the pixels of the plain letter need not all remain, so only the other checks apply
        // to it.
        if (c.base != 'i') {
            EXPECT_EQ(baseKept, baseAll) << "the base letter intact";
        }
        // An accent must not change the spacing of the text.
        EXPECT_EQ(textWidth(c.letter.c_str()), textWidth(base));
    }
    // A byte the stroked font has no glyph for shows as the question mark.
    initGraph(adapterCga, cgaHighMode);
    setTextStyle(strokedFont, horizontalDir, 4);
    outTextXY(50, 50, "\xB1");
    EXPECT_EQ(snapshot(), question);
}

TEST_F(GraphicsText, StrokedTitleLinesFitTheirPanels) {
    setTextStyle(strokedFont, horizontalDir, 5);
    // The leading spaces light nothing but still take up width, so the left check is only a lower
    // bound.
    outTextXY(20, 20, "      Z U M M A R I X");
    Rect b = bounds();
    EXPECT_GE(b.left, 20);
    EXPECT_LE(b.right, 628);
    EXPECT_GE(b.bottom - b.top + 1, 30);
    EXPECT_LE(b.bottom - b.top + 1, 40);
    EXPECT_GE(b.top, 20);
    // textWidth has to cover the drawn pixels, since a layout made from it would otherwise let
    // text run over.
    EXPECT_LE(b.right, 20 + textWidth("      Z U M M A R I X"));

    initGraph(adapterCga, cgaHighMode);
    setTextStyle(strokedFont, horizontalDir, 5);
    outTextXY(40, 65, "         - v2.50 -   ");
    b = bounds();
    EXPECT_GE(b.left, 40);
    EXPECT_LE(b.right, 628);
    EXPECT_LE(b.bottom, 108) << "inside the upper panel";

    // Banner lines of 64 characters: mixed, and the wide all-capitals case.
    const std::string banners[] = {
        dos("VIRKA-LAB (c) 1993 Budapest * Minden jog fenntartva * Hangtárunk").c_str(),
        dos("KÉSZÜLT A VIRKA-LAB MÜHELYÉBEN, BUDAPEST 1993. MINDEN JOG VÉDETT").c_str(),
        "gjpqy (descenders) and [brackets] with {braces} reach the edges|",
    };
    for (const std::string& banner : banners) {
        initGraph(adapterCga, cgaHighMode);
        setTextStyle(strokedFont, horizontalDir, 1);
        // Counted after dos(), so each accented letter must be a single byte. A wrong count ends
        // the test, as the width limits are meant for 64 characters.
        ASSERT_EQ(banner.size(), 64u);
        outTextXY(20, 161, banner.c_str());
        b = bounds();
        SCOPED_TRACE(banner);
        EXPECT_GE(b.left, 20);
        // From 20 to 628 leaves about 9.5 pixels per character, which the wide capitals must also
        // keep to.
        EXPECT_LE(b.right, 628);
        EXPECT_GE(b.top, 161);
        // Rows 161 to 182 are 22 rows, and they must also hold the accents and the descenders.
        EXPECT_LE(b.bottom, 182);
        EXPECT_LE(b.right, 20 + textWidth(banner.c_str()));
    }
}

TEST_F(GraphicsText, StrokedTextStartsAtTheBoxCornerInTheCurrentColour) {
    for (int size : {1, 3, 5, 10}) {
        initGraph(adapterCga, cgaHighMode);
        setTextStyle(strokedFont, horizontalDir, size);
        outTextXY(30, 10, "(H");
        const Rect b = bounds();
        SCOPED_TRACE(testing::Message() << "size " << size);
        EXPECT_GE(b.left, 30);
        // The allowed gap grows with the text: 2 pixels at size 1, 10 at size 5.
        EXPECT_LE(b.left, 30 + size * 2) << "the bracket starts near the left of the box";
        EXPECT_GE(b.top, 10);
        EXPECT_LE(b.top, 11) << "the bracket reaches the top of the box";
        EXPECT_GT(textWidth("HH"), textWidth("H"));
    }
    // Text sizes grow with the size number.
    int last = 0;
    for (int size = 1; size <= 10; ++size) {
        setTextStyle(strokedFont, horizontalDir, size);
        EXPECT_GT(textWidth("ZUMMARIX"), last) << "size " << size;
        last = textWidth("ZUMMARIX");
    }
    // In colour 0 over a white area, and solid even with the dotted style on.
    initGraph(adapterCga, cgaHighMode);
    setTextStyle(strokedFont, horizontalDir, 5);
    outTextXY(20, 20, "ZUMMARIX");
    // White on black with the solid line style, kept as the reference for the inverted drawing
    // below.
    const std::vector<uint8_t> solid = snapshot();
    initGraph(adapterCga, cgaHighMode);
    for (int y = 0; y < 200; ++y) line(0, y, 639, y);
    setTextStyle(strokedFont, horizontalDir, 5);
    // Set after the text style, so that the dotted pattern is in force when the strokes are drawn.
    setLineStyle(dottedLine);
    setColor(0);
    outTextXY(20, 20, "ZUMMARIX");
    // Must be the exact inverse of the reference: a gap left by the dotted style would show as a 1
    // where a stroke should have written 0.
    for (int i = 0; i < 640 * 200; ++i) ASSERT_EQ(framebuffer()[i], 1 - solid[i]) << "pixel " << i;
}

TEST_F(GraphicsScreen, HerculesScreenDrawsInItsWholeArea) {
    // Replaces the CGA screen opened by SetUp; the helpers follow because they ask for the size on
    // each call.
    initGraph(adapterHercules, herculesMode);
    rectangle(0, 0, 719, 347);
    // Two rows of 720 and two sides of 346, since the corners are already in the rows.
    EXPECT_EQ(litAll(), 2 * 720 + 2 * 346);
    setFillStyle(interleaveFill, 1);
    // The seed lies beyond 640 x 200, where a fill still using the CGA limits would treat it as
    // off screen.
    floodFill(700, 340, 1);
    EXPECT_EQ(getPixel(716, 345), ((716 / 2 + 345) % 2 == 0) ? 1 : 0);
    const std::vector<uint8_t> whole = save(0, 0, 719, 347);
    const std::vector<uint8_t> before = snapshot();
    clearDevice();
    // The screen is cleared first, so the picture can come only from the saved image, at 90 bytes
    // per row.
    putImage(0, 0, whole.data(), copyPut);
    EXPECT_EQ(snapshot(), before);
}

} // namespace
