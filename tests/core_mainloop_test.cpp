// SPDX-License-Identifier: GPL-2.0-or-later
// The main loop as a user meets it, through the headless runner: the tuning
// slider, Tab and the selection boxes, Enter and the title-bar word, the exit
// prompt and the exit path, the headings of the current slot.
#include <gtest/gtest.h>
#include "program/dos/dostext.h"
#include "program/screen/waveform.h"
#include "tests/core_test_support.h"

namespace {

// Draws the number alone at its place on a fresh picture, which gives the expected content of the
// whole cell, blanks included.
Screen numberCell(const std::string& number) { return renderTexts({{numberLeft, numberTop, number}}); }

// Compares the full cell and not just the digits, so a pixel left over from an earlier, longer
// number counts as a mismatch.
int numberMismatches(const Screen& s, const std::string& number) {
    return mismatches(s, numberCell(number), numberLeft, numberTop, numberRight, numberBottom);
}

// ---- The tuning slider --------------------------------------------------------

struct SliderCase {
    const char* what;
    std::string keys;
    std::string number;
    // Expected knob column, tuning / 2 + 423: the starting 64 gives 32 + 423 = 455, the upper
    // bound 256 gives 551.
    int knobX;
};

// Each press changes the tuning by 2 and the knob by one pixel. From 64 it takes 32 presses down
// to 0 and (256 - 64) / 2 = 96 up to 256; the cases with one press more check that the value stays
// at the bound.
const SliderCase sliderCases[] = {
    {"the start", "", "64", 455},
    {"one step left", "Left", "62", 454},
    {"one step right", "Right", "66", 456},
    {"32 Left reach 0", repeatKey("Left", 32), "0", 423},
    {"a further Left changes nothing", repeatKey("Left", 33), "0", 423},
    {"96 Right reach 256", repeatKey("Right", 96), "256", 551},
    {"a further Right changes nothing", repeatKey("Right", 97), "256", 551},
    {"K moves like Left", "K K", "60", 453},
    {"M moves like Right", "M M M", "70", 458},
};

TEST(MainLoopSlider, MovesTheKnobAndRewritesTheNumberWithinItsBounds) {
    for (const SliderCase& c : sliderCases) {
        // The directory name is reused for each case, so the start at 64 relies on no zummarix.cfg
        // being left there from the case before.
        HeadlessRun run = runHeadless(scratchDir("slider"), afterTitle(c.keys + " snap:s"));
        // Status 3 is expected when the keys run out without the exit prompt being answered; runs
        // that finish with "0 i" are expected to return 0.
        ASSERT_EQ(run.status, 3) << c.what << ": " << run.err;
        Screen s = run.snap("s");
        EXPECT_EQ(numberMismatches(s, c.number), 0) << c.what;
        EXPECT_EQ(knobMismatches(s, c.knobX), 0) << c.what;
    }
}

TEST(MainLoopSlider, APressAtABoundLeavesTheScreenAsItWas) {
    // The next word is appended straight to repeatKey's text, so that text has to end in a
    // separator. Two presses beyond the bound are checked over the full 640x200 picture, not only
    // the slider.
    HeadlessRun low = runHeadless(scratchDir("bound-low"),
                                  afterTitle(repeatKey("Left", 32) + "snap:a Left snap:b Left snap:c"));
    EXPECT_EQ(mismatches(low.snap("a"), low.snap("b"), 0, 0, 639, 199), 0);
    EXPECT_EQ(mismatches(low.snap("a"), low.snap("c"), 0, 0, 639, 199), 0);
    HeadlessRun high = runHeadless(scratchDir("bound-high"),
                                   afterTitle(repeatKey("Right", 96) + "snap:a Right snap:b"));
    EXPECT_EQ(mismatches(high.snap("a"), high.snap("b"), 0, 0, 639, 199), 0);
}

TEST(MainLoopSlider, GoingFrom100To98LeavesNoStrayDigit) {
    // 18 steps up give 64 + 36 = 100 and one back gives 98. The second run climbs 17 steps to 98
    // and never shows three digits, so any remnant of the 100 makes the two pictures differ.
    HeadlessRun down = runHeadless(scratchDir("down"),
                                   afterTitle(repeatKey("Right", 18) + "snap:at100 Left snap:at98"));
    HeadlessRun fresh = runHeadless(scratchDir("fresh"), afterTitle(repeatKey("Right", 17) + "snap:at98"));
    EXPECT_EQ(numberMismatches(down.snap("at100"), "100"), 0);
    EXPECT_EQ(numberMismatches(down.snap("at98"), "98"), 0);
    EXPECT_EQ(mismatches(down.snap("at98"), fresh.snap("at98"), 0, 0, 639, 199), 0);
}

TEST(MainLoopSlider, AnArrowThatEndedTheTitleMovesTheSliderOnce) {
    // The title reads one byte of the two an arrow gives; the scan code is left for the main loop.
    HeadlessRun run = runHeadless(scratchDir("title-arrow"), "Right snap:s\n");
    // One step from 64. A value of 64 would mean the leftover scan code was lost, 68 that it was
    // acted on twice.
    EXPECT_EQ(numberMismatches(run.snap("s"), "66"), 0);
    EXPECT_EQ(knobMismatches(run.snap("s"), 456), 0);
}

struct SettingsKnobCase {
    std::string settings;
    // Text expected in the number cell. The slider's bounds do not apply to a loaded value, so -10
    // and 999 are shown as they are, while 5000 is expected to appear as 999.
    std::string number;
    int knobX; // 0: the knob lies off the slider row
};

// The knob is placed from the settings file's tuning, tuning / 2 + 423.
const SettingsKnobCase settingsKnobCases[] = {
    {"100,378,", "100", 473}, {"1,378,", "1", 423},   {"0,378,", "0", 423},    {"-10,378,", "-10", 418},
    {"255,378,", "255", 550}, {"999,378,", "999", 0}, {"5000,378,", "999", 0},
};

// The halving is an integer division towards zero: 1 gives 0 + 423 = 423, 255 gives 127 + 423 =
// 550, -10 gives -5 + 423 = 418.
TEST(MainLoopSlider, StartsWhereTheSettingsFilePutsIt) {
    for (const SettingsKnobCase& c : settingsKnobCases) {
        auto dir = scratchDir("knob-settings");
        // Has to be written before the run, as the tuning is taken from it at the start.
        writeFileBytes(dir / "zummarix.cfg", c.settings);
        HeadlessRun run = runHeadless(dir, afterTitle("snap:s"));
        Screen s = run.snap("s");
        EXPECT_EQ(numberMismatches(s, c.number), 0) << c.settings;
        // For 999 the formula gives 499 + 423 = 922, beyond the last column 639, so the slider row
        // must hold no knob pixels at all.
        if (c.knobX) EXPECT_EQ(knobMismatches(s, c.knobX), 0) << c.settings;
        else EXPECT_EQ(setPixels(s, 416, 114, 579, 120), 0) << c.settings;
    }
}

// ---- Tab and the selection boxes ------------------------------------------------

struct Box {
    // All four bounds are inclusive. The outline lies one pixel further out on each side, so its
    // top row is two pixels longer than the inside, 25 for a 23-pixel box.
    int left, top, right, bottom; // inside of the outline
};
// Indexed by slot - 1: slot 2 lies below slot 1, slot 3 to its right.
constexpr Box boxInsides[3] = {{290, 29, 312, 33}, {290, 115, 312, 119}, {607, 29, 629, 33}};

// The bounds are inclusive, hence the + 1: the first box has 23 * 5 = 115 pixels.
int boxArea(const Box& b) { return (b.right - b.left + 1) * (b.bottom - b.top + 1); }

TEST(MainLoopTab, CyclesTheSlotsWithExactlyOneBoxFilled) {
    HeadlessRun run = runHeadless(scratchDir("tab"), afterTitle("snap:t0 Tab snap:t1 Tab snap:t2 Tab snap:t3"));
    // Indexed by the number of Tabs pressed; slot 1 is current at the start and the third Tab
    // wraps round to it.
    const int expectedSlot[] = {1, 2, 3, 1};
    for (int step = 0; step < 4; ++step) {
        Screen s = run.snap("t" + std::to_string(step));
        ASSERT_TRUE(s.valid()) << step;
        for (int slot = 1; slot <= 3; ++slot) {
            const Box& b = boxInsides[slot - 1];
            int lit = setPixels(s, b.left, b.top, b.right, b.bottom);
            // A current slot's box must be lit in full and the others fully dark, so a partly
            // filled box fails either way.
            EXPECT_EQ(lit, slot == expectedSlot[step] ? boxArea(b) : 0) << "after " << step << " Tab, slot " << slot;
            // The outline stays, filled or not.
            EXPECT_EQ(setPixels(s, b.left - 1, b.top - 1, b.right + 1, b.top - 1), b.right - b.left + 3);
        }
    }
    // Back at slot 1 nothing else has moved.
    EXPECT_EQ(mismatches(run.snap("t0"), run.snap("t3"), 0, 0, 639, 199), 0);
}

TEST(MainLoopTab, TheNewSlotsHeadingWaitsForTheNextOtherKey) {
    HeadlessRun run = runHeadless(scratchDir("tab-heading"),
                                  afterTitle("Tab snap:tab Right snap:slid Space snap:pass"));
    // Neither Tab nor the slider writes slot 2's heading.
    EXPECT_EQ(setPixels(run.snap("tab"), 104, 114, 277, 121), 0);
    // The slider key is handled without a heading being written. Only the Space after it brings
    // one, and for an empty slot that is twelve blanks and the length 0.
    EXPECT_EQ(setPixels(run.snap("slid"), 104, 114, 277, 121), 0);
    EXPECT_EQ(headingMismatches(run.snap("pass"), 2, "            ", "0", 200), 0);
}

// ---- Enter ---------------------------------------------------------------------

TEST(MainLoopEnter, SwitchesTheTitleBarWordOnAnEmptySlot) {
    HeadlessRun run = runHeadless(scratchDir("enter"), afterTitle("snap:on Enter snap:off Enter snap:on2"));
    Screen on = run.snap("on"), off = run.snap("off");
    // Each word is rendered alone and compared over its full 16-pixel width, so remains of the
    // other word would show as mismatches.
    Screen be = renderTexts({{524, 4, "be"}}), ki = renderTexts({{524, 4, "ki"}});
    EXPECT_EQ(mismatches(on, be, 524, 4, 539, 12), 0);
    EXPECT_EQ(mismatches(off, ki, 524, 4, 539, 12), 0);
    // Only the word changed, and twice brings back the same screen.
    int outside = mismatches(on, off, 0, 0, 639, 199) - mismatches(on, off, 524, 4, 539, 12);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(mismatches(on, off, 524, 4, 539, 12), 0);
    EXPECT_EQ(mismatches(on, run.snap("on2"), 0, 0, 639, 199), 0);
}

// A panel as drawWaveform draws it alone, for the sound of a file loaded into it.
Screen panelAlone(const std::string& file, const char* name, int thin) {
    std::vector<uint8_t> sound(file.begin(), file.end());
    sound.push_back(255); // the read past the file's end
    // The picture has to be captured between initGraph and closeGraph; the Screen is then returned
    // by value, after the graphics have been closed.
    initGraph(adapterCga, cgaHighMode);
    clearDevice();
    // Passes the file's own size, not the buffer's, so the extra byte is readable but not counted
    // as sound. The coordinates are those of slot 1's panel, the same rectangle the test compares.
    drawWaveform(sound.data(), int32_t(file.size()), 7, 37, 315, 105, 1, name, 1, uint8_t(thin));
    Screen s = captureScreen();
    closeGraph();
    return s;
}

TEST(MainLoopEnter, EachPressRedrawsTheCurrentSlotInTheOtherMode) {
    // Long enough for fast drawing to leave bytes out.
    std::string file(30000, '\0');
    // Neighbouring bytes differ, stepping by 7 and wrapping at 251 (index 35 gives 245, index 36
    // gives 1), so bytes left out by fast drawing alter the picture.
    for (size_t i = 0; i < file.size(); ++i) file[i] = char(i * 7 % 251);
    auto dir = scratchDir("enter-loaded");
    writeFileBytes(dir / "a.raw", file);
    HeadlessRun run = runHeadless(dir, afterTitle("snap:fast Enter snap:whole Enter snap:fastAgain"), {"a.raw"});
    Screen fast = panelAlone(file, "a.raw", 1), whole = panelAlone(file, "a.raw", 0);
    // If both modes drew the same picture, the comparisons below would pass even when Enter did
    // nothing.
    ASSERT_GT(mismatches(fast, whole, 7, 37, 315, 105), 0) << "the two modes must differ for this sound";
    EXPECT_EQ(mismatches(run.snap("fast"), fast, 7, 37, 315, 105), 0);
    EXPECT_EQ(mismatches(run.snap("whole"), whole, 7, 37, 315, 105), 0);
    EXPECT_EQ(mismatches(run.snap("fastAgain"), fast, 7, 37, 315, 105), 0);
    EXPECT_EQ(mismatches(run.snap("fast"), run.snap("fastAgain"), 0, 0, 639, 199), 0);
}

// ---- Keys that share a code ----------------------------------------------------

struct AliasCase {
    const char* alias;
    const char* key;
};

// An extended key's scan code is taken for the character of the same code.
const AliasCase aliasCases[] = {
    {"K K", "Left Left"}, {"M", "Right"}, {"Alt+B", "0"}, {"Alt+N", "1"}, {"Alt+N 3", "1 3"},
};

// The pairs follow from the PC scan codes: Left is 75, the code of K; Right is 77, M; Alt+B is 48,
// the digit 0; Alt+N is 49, the digit 1.
TEST(MainLoopKeys, AScanCodeActsAsTheCharacterOfItsCode) {
    Screen idle = runHeadless(scratchDir("alias-idle"), afterTitle("snap:s")).snap("s");
    for (const AliasCase& c : aliasCases) {
        Screen alias = runHeadless(scratchDir("alias"), afterTitle(std::string(c.alias) + " snap:s")).snap("s");
        Screen key = runHeadless(scratchDir("alias-key"), afterTitle(std::string(c.key) + " snap:s")).snap("s");
        // The plain key must change the idle screen; otherwise two keys without any effect would
        // pass as equal.
        EXPECT_GT(mismatches(idle, key, 0, 0, 639, 199), 0) << c.key << " must show something";
        EXPECT_EQ(mismatches(alias, key, 0, 0, 639, 199), 0) << c.alias << " against " << c.key;
    }
}

// ---- The exit prompt and the exit path ---------------------------------------------

TEST(MainLoopExit, AnsweringNoChangesNothing) {
    // After the refusal, a second prompt answered with i ends the run normally, so the settings
    // file can be checked too: two steps from 64 give 68.
    HeadlessRun no = runHeadless(scratchDir("exit-no"), afterTitle("Right Right 0 snap:prompt n snap:after 0 i"));
    // Space stands in for the prompt and its answer, giving the loop an ordinary key after the
    // slider moves so that the headings of both runs are in the same state.
    HeadlessRun other = runHeadless(scratchDir("exit-other"), afterTitle("Right Right Space snap:after"));
    EXPECT_EQ(no.status, 0) << no.err;
    // Shows that the prompt was really on the screen and has been taken away, which the comparison
    // with the other run alone would not prove.
    EXPECT_GT(mismatches(no.snap("prompt"), no.snap("after"), 366, 185, 590, 196), 0);
    EXPECT_EQ(mismatches(no.snap("after"), other.snap("after"), 0, 0, 639, 199), 0);
    EXPECT_EQ(no.file("zummarix.cfg"), "68,378,");
}

TEST(MainLoopExit, KeysOtherThanTheAnswersAreIgnoredAtThePrompt) {
    // The 0 opens the prompt, and everything after it must be swallowed there. The script ends
    // with the prompt still open, hence status 3 and no farewell text.
    HeadlessRun run = runHeadless(scratchDir("exit-ignored"), afterTitle("0 Tab Right 1 Enter x snap:still"));
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "");
    // The settings are expected on disk even without an exit answer, and 64 confirms that Right
    // was not counted.
    EXPECT_EQ(run.file("zummarix.cfg"), "64,378,");
    Screen s = run.snap("still");
    // Columns 366 to 590 inclusive are 225 pixels, so the bar's top row must be lit without a gap.
    EXPECT_EQ(setPixels(s, 366, 185, 590, 185), 225) << "the prompt's bar is still up";
    EXPECT_EQ(numberMismatches(s, "64"), 0) << "Right did not reach the slider";
}

// Both cases of the letter are accepted, Alt+B opens the prompt as 0 does, and a refusal does not
// prevent a later yes.
const char* const exitKeys[] = {"0 i", "0 I", "Alt+B i", "0 n 0 i"};

TEST(MainLoopExit, YesEndsTheRunWithTheFarewellAndTheSettings) {
    for (const char* keys : exitKeys) {
        // Left first moves the tuning to 62, so the saved file must hold the value reached in this
        // run and not the starting 64.
        HeadlessRun run = runHeadless(scratchDir("exit-yes"), afterTitle(std::string("Left ") + keys));
        EXPECT_EQ(run.status, 0) << keys << ": " << run.err;
        EXPECT_NE(run.out.find("Köszönjük a program használatát."), std::string::npos) << keys;
        EXPECT_NE(run.out.find("Viszlát . . ."), std::string::npos) << keys;
        EXPECT_EQ(run.file("zummarix.cfg"), "62,378,") << keys;
    }
}

// ---- Headings of the current slot -------------------------------------------------

std::string soundBytes(size_t n) {
    std::string bytes(n, '\0');
    // Values run from 40 to 189 and repeat every 150 bytes.
    for (size_t i = 0; i < n; ++i) bytes[i] = char(40 + i % 150);
    return bytes;
}

TEST(MainLoopHeading, NameAtPlus100AndLengthAtPlus200OrWhereTheWaveformPutIt) {
    // Names and sizes differ in length as well as content, so a heading written for the wrong slot
    // cannot match.
    const char* names[] = {"a.raw", "bb.raw", "ccc.raw"};
    const size_t sizes[] = {300, 4000, 12345};
    for (int slot = 1; slot <= 3; ++slot) {
        auto dir = scratchDir("heading");
        for (int k = 0; k < 3; ++k) writeFileBytes(dir / names[k], soundBytes(sizes[k]));
        // Empty for slot 1, which is current from the start; slots 2 and 3 need one and two Tabs.
        std::string tabs = repeatKey("Tab", slot - 1);
        HeadlessRun run = runHeadless(dir, afterTitle("snap:first " + tabs + "Space snap:own Space snap:again"),
                                      {names[0], names[1], names[2]});
        std::string length = std::to_string(sizes[slot - 1]);
        // Every slot was drawn at the first pass, with its length at x+210.
        EXPECT_EQ(headingMismatches(run.snap("first"), slot, names[slot - 1], length, 210), 0) << slot;
        // A pass with this slot current and nothing to redraw writes it at x+200.
        EXPECT_EQ(headingMismatches(run.snap("own"), slot, names[slot - 1], length, 200), 0) << slot;
        // A further pass writes the same heading in the same place, so repeated passes must leave
        // the picture unchanged.
        EXPECT_EQ(mismatches(run.snap("own"), run.snap("again"), 0, 0, 639, 199), 0) << slot;
    }
}

TEST(MainLoopHeading, EnterRedrawsTheCurrentSlotWithItsLengthAtPlus210) {
    auto dir = scratchDir("heading-enter");
    writeFileBytes(dir / "a.raw", soundBytes(500));
    HeadlessRun run = runHeadless(dir, afterTitle("Space snap:plain Enter snap:redrawn"), {"a.raw"});
    // The Space has moved the length to x+200 first, so finding it at x+210 afterwards can only
    // come from the redraw.
    EXPECT_EQ(headingMismatches(run.snap("plain"), 1, "a.raw", "500", 200), 0);
    EXPECT_EQ(headingMismatches(run.snap("redrawn"), 1, "a.raw", "500", 210), 0);
}

// A name longer than its heading's twelve cells ran on under the length and
// over the next panel. Cut, it stays in the cells a short name takes: the
// screens are those of the same sounds under short names, but for the names'
// cells, in the panels, after a pass and in an edit view alike
// (docs/FAITHFUL.md, "A long name is cut to its heading's place").
TEST(MainLoopHeading, ALongNameIsCutToItsPlaceAndNothingRunsOver) {
    struct Named {
        std::string file, shortName, shown;
    } named[] = {
        {"helloworldlong47221", "h.raw", dos("helloworldl»").c_str()},
        {"b.raw", "b.raw", "b.raw"},
        {"sub/deeper/a-long-name.raw", "a.raw", dos("«ng-name.raw").c_str()},
    };
    const size_t sizes[] = {47221, 300, 12345};
    auto runWith = [&](bool longNames) {
        auto dir = scratchDir(longNames ? "heading-long" : "heading-short");
        std::filesystem::create_directories(dir / "sub" / "deeper");
        std::vector<std::string> files;
        for (int k = 0; k < 3; ++k) {
            files.push_back(longNames ? named[k].file : named[k].shortName);
            writeFileBytes(dir / files.back(), soundBytes(sizes[k]));
        }
        return runHeadless(dir, afterTitle("snap:first Space snap:own 7 snap:fade Esc Tab Tab Space snap:own3"), files);
    };
    HeadlessRun longRun = runWith(true), shortRun = runWith(false);
    for (const char* snap : {"first", "own", "fade", "own3"}) {
        SCOPED_TRACE(snap);
        Screen a = longRun.snap(snap), b = shortRun.snap(snap);
        ASSERT_TRUE(a.valid() && b.valid());
        // The name's cells: x+100 to x+195 of each heading, the edit view's
        // from 107 on row 28.
        auto inNameCells = [&](int x, int y) {
            for (const HeadingPlace& p : headingPlaces)
                if (x >= p.x + 100 && x < p.x + 196 && y >= p.y - 9 && y <= p.y - 2) return true;
            return x >= 107 && x < 203 && y >= 28 && y <= 35;
        };
        int outside = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) outside += !inNameCells(x, y) && a.at(x, y) != b.at(x, y);
        EXPECT_EQ(outside, 0) << "pixels outside the names' cells";
    }
    const std::string lengths[] = {"47221", "300", "12345"};
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_EQ(headingMismatches(longRun.snap("first"), slot, named[slot - 1].shown, lengths[slot - 1], 210), 0)
            << slot;
    }
    EXPECT_EQ(headingMismatches(longRun.snap("own"), 1, named[0].shown, lengths[0], 200), 0);
    EXPECT_EQ(headingMismatches(longRun.snap("own3"), 3, named[2].shown, lengths[2], 200), 0);
    Screen fade = longRun.snap("fade");
    Screen expected = renderTexts({{107, 28, named[0].shown}});
    EXPECT_EQ(mismatches(fade, expected, 107, 28, 202, 35), 0) << "the edit view's heading";
}

// ---- Graphics modes ------------------------------------------------------------------

struct AdapterCase {
    int adapter;
    int width, height;
};

// Colour adapters open CGA's 640x200, Hercules its 720x348 with the picture in
// the upper-left part; classes without a mapping are passed on and still work.
const AdapterCase adapterCases[] = {
    {1, 640, 200}, {3, 640, 200}, {5, 640, 200},  {9, 640, 200},
    {7, 720, 348}, {8, 640, 200}, {10, 640, 200}, {0, 640, 200},
};

TEST(MainLoopAdapter, EveryAdapterShowsTheSamePicture) {
    // Run without --adapter, so the runner's default serves as the reference; the Right makes sure
    // a slider change is part of the picture.
    HeadlessRun reference = runHeadless(scratchDir("adapter-ref"), afterTitle("Right snap:s"));
    Screen ref = reference.snap("s");
    ASSERT_TRUE(ref.valid());
    for (const AdapterCase& c : adapterCases) {
        HeadlessRun run = runHeadless(scratchDir("adapter"), afterTitle("Right snap:s 0 i"),
                                      {"--adapter", std::to_string(c.adapter)});
        EXPECT_EQ(run.status, 0) << c.adapter << ": " << run.err;
        Screen s = run.snap("s");
        EXPECT_EQ(s.width, c.width) << c.adapter;
        EXPECT_EQ(s.height, c.height) << c.adapter;
        EXPECT_EQ(mismatches(s, ref, 0, 0, 639, 199), 0) << c.adapter;
        // Counts the strip right of column 639 over the full height and the area below row 199
        // without overlap. On a 640x200 screen both rectangles are empty (640 to 639, 200 to 199)
        // and must count as 0.
        EXPECT_EQ(setPixels(s, 640, 0, s.width - 1, s.height - 1) + setPixels(s, 0, 200, 639, s.height - 1), 0)
            << c.adapter;
    }
}

} // namespace
