// SPDX-License-Identifier: GPL-2.0-or-later
// The fixed main screen and the small routines every command shares: the key
// reader, the clear-rectangle routine, the selection boxes, the yes/no prompt
// and the "Dolgozom . . ." box.
#include "program/screen/widgets.h"

#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "program/dos/keyboard.h"
#include "program/dos/language.h"

namespace {

// text: title bar, the fast-drawing state (on) at cell 63
constexpr auto titleText = dos("ZUMMARIX v2.50       VIRKA-LAB hang-editáló     <Gyorsrajzolás bekapcsolva>");
// The main loop overwrites "bekapcsolva" in place when fast drawing is toggled,
// so the word has to start exactly at column 524.
static_assert(titleText.size() == 75);
static_assert(20 + 63 * 8 == 524 && titleText.c_str()[63] == 'b' && titleText.c_str()[73] == 'a');

struct Panel {
    int left, top, right, bottom;
};
// The inner rectangles of slot 1, slot 2, slot 3 and the control panel; the
// shadows are drawn around them in this order.
constexpr Panel innerPanels[4] = {
    {6, 26, 316, 106},
    {6, 112, 316, 192},
    {323, 26, 633, 106},
    {330, 112, 625, 182},
};

struct Label {
    int x, y;
    const char* text;
};

constexpr auto menu1 = dos("1. File");           // text: main screen, menu entry of key 1
constexpr auto menu2 = dos("2. Hangerö");        // text: main screen, menu entry of key 2
constexpr auto menu3 = dos("3. Összemásolás");   // text: main screen, menu entry of key 3
constexpr auto menu4 = dos("4. Kivágás");        // text: main screen, menu entry of key 4
constexpr auto menu5 = dos("5. Megfordítás");    // text: main screen, menu entry of key 5
constexpr auto menu6 = dos("6. Tükrözés");       // text: main screen, menu entry of key 6
constexpr auto menu7 = dos("7. Fel-/Lefutás");   // text: main screen, menu entry of key 7
constexpr auto menu8 = dos("8. Visszhang");      // text: main screen, menu entry of key 8
constexpr auto menu9 = dos("9. Hang kiadása");   // text: main screen, menu entry of key 9
constexpr auto menu0 = dos("0. Kilépés");        // text: main screen, menu entry of key 0
constexpr auto tuningLabel = dos("Hangolás");    // text: main screen, label of the tuning slider
constexpr auto slotLabel1 = dos(" 1. minta : "); // text: slot heading, label of slot 1
constexpr auto slotLabel2 = dos(" 2. minta : "); // text: slot heading, label of slot 2
constexpr auto slotLabel3 = dos(" 3. minta : "); // text: slot heading, label of slot 3
constexpr int slotLabelPlaces[3][2] = {{8, 28}, {8, 114}, {325, 28}};

constexpr auto quitQuestion = dos("  Kiléphetek ?  (i/n)");  // text: status line, question before quitting
constexpr auto doItQuestion = dos("Végrehajthatom ? (i/n)"); // text: status line, question before Mix, Reverse, Mirror
// Written where the others are, it has to end inside the frame (column 588).
// text: status line, Save's question before it cuts a file
constexpr auto cutEndQuestion = dos("Levágjam a végét ? (i/n)");
static_assert(382 + 8 * cutEndQuestion.size() <= 588);
// The answer keys follow the language; either case answers.
constexpr auto yesKey = dos("i");                   // text: status line, the key that answers yes (a letter a-z)
constexpr auto noKey = dos("n");                    // text: status line, the key that answers no (a letter a-z)
constexpr auto workingText = dos("Dolgozom . . ."); // text: edit views, the box while a command works

} // namespace

// ---------------------------------------------------------------- main screen

void drawMainScreen() {
    setTextStyle(bitmapFont, horizontalDir, 1);
    setColor(1);
    rectangle(0, 0, 639, 199);
    outTextXY(20, 4, shown(titleText));
    line(0, 16, 639, 16);
    line(150, 0, 150, 16);

    // Panel outlines, outer then inner.
    rectangle(5, 25, 317, 107);
    rectangle(5, 111, 317, 193);
    rectangle(322, 25, 634, 107);
    rectangle(329, 111, 626, 122);
    rectangle(329, 122, 626, 183);
    for (const Panel& p : innerPanels) rectangle(p.left, p.top, p.right, p.bottom);

    // Selection box outlines; drawSlotMarkers fills the current one later.
    rectangle(289, 28, 313, 34);
    rectangle(289, 114, 313, 120);
    rectangle(606, 28, 630, 34);

    // The slider knob at the default tuning, split by its black middle column.
    setFillStyle(solidFill, 1);
    rectangle(455, 114, 476, 120);
    floodFill(456, 115, 1);
    setColor(0);
    line(466, 115, 466, 119);
    setColor(1);
    for (int x = 434; x <= 562; x += 16) {
        putPixel(x, 113, 1);
        putPixel(x, 121, 1);
    }

    // Heading rules and the tuning row's dividers.
    line(6, 36, 316, 36);
    line(6, 122, 316, 122);
    line(323, 36, 633, 36);
    line(415, 111, 415, 122);
    line(580, 111, 580, 122);

    const Label labels[] = {
        {340, 128, shown(menu1)},
        {340, 138, shown(menu2)},
        {340, 148, shown(menu3)},
        {340, 158, shown(menu4)},
        {340, 168, shown(menu5)},
        {490, 128, shown(menu6)},
        {490, 138, shown(menu7)},
        {490, 148, shown(menu8)},
        {490, 158, shown(menu9)},
        {490, 168, shown(menu0)},
        {340, 114, shown(tuningLabel)},
        {slotLabelPlaces[0][0], slotLabelPlaces[0][1], shown(slotLabel1)},
        {slotLabelPlaces[1][0], slotLabelPlaces[1][1], shown(slotLabel2)},
        {slotLabelPlaces[2][0], slotLabelPlaces[2][1], shown(slotLabel3)},
    };
    for (const Label& l : labels) outTextXY(l.x, l.y, l.text);

    // The background: one connected region between the panels, seeded in the
    // gap right of the status line.
    setFillStyle(interleaveFill, 1);
    floodFill(628, 185, 1);

    // Shadows, step by step over all four panels: a dark gap cut into the
    // pattern right of and below each panel, a light edge on its left and top.
    setColor(0);
    for (const Panel& p : innerPanels)
        for (int k = 1; k <= 3; ++k) line(p.right + k, p.top - k / 2, p.right + k, p.bottom + k / 2);
    for (const Panel& p : innerPanels)
        for (int k = 1; k <= 2; ++k) line(p.right + k, p.bottom + k, p.left - k, p.bottom + k);
    setColor(1);
    for (const Panel& p : innerPanels)
        for (int k = 1; k <= 3; ++k) line(p.left - k, p.top - k / 2, p.left - k, p.bottom + k / 2);
    for (const Panel& p : innerPanels) line(p.right + 1, p.top - 1, p.left - 1, p.top - 1);
}

// A heading strip cleared from x+85 cuts into the label's colon; written again,
// the label is whole, as on a slot that never held a sound.
void writeSlotLabel(uint8_t slot) {
    const char* const texts[3] = {shown(slotLabel1), shown(slotLabel2), shown(slotLabel3)};
    if (slot < 1 || slot > 3) return;
    setColor(1);
    outTextXY(slotLabelPlaces[slot - 1][0], slotLabelPlaces[slot - 1][1], texts[slot - 1]);
}

// ---------------------------------------------------------- selection boxes

void drawSlotMarkers(uint8_t slot) {
    constexpr int16_t anchors[3][2] = {{307, 27}, {307, 113}, {624, 27}};
    for (const auto& a : anchors) drawMarkerBox(a[0], a[1], 0);
    // A slot number outside 1..3 leaves every box empty rather than reading
    // past the table.
    if (slot >= 1 && slot <= 3) drawMarkerBox(anchors[slot - 1][0], anchors[slot - 1][1], 1);
    setColor(1);
}

void drawMarkerBox(int16_t x, int16_t y, int16_t colour) {
    setColor(colour);
    if (colour == 1) {
        rectangle(x - 18, y + 1, x + 6, y + 7);
        setFillStyle(solidFill, 1);
        floodFill(x, y + 2, 1);
    } else {
        // Emptying column by column keeps the outline.
        for (int c = x - 17; c <= x + 5; ++c) line(c, y + 2, c, y + 6);
    }
}

// ------------------------------------------------------------- status line

void showStatusBar(const char* text) {
    setColor(1);
    for (int k = 0; k <= 11; ++k) line(366, 185 + k, 590, 185 + k);
    setColor(0);
    rectangle(368, 186, 588, 196);
    outTextXY(382, 188, text);
    setColor(1);
}

int16_t askYesNo(Question question) {
    showStatusBar(question == Question::quit       ? shown(quitQuestion)
                  : question == Question::carryOut ? shown(doItQuestion)
                                                   : shown(cutEndQuestion));
    const int yes = shown(yesKey)[0], no = shown(noKey)[0];
    // Raw reads: an extended key's scan code counts as a letter too.
    for (;;) {
        int key = readRawKey();
        if (key == yes || key == yes - 'a' + 'A') return 1;
        if (key == no || key == no - 'a' + 'A') return 0;
    }
}

void clearRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    setColor(0);
    for (int y = y1; y <= y2; ++y) line(x1, y, x2, y);
    setColor(1);
}

void showWorkingBox() {
    setColor(1);
    rectangle(257, 87, 388, 111);
    clearRect(258, 88, 387, 110);
    rectangle(259, 89, 386, 109);
    setFillStyle(solidFill, 1);
    floodFill(263, 95, 1);
    setColor(0);
    outTextXY(263, 95, shown(workingText));
    setColor(1);
}
