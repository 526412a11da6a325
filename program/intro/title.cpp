// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/intro/title.h"
#include "program/intro/strokes.h"
#include "program/intro/texts.h"
#include "program/dos/console.h"
#include "program/dos/graphics.h"
#include "program/dos/keyboard.h"
#include "program/dos/language.h"
#include "program/dos/memory.h"
#include "program/dos/timing.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// ---- the two pictures -------------------------------------------------------

// Tables 1 to 6 make the left picture, 7 to 15 the right one.
int strokeOriginX(int table) { return table <= 6 ? 115 : 368; }
int strokeOriginY(int table) { return table <= 6 ? 110 : 114; }

// The first stroke stands at once; the last three run faster.
uint32_t strokePause(int table) {
    if (table == 1) return 0;
    if (table <= 12) return 5000;
    if (table == 13) return 2304;
    if (table == 14) return 1616;
    return 512;
}

void drawPictureStrokes() {
    const uint8_t* entry = pictureStrokes;
    for (int table = 1; table <= pictureStrokeTables; ++table) {
        uint32_t pause = strokePause(table);
        for (;;) {
            int x = entry[0];
            int y = entry[1];
            entry += 2;
            if (x != 0) putPixel(strokeOriginX(table) + x, strokeOriginY(table) + y, 0);
            // The end entry is waited for too.
            if (pause != 0) waitMicroseconds(pause);
            if (x == 0) break;
        }
    }
}

// ---- farewell ---------------------------------------------------------------

// A farewell line: its line breaks, then its indent of spaces, then the text.
void farewellLine(int breaks, int indent, const char* text) {
    std::string line(size_t(breaks), '\n');
    line.append(size_t(indent), ' ');
    line += text;
    consoleWrite(line.c_str());
}

// By the length shown, in any language.
int centred(const char* text) { return (80 - int(std::strlen(text))) / 2; }

} // namespace

void showTitleScreen() {
    clearDevice();
    setColor(1);
    setTextStyle(bitmapFont, horizontalDir, 1);
    outTextXY(18, 185, shown(creditsLine));

    // Without the strip the title still comes up; the credits line then keeps
    // its place and the pattern flows around it.
    uint8_t* creditsStrip = allocBlock(imageSize(14, 184, 622, 194));
    if (creditsStrip != nullptr) getImage(14, 184, 622, 194, creditsStrip);

    rectangle(0, 0, 639, 199);
    rectangle(4, 2, 635, 197);
    rectangle(8, 4, 631, 195);
    rectangle(12, 16, 628, 109);
    rectangle(12, 159, 628, 183);
    rectangle(90, 111, 270, 157);

    for (int x = 12; x <= 628; x += 8) {
        int y = int(std::sin(x * 3.141592653 / 154.0) * 40.0 + 62.0);
        putPixel(x, y, 1);
    }

    // Solid is what opening the screen leaves; said again so that a second
    // title (or a caller that changed it) fills the boxes the same way.
    setFillStyle(solidFill, 1);
    floodFill(95, 120, 1);
    rectangle(370, 111, 550, 157);
    floodFill(380, 120, 1);

    setFillStyle(interleaveFill, 1);
    floodFill(10, 6, 1);
    if (creditsStrip != nullptr) putImage(16, 184, creditsStrip, copyPut);

    registerStrokedFont();
    setTextStyle(strokedFont, horizontalDir, 5);
    outTextXY(20, 20, titleName.c_str());
    outTextXY(40, 65, titleVersion.c_str());
    setTextStyle(strokedFont, horizontalDir, 1);
    outTextXY(20, 161, shown(bannerLine));

    setColor(0);
    rectangle(91, 112, 269, 156);
    rectangle(371, 112, 549, 156);

    drawPictureStrokes();

    // One read: an extended key leaves its scan code for the main loop.
    readRawKey();

    setColor(1);
    releaseBlock(creditsStrip);
}

void showFarewell() {
    closeGraph();
    const char* const notices[3] = {shown(makersNotice1), shown(makersNotice2), shown(makersNotice3)};
    const char* const banner = shown(bannerLine);
    const char* const closing[2] = {shown(closingLine1), shown(closingLine2)};
    farewellLine(1, 25, shown(farewellThanks));
    farewellLine(3, centred(notices[0]), notices[0]);
    farewellLine(2, centred(notices[1]), notices[1]);
    farewellLine(2, centred(notices[2]), notices[2]);
    farewellLine(4, 37, shown(farewellGoodbye));
    farewellLine(4, centred(banner), banner);
    farewellLine(2, centred(closing[0]), closing[0]);
    farewellLine(1, centred(closing[1]), closing[1]);
    // The shell's prompt on a line of its own (docs/FAITHFUL.md, "The farewell
    // ends with a line end").
    consoleWrite("\n");
}
