// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the core tests: expected pictures drawn in-process with the same
// graphics library and font the program uses, region comparisons, key scripts.
#pragma once
#include <unistd.h>
#include "tests/runner_test_support.h"
#include "program/dos/graphics.h"
#include <string>
#include <utility>
#include <vector>

struct PlacedText {
    int x, y;
    std::string text; // DOS code page bytes
};

// A 640x200 screen holding only the given texts in the 8x8 font, colour 1.
inline Screen renderTexts(const std::vector<PlacedText>& texts) {
    initGraph(adapterCga, cgaHighMode);
    clearDevice();
    setColor(1);
    setTextStyle(bitmapFont, horizontalDir, 1);
    for (const PlacedText& t : texts) outTextXY(t.x, t.y, t.text.c_str());
    Screen s = captureScreen();
    closeGraph();
    return s;
}

// Pixels that differ between two screens inside (x1,y1)-(x2,y2); -1 when a
// screen is missing.
inline int mismatches(const Screen& a, const Screen& b, int x1, int y1, int x2, int y2) {
    if (!a.valid() || !b.valid()) return -1;
    int count = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) count += a.at(x, y) != b.at(x, y);
    return count;
}

inline int setPixels(const Screen& s, int x1, int y1, int x2, int y2) {
    int count = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) count += s.at(x, y) == 1;
    return count;
}

inline std::string repeatKey(const std::string& token, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += token + " ";
    return out;
}

// Every key script starts with the key that ends the title screen.
inline std::string afterTitle(const std::string& keys) { return "Space " + keys + "\n"; }

// The number cell right of the slider.
constexpr int numberLeft = 591, numberTop = 114, numberRight = 615, numberBottom = 121;

// The slider's row of the knob, between the two dividers (415 and 580): only
// the knob is there, a 22x7 block with a dark middle column on rows 115-119.
inline int knobMismatches(const Screen& s, int knobX) {
    if (!s.valid()) return -1;
    int count = 0;
    for (int y = 114; y <= 120; ++y)
        for (int x = 416; x <= 579; ++x) {
            bool inKnob = x >= knobX && x <= knobX + 21;
            bool gap = x == knobX + 11 && y >= 115 && y <= 119;
            count += s.at(x, y) != ((inKnob && !gap) ? 1 : 0);
        }
    return count;
}

// A slot's heading strip from past the label's colon to its right end.
struct HeadingPlace {
    int x, y; // the slot's panel anchor
};
constexpr HeadingPlace headingPlaces[3] = {{7, 37}, {7, 123}, {324, 37}};

inline int headingMismatches(const Screen& s, int slot, const std::string& name, const std::string& length,
                             int lengthOffset) {
    const HeadingPlace& p = headingPlaces[slot - 1];
    Screen expected = renderTexts({{p.x + 100, p.y - 9, name}, {p.x + lengthOffset, p.y - 9, length}});
    return mismatches(s, expected, p.x + 96, p.y - 9, p.x + 270, p.y - 2);
}
