// SPDX-License-Identifier: GPL-2.0-or-later
// Graphics: stands in for the BGI library of the DOS original, over a 1-bit
// framebuffer in memory. Pure code, shared by both back ends; a back end only
// shows framebuffer() when framebufferVersion() has moved.
//
// Guarantees:
// - Coordinates are screen pixels, origin top left, every rectangle inclusive
//   of its four edges. The screen is 640x200 (CGA mode 4 and any unknown
//   driver) or 720x348 (Hercules mode 0); the program draws in 640x200.
// - Everything is clipped: drawing outside the screen is ignored, never a crash.
// - Colours are 0 (black) and 1 (white); any non-zero colour counts as 1.
// - Lines cover both end points. The dotted style 0xCCCC takes the pattern's
//   bits from bit 15 down, one per pixel from the line's first end.
// - The fill pattern "interleave" is aligned to the screen: pixel (x,y) is 1
//   when x/2 + y is even. Flood fill paints the 4-connected region of pixels
//   that are not the border colour around the seed, iteratively; a seed on the
//   border colour fills nothing.
// - An image is a BGI-style block: two little-endian 16-bit words (width-1,
//   height-1) and then the rows, 8 pixels a byte, top bit leftmost, each row
//   padded to whole bytes. imageSize() tells how many bytes to allocate.
// - Lines and rectangles use the line style; flood fill uses the fill style
//   (its 0 bits are written as colour 0, its 1 bits in the fill colour).
//   initGraph resets colour 1, solid lines, solid fill in colour 1 and the
//   8x8 font at size 1, and clears the screen.
// - Text is in the DOS code page (see dostext.h), drawn in the current colour,
//   only the glyphs' set pixels; text is always horizontal. The 8x8 font puts
//   the top left of the first character cell at the point, 8 columns a
//   character, size n scaling each pixel to n x n. The stroked font is placed
//   by the top left of its text box and drawn with solid lines whatever the
//   line style; bytes it has no glyph for show as "?". Sizes run 1 to 10.
#pragma once
#include <cstdint>
#include <vector>

// Adapter classes reported by detectGraphics(), and the drivers to open.
enum : int {
    adapterNone = 0,
    adapterCga = 1,
    adapterMcga = 2,
    adapterEga = 3,
    adapterEga64 = 4,
    adapterEgaMono = 5,
    adapterIbm8514 = 6,
    adapterHercules = 7,
    adapterAtt = 8,
    adapterVga = 9,
    adapterPc3270 = 10,
};
enum : int { cgaHighMode = 4, herculesMode = 0 };

int detectGraphics();          // the adapter class of the machine (back end's answer)
void registerBuiltinDrivers(); // CGA and Hercules are built in; no file is read
void initGraph(int driver, int mode);
void closeGraph(); // back to the text screen
bool graphicsOpen();
int screenWidth();
int screenHeight();
const uint8_t* framebuffer();  // screenWidth()*screenHeight() bytes, 0 or 1 each
uint32_t framebufferVersion(); // changes whenever a pixel may have changed

void clearDevice();
void setColor(int colour);
int getColor();

enum : int { solidLine = 0, dottedLine = 1 };
void setLineStyle(int style);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom); // its four edges, in any order of corners
void putPixel(int x, int y, int colour);
int getPixel(int x, int y); // 0 outside the screen

enum : int { solidFill = 1, interleaveFill = 9 };
void setFillStyle(int pattern, int colour);
void floodFill(int x, int y, int border);

unsigned imageSize(int left, int top, int right, int bottom);
void getImage(int left, int top, int right, int bottom, uint8_t* image);
enum : int { copyPut = 0, xorPut = 1 };
void putImage(int x, int y, const uint8_t* image, int op);

// Drawing pace: a drawing that the period machine made slowly enough to be
// seen as a movement (the edit view's blanking) marks each of its steps with
// paceDrawing. A window shows what has been drawn so far and lets about this
// much real time pass, keeping every key typed meanwhile; the headless runner
// goes straight on. Not a timed wait: the emulated clock does not move.
void paceDrawing(uint32_t microseconds);

enum : int { bitmapFont = 0, strokedFont = 1 };
enum : int { horizontalDir = 0 };
void registerStrokedFont(); // built in; no file is read
void setTextStyle(int font, int direction, int size);
void outTextXY(int x, int y, const char* text); // DOS code page bytes, NUL-terminated
int textWidth(const char* text);                // pixels, in the current style

// Where text went, for tests that compare two screens outside their texts:
// while a list is given, each outTextXY adds the point it was given and the
// box it drew in (the 8x8 font's whole cells, the stroked font's lines),
// not clipped; clearDevice empties the list.
struct TextBox {
    int x, y;                     // the point
    int left, top, right, bottom; // inclusive
};
void recordTextBoxes(std::vector<TextBox>* boxes); // nullptr: stop
