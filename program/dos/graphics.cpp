// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/graphics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "program/dos/device.h"
#include "program/dos/font8x8.h"
#include "program/dos/strokefont.h"

// ---------------------------------------------------------------------------
// State of the one graphics screen
// ---------------------------------------------------------------------------
namespace {

// Until initGraph runs there is already a blank 640x200 screen, so that a
// stray drawing call before it lands somewhere harmless.
int width = 640;
int height = 200;
// One byte a pixel, 0 or 1, room for the largest screen. Zeros until drawn
// on, which costs a program that never draws (the converter) nothing.
uint8_t screenBytes[720 * 348];
// Covers just the first width*height bytes of the array, and rows follow each other with no gap.
// The view therefore has to be made again whenever width or height changes, as initGraph does.
std::span<uint8_t> pixels(screenBytes, 640 * 200);
bool isOpen = false;
uint32_t version = 0;
std::vector<TextBox>* textBoxes = nullptr; // recordTextBoxes

int drawColour = 1;
int lineStyle = solidLine;
int fillPattern = solidFill;
int fillColour = 1;
int textFont = bitmapFont;
int textSize = 1;

constexpr uint16_t solidPattern = 0xFFFF;
// Binary 1100 repeated: two pixels drawn, two left alone.
constexpr uint16_t dottedPattern = 0xCCCC;

// Flood fill scratch, kept between calls so a fill allocates nothing.
std::vector<uint8_t> region;
// Holds seeds as two entries each, x pushed before y, so y has to be popped first.
std::vector<int> pending;

void changed() { ++version; }

bool onScreen(int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; }

// Does no range check, so callers clip first or test onScreen. On a 640-pixel screen (3,2) is byte
// 2 * 640 + 3 = 1283.
uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// Both ends beyond the same edge: nothing of the line can show.
bool whollyOutside(int x1, int y1, int x2, int y2) {
    // A slanted line can pass this test and still miss the screen, which is why the stepping loop
    // in plotLine also tests each pixel.
    return (x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= width && x2 >= width) || (y1 >= height && y2 >= height);
}

// The pattern restarts at the first end of every line, bit 15 first; a pixel
// under a 0 bit is left as it was.
void plotLine(int x1, int y1, int x2, int y2, uint16_t pattern, uint8_t colour) {
    if (whollyOutside(x1, y1, x2, y2)) return;
    // The test above has already dropped a horizontal line whose row is off the screen, so only x
    // needs clamping here. The same holds for the column of a vertical line below.
    if (pattern == solidPattern && y1 == y2) {
        int from = std::max(std::min(x1, x2), 0);
        int to = std::min(std::max(x1, x2), width - 1);
        if (from <= to) std::memset(&at(from, y1), colour, static_cast<size_t>(to - from + 1));
        return;
    }
    if (pattern == solidPattern && x1 == x2) {
        int from = std::max(std::min(y1, y2), 0);
        int to = std::min(std::max(y1, y2), height - 1);
        for (int y = from; y <= to; ++y) at(x1, y) = colour;
        return;
    }
    // Classic all-octant Bresenham: one pixel per step along the major axis.
    int64_t x = x1, y = y1;
    // Held in 64 bits because the distance between two int coordinates, and twice the error term,
    // can exceed an int. From (0,0) to (3,1), dx is 3, dy is -1 and err starts at 2; the pixels
    // come out as (0,0), (1,0), (2,1), (3,1).
    const int64_t dx = std::llabs(int64_t{x2} - x1), dy = -std::llabs(int64_t{y2} - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy;
    for (unsigned step = 0;; ++step) {
        // The step count also advances over pixels that are off the screen or under a 0 bit, so
        // clipping does not shift the dots. Step 0 tests bit 15, step 2 tests bit 13, and step 16
        // starts the pattern again.
        if ((pattern >> (15 - (step & 15))) & 1) {
            if (x >= 0 && y >= 0 && x < width && y < height) at(static_cast<int>(x), static_cast<int>(y)) = colour;
        }
        if (x == x2 && y == y2) break;
        // Taken once before both tests, so the change to err in the first does not affect the
        // second. When both pass, the step is diagonal.
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

uint16_t currentPattern() { return lineStyle == dottedLine ? dottedPattern : solidPattern; }

// ---------------------------------------------------------------------------
// Fill patterns
// ---------------------------------------------------------------------------

// The colour a fill writes at (x,y): the pattern's 1 bits in the fill colour,
// its 0 bits in colour 0.
uint8_t fillPixel(int x, int y) {
    // Any pattern number other than the empty and interleave fills paints solid. Interleave works
    // in pairs of pixels: in row 0 x = 0 and 1 are set and 2 and 3 are clear, and row 1 is the
    // reverse.
    switch (fillPattern) {
    case 0: return 0; // the empty fill
    case interleaveFill: return (((x >> 1) + y) & 1) == 0 ? static_cast<uint8_t>(fillColour) : 0;
    default: return static_cast<uint8_t>(fillColour);
    }
}

// ---------------------------------------------------------------------------
// Images: 8 pixels a byte, top bit leftmost
// ---------------------------------------------------------------------------

// Byte b as eight pixel bytes in memory order, leftmost first.
constexpr std::array<uint64_t, 256> makeExpanded() {
    // Leftmost pixel goes to the lowest byte of the word, which is first in memory only on a
    // little-endian machine; the other branch of unpackEight does without the table. For example
    // 0xC0 becomes 0x0101, two set pixels and then six clear ones.
    std::array<uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            if (b & (0x80 >> k)) table[b] |= uint64_t{1} << (8 * k);
    return table;
}
constexpr auto expanded = makeExpanded();
constexpr bool littleEndian = std::endian::native == std::endian::little;

// Eight pixel bytes (0 or 1) at p, leftmost first, as one image byte.
uint8_t packEight(const uint8_t* p) {
    if constexpr (littleEndian) {
        // The copy allows p at any alignment. Pixel k sits at bit 8k, and the multiplier's bit 63
        // - 9k moves it to bit 63 - k, so pixels 1,0,0,0,0,0,0,1 give 0x81. This works only while
        // every pixel byte is 0 or 1.
        uint64_t v;
        std::memcpy(&v, p, 8);
        // Each pixel's bit lands in a distinct place of the top byte; no carries.
        return static_cast<uint8_t>((v * 0x8040201008040201ull) >> 56);
    } else {
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | p[k]);
        return b;
    }
}

void unpackEight(uint8_t bits, uint8_t* p, int op) {
    if constexpr (littleEndian) {
        uint64_t v = expanded[bits];
        // Any op other than xorPut overwrites. With xorPut, putting the same image twice at one
        // place brings back what was there, and the bytes stay 0 or 1.
        if (op == xorPut) {
            uint64_t old;
            std::memcpy(&old, p, 8);
            v ^= old;
        }
        std::memcpy(p, &v, 8);
    } else {
        for (int k = 0; k < 8; ++k) {
            uint8_t bit = (bits >> (7 - k)) & 1;
            p[k] = op == xorPut ? static_cast<uint8_t>(p[k] ^ bit) : bit;
        }
    }
}

// The rectangle of an image, corners in either order; each side at most what
// the image header's 16-bit words can hold.
struct Box {
    int left, top, width, height;
};
Box imageBox(int left, int top, int right, int bottom) {
    // Both edges belong to the image, hence the + 1: corners 10 and 3 give left 3 and width 8. The
    // subtraction is done in 64 bits so that far-apart corners do not overflow.
    auto side = [](int a, int b) { return static_cast<int>(std::min<int64_t>(std::llabs(int64_t{b} - a) + 1, 65536)); };
    return {std::min(left, right), std::min(top, bottom), side(left, right), side(top, bottom)};
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// Stroked font scale per size, in twentieths: size 3 is the font's own units.
constexpr int strokeScale[10] = {9, 14, 20, 26, 32, 38, 44, 50, 56, 62};
constexpr int strokeDivisor = 20;

// Needs textSize in 1 to 10, which setTextStyle ensures. At size 2 the scale is 14/20, so 5 units
// are 3.5 and give 4, while -5 units give -3. Division in C++ truncates toward zero, so the
// negative case is worked out separately to round down after the half has been added.
int scaled(int64_t units) {
    int64_t n = units * strokeScale[textSize - 1] * 2 + strokeDivisor;
    int64_t d = 2 * strokeDivisor; // round half up, also below zero
    return static_cast<int>(n >= 0 ? n / d : -((-n + d - 1) / d));
}

void outBitmapText(int x, int y, const uint8_t* text) {
    const int cell = 8 * textSize;
    for (int64_t cx = x; *text; ++text, cx += cell) {
        // Cells only move right, so nothing after this one can show. A cell still left of the
        // screen is merely skipped, because later ones may come into view.
        if (cx >= width) break;
        if (cx + cell <= 0 || y >= height || y + cell <= 0) continue;
        const uint8_t* glyph = font8x8[*text];
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                // Clear pixels are passed over, so the background shows through between the
                // strokes of a letter.
                if (!((glyph[row] << col) & 0x80)) continue;
                for (int dy = 0; dy < textSize; ++dy)
                    for (int dx = 0; dx < textSize; ++dx) {
                        int64_t px = cx + col * textSize + dx, py = int64_t{y} + row * textSize + dy;
                        if (px >= 0 && py >= 0 && px < width && py < height)
                            at(static_cast<int>(px), static_cast<int>(py)) = static_cast<uint8_t>(drawColour);
                    }
            }
    }
}

void outStrokedText(int x, int y, const uint8_t* text) {
    // Starts as the point itself and grows with each plotted point, before clipping. Text that
    // plots nothing leaves a box of that single point.
    TextBox box{x, y, x, y, x, y};
    int64_t pen = 0; // font units from the left of the text box
    for (; *text; ++text) {
        const StrokeGlyph& g = strokeGlyphs[*text];
        // Every glyph begins with the pen up, so no line joins it to the one before.
        bool penDown = false;
        int lastX = 0, lastY = 0;
        for (int i = 0; i < g.count; ++i) {
            const int8_t* p = strokePoints[g.first + i];
            if (p[0] == strokePenUp) {
                penDown = false;
                continue;
            }
            // Far beyond the screen a point only needs to stay far beyond it.
            auto place = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
            // The whole distance from the start of the text is scaled each time, not one glyph's
            // advance added to the next, so rounding errors do not pile up along a long text.
            const int px = place(x + int64_t{scaled(pen + p[0] - g.left)});
            const int py = place(y + int64_t{scaled(p[1] - strokeFontTop)});
            // The first point after a pen-up is plotted as a line of one pixel, so a stroke made
            // of a single point still shows.
            if (penDown) plotLine(lastX, lastY, px, py, solidPattern, static_cast<uint8_t>(drawColour));
            else plotLine(px, py, px, py, solidPattern, static_cast<uint8_t>(drawColour));
            lastX = px, lastY = py, penDown = true;
            box.left = std::min(box.left, px), box.top = std::min(box.top, py);
            box.right = std::max(box.right, px), box.bottom = std::max(box.bottom, py);
        }
        pen += g.right - g.left;
    }
    if (textBoxes) textBoxes->push_back(box);
}

} // namespace

// ---------------------------------------------------------------------------
// Screen
// ---------------------------------------------------------------------------

int detectGraphics() { return deviceAdapter(); }

void registerBuiltinDrivers() {}

void initGraph(int driver, int mode) {
    // The size is settled first because the view below is built from it, and the clearing then
    // covers exactly the new screen. The device is told last, when all the drawing state is
    // already reset.
    if (driver == adapterHercules && mode == herculesMode) width = 720, height = 348;
    else width = 640, height = 200; // CGA mode 4, and whatever else is asked for
    pixels = std::span(screenBytes, static_cast<size_t>(width) * height);
    std::fill(pixels.begin(), pixels.end(), 0);
    drawColour = 1;
    lineStyle = solidLine;
    fillPattern = solidFill;
    fillColour = 1;
    textFont = bitmapFont;
    textSize = 1;
    isOpen = true;
    changed();
    deviceGraphicsOpened(width, height);
}

void closeGraph() {
    // Closing twice, or before any initGraph, tells the device nothing. The pixels and the screen
    // size are kept, so later drawing calls still have a valid buffer to work on.
    if (!isOpen) return;
    isOpen = false;
    changed();
    deviceGraphicsClosed();
}

bool graphicsOpen() { return isOpen; }
int screenWidth() { return width; }
int screenHeight() { return height; }
// The address stays the same across initGraph; only the number of bytes in use and the row length
// change.
const uint8_t* framebuffer() { return pixels.data(); }
uint32_t framebufferVersion() { return version; }

void paceDrawing(uint32_t microseconds) { devicePaceDrawing(microseconds); }

void clearDevice() {
    std::fill(pixels.begin(), pixels.end(), 0);
    if (textBoxes) textBoxes->clear();
    changed();
}

// Reduced to 0 or 1 because this value is written straight into pixel bytes, and packEight depends
// on them holding nothing else.
void setColor(int colour) { drawColour = colour != 0; }
int getColor() { return drawColour; }

// ---------------------------------------------------------------------------
// Lines, rectangles, pixels
// ---------------------------------------------------------------------------

void setLineStyle(int style) { lineStyle = style == dottedLine ? dottedLine : solidLine; }

void line(int x1, int y1, int x2, int y2) {
    plotLine(x1, y1, x2, y2, currentPattern(), static_cast<uint8_t>(drawColour));
    changed();
}

void rectangle(int left, int top, int right, int bottom) {
    // With the corners sorted, the edges run clockwise from the top left whatever order was given,
    // so a dotted rectangle looks the same each way. Each edge restarts the pattern at its own
    // first corner, where bit 15 is set, so all four corners are drawn.
    const int l = std::min(left, right), r = std::max(left, right);
    const int t = std::min(top, bottom), b = std::max(top, bottom);
    const uint16_t pattern = currentPattern();
    const auto c = static_cast<uint8_t>(drawColour);
    plotLine(l, t, r, t, pattern, c);
    plotLine(r, t, r, b, pattern, c);
    plotLine(r, b, l, b, pattern, c);
    plotLine(l, b, l, t, pattern, c);
    changed();
}

void putPixel(int x, int y, int colour) {
    if (onScreen(x, y)) at(x, y) = colour != 0;
    changed();
}

int getPixel(int x, int y) { return onScreen(x, y) ? at(x, y) : 0; }

// ---------------------------------------------------------------------------
// Flood fill
// ---------------------------------------------------------------------------

void setFillStyle(int pattern, int colour) {
    fillPattern = pattern;
    fillColour = colour != 0;
}

// The region is found first on the untouched screen and painted afterwards,
// so a pattern that writes the border colour cannot cut the region short or
// make the search run for ever.
void floodFill(int x, int y, int border) {
    changed();
    const uint8_t wall = border != 0;
    if (!onScreen(x, y) || at(x, y) == wall) return;
    // One byte per pixel, cleared for every fill, since open treats a marked pixel as closed.
    region.assign(pixels.size(), 0);
    auto open = [&](int px, int py) {
        size_t i = static_cast<size_t>(py) * width + px;
        return pixels[i] != wall && !region[i];
    };
    int minY = y, maxY = y;
    pending.clear();
    pending.push_back(x);
    pending.push_back(y);
    while (!pending.empty()) {
        const int py = pending.back();
        pending.pop_back();
        const int px = pending.back();
        pending.pop_back();
        // A seed may have been swallowed by another run since it was pushed, and is dropped here.
        if (!open(px, py)) continue;
        int l = px, r = px;
        while (l > 0 && open(l - 1, py)) --l;
        while (r < width - 1 && open(r + 1, py)) ++r;
        // Marked before the neighbouring rows are searched, so the search from those rows does not
        // take this run up again.
        std::memset(&region[static_cast<size_t>(py) * width + l], 1, static_cast<size_t>(r - l + 1));
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
        for (int ny : {py - 1, py + 1}) {
            if (ny < 0 || ny >= height) continue;
            // Looks only directly above and below the run, not one pixel beyond its ends, so the
            // fill does not leak through diagonal gaps. For a run from 10 to 20 with a wall at 15
            // in the next row, the seeds are 10 and 16.
            for (int nx = l; nx <= r; ++nx) {
                if (!open(nx, ny)) continue;
                pending.push_back(nx);
                pending.push_back(ny);
                while (nx < r && open(nx + 1, ny)) ++nx; // one seed per run
            }
        }
    }
    for (int py = minY; py <= maxY; ++py) {
        const size_t row = static_cast<size_t>(py) * width;
        for (int px = 0; px < width; ++px)
            if (region[row + px]) pixels[row + px] = fillPixel(px, py);
    }
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

unsigned imageSize(int left, int top, int right, int bottom) {
    const Box box = imageBox(left, top, right, bottom);
    // Corners (0,0) and (9,4) make 10 by 5 pixels: 2 bytes a row, 10 bytes of rows and 14 with the
    // header.
    return 4 + static_cast<unsigned>((box.width + 7) / 8) * static_cast<unsigned>(box.height);
}

void getImage(int left, int top, int right, int bottom, uint8_t* image) {
    if (!image) return; // an image that could not be allocated
    const Box box = imageBox(left, top, right, bottom);
    // Storing the side less one lets the largest side, 65536, fit in 16 bits as 0xFFFF.
    image[0] = static_cast<uint8_t>(box.width - 1);
    image[1] = static_cast<uint8_t>((box.width - 1) >> 8);
    image[2] = static_cast<uint8_t>(box.height - 1);
    image[3] = static_cast<uint8_t>((box.height - 1) >> 8);
    uint8_t* out = image + 4;
    const int rowBytes = (box.width + 7) / 8;
    for (int r = 0; r < box.height; ++r) {
        const int64_t sy = int64_t{box.top} + r;
        for (int k = 0; k < rowBytes; ++k, ++out) {
            const int64_t sx = int64_t{box.left} + 8 * k;
            // The last byte of a row may be partly used: a width of 10 gives 8 and then 2.
            const int count = std::min(8, box.width - 8 * k);
            if (count == 8 && sy >= 0 && sy < height && sx >= 0 && sx + 8 <= width) {
                *out = packEight(&at(static_cast<int>(sx), static_cast<int>(sy)));
                continue;
            }
            // Pixels off the screen and the padding bits at the end of a row stay 0.
            uint8_t bits = 0;
            for (int i = 0; i < count; ++i)
                if (sy >= 0 && sy < height && sx + i >= 0 && sx + i < width &&
                    at(static_cast<int>(sx + i), static_cast<int>(sy)))
                    bits |= static_cast<uint8_t>(0x80 >> i);
            *out = bits;
        }
    }
}

void putImage(int x, int y, const uint8_t* image, int op) {
    changed();
    if (!image) return;
    const int w = (image[0] | image[1] << 8) + 1;
    const int h = (image[2] | image[3] << 8) + 1;
    const int rowBytes = (w + 7) / 8;
    const uint8_t* rows = image + 4;
    for (int r = 0; r < h; ++r) {
        const int64_t sy = int64_t{y} + r;
        // Rows above the screen are skipped one by one because lower ones may show. The source row
        // is found from r, so skipping does not shift the picture.
        if (sy < 0) continue;
        if (sy >= height) break;
        const uint8_t* in = rows + static_cast<size_t>(r) * rowBytes;
        for (int k = 0; k < rowBytes; ++k) {
            const int64_t sx = int64_t{x} + 8 * k;
            if (sx >= width) break;
            // Keeps the padding bits of a row's last byte from being drawn over pixels right of
            // the image.
            const int count = std::min(8, w - 8 * k);
            if (count == 8 && sx >= 0 && sx + 8 <= width) {
                unpackEight(in[k], &at(static_cast<int>(sx), static_cast<int>(sy)), op);
                continue;
            }
            for (int i = 0; i < count; ++i) {
                if (sx + i < 0 || sx + i >= width) continue;
                uint8_t& p = at(static_cast<int>(sx + i), static_cast<int>(sy));
                const uint8_t bit = (in[k] >> (7 - i)) & 1;
                p = op == xorPut ? static_cast<uint8_t>(p ^ bit) : bit;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

void registerStrokedFont() {}

void setTextStyle(int font, int /*direction*/, int size) {
    textFont = font == strokedFont ? strokedFont : bitmapFont;
    // The limits also keep the index into strokeScale inside its ten entries.
    textSize = std::clamp(size, 1, 10);
}

// The list remains the caller's and has to outlive its use here, until another list or nullptr is
// given.
void recordTextBoxes(std::vector<TextBox>* boxes) { textBoxes = boxes; }

void outTextXY(int x, int y, const char* text) {
    if (!text) return;
    // Read as unsigned because the bytes index the glyph tables: 0x8F must be entry 143, not a
    // negative index where char is signed.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (textFont == strokedFont) outStrokedText(x, y, bytes);
    else {
        outBitmapText(x, y, bytes);
        const int cell = 8 * textSize;
        // An empty text has no cell, and its right edge would come out at x - 1, so it adds no
        // box.
        if (textBoxes && *text)
            textBoxes->push_back({x, y, x, y, x + cell * static_cast<int>(std::strlen(text)) - 1, y + cell - 1});
    }
    changed();
}

int textWidth(const char* text) {
    if (!text) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (textFont == bitmapFont) return static_cast<int>(std::strlen(text)) * 8 * textSize;
    // Summed in font units and scaled once, the same way outStrokedText places its glyphs. This is
    // the pen's advance, not the extent of the strokes.
    int64_t units = 0;
    for (; *bytes; ++bytes) units += strokeGlyphs[*bytes].right - strokeGlyphs[*bytes].left;
    return scaled(units);
}
