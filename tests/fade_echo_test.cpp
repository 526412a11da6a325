// SPDX-License-Identifier: GPL-2.0-or-later
// Fade in and out ("7") and Echo ("8"): the byte work against the worked
// values of their ramps and echoes, then the commands as a user meets them
// through the keys of the headless runner, down to the saved files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/edit/editview.h"
#include "program/edit/operations.h"
#include "program/model/state.h"
#include "tests/core_test_support.h"
#include "tests/slot_test_support.h"

namespace {

// Indexes in first..last (inclusive) whose bytes differ from `before`.
int changedOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int32_t first, int32_t last) {
    int count = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if ((int32_t(i) < first || int32_t(i) > last) && before[i] != after[i]) ++count;
    return count;
}

// ---- Fade: the ramp -------------------------------------------------------------

enum class Direction { out, in };

void fade(SampleSlot& slot, Direction direction, int16_t cursorX) {
    if (direction == Direction::out) applyFadeOut(slot, cursorX);
    else applyFadeIn(slot, cursorX);
}

const uint8_t tableBytes[6] = {0, 64, 127, 128, 200, 255};

struct FadeRow {
    Direction direction;
    int32_t index;
    uint8_t results[6]; // for the bytes 0, 64, 127, 128, 200, 255
};

// A sound of length 6,250 with the cursor at 320 (s = 3,200).
const FadeRow fadeTable[] = {
    {Direction::out, 3200, {255, 63, 127, 128, 200, 0}},    // u 37, 156/154
    {Direction::out, 3300, {1, 64, 127, 127, 199, 253}},    // u 39, 152/154
    {Direction::out, 4200, {37, 82, 127, 127, 178, 216}},   // u 61, 108/154
    {Direction::out, 5200, {80, 104, 127, 127, 153, 173}},  // u 87, 56/154
    {Direction::out, 6249, {123, 125, 127, 127, 128, 130}}, // u 113, 4/154
    {Direction::out, 6250, {125, 126, 127, 127, 127, 128}}, // u 114, 2/154
    {Direction::in, 3200, {255, 63, 127, 128, 200, 0}},     // u 37, 156/154
    {Direction::in, 2200, {37, 82, 127, 127, 178, 216}},    // u 61, 108/154
    {Direction::in, 1200, {77, 102, 127, 127, 155, 176}},   // u 85, 60/154
    {Direction::in, 200, {117, 122, 127, 127, 132, 136}},   // u 109, 12/154
    {Direction::in, 0, {125, 126, 127, 127, 127, 128}},     // u 114, 2/154
};

TEST(FadeRamp, GivesTheTabledBytesAndLeavesTheOtherSideOfTheCursor) {
    for (Direction direction : {Direction::out, Direction::in}) {
        const char* name = direction == Direction::out ? "fade out" : "fade in";
        for (int k = 0; k < 6; ++k) {
            OwnSlot s(6250, tableBytes[k]);
            const std::vector<uint8_t> before = s.bytes;
            fade(s.slot, direction, 320);
            for (const FadeRow& row : fadeTable) {
                if (row.direction != direction) continue;
                EXPECT_EQ(int(s.bytes[size_t(row.index)]), int(row.results[k]))
                    << name << " of byte " << int(tableBytes[k]) << " at " << row.index;
            }
            // The byte at the cursor's index, 3,200, is changed by both.
            if (direction == Direction::out) EXPECT_EQ(changedOutside(before, s.bytes, 3200, 6250), 0) << name;
            else EXPECT_EQ(changedOutside(before, s.bytes, 0, 3200), 0) << name;
            EXPECT_EQ(s.slot.length, 6250) << name;
        }
    }
}

struct FadeEdge {
    const char* what;
    int32_t length;
    uint8_t fill;
    std::vector<std::pair<int32_t, uint8_t>> set; // bytes put before the fade
    Direction direction;
    int16_t cursorX;
    int32_t firstChanged, lastChanged; // nothing outside changes (first > last: nothing)
    std::vector<std::pair<int32_t, uint8_t>> expect;
};

const FadeEdge fadeEdges[] = {
    {"cursor 320 on 65,534 starts at 33,553, x 319, gain 158/154",
     65534,
     255,
     {},
     Direction::out,
     320,
     33553,
     65534,
     {{33553, 2}, {65534, 128}}},
    {"the same for the byte 0", 65534, 0, {}, Direction::out, 320, 33553, 65534, {{33553, 253}}},
    {"cursor 624 on 1,000 starts at 998 with t -1, u -40, gain 310/154",
     1000,
     200,
     {},
     Direction::out,
     624,
     998,
     1000,
     {{998, 17}, {999, 200}, {1000, 127}}},
    {"length 1 with the cursor at 624: u wraps to 17,525, gain 30,716/154",
     1,
     200,
     {{1, 255}},
     Direction::out,
     624,
     0,
     1,
     {{0, 95}, {1, 128}}},
    {"End on length 90 reaches past the sound: nothing changes", 90, 255, {}, Direction::out, 632, 1, 0, {}},
    {"End on length 6,250: nothing changes", 6250, 255, {}, Direction::out, 632, 1, 0, {}},
    // The divisor 625 - 632 is negative: t = -7 / -7 = 1 (310/154 would give 17).
    {"End on length 89 changes only the last byte, with 2/154", 89, 200, {}, Direction::out, 632, 89, 89, {{89, 127}}},
    {"End with Ctrl+Enter fades in the whole sound, 2/154 up to 156/154",
     6250,
     255,
     {},
     Direction::in,
     632,
     0,
     6250,
     {{0, 128}, {6250, 0}}},
    {"Home on 65,534 starts the ramp at 838",
     65534,
     255,
     {},
     Direction::out,
     8,
     838,
     65534,
     {{837, 255}, {838, 2}, {65534, 128}}},
    // t = 7 / 539 and 36 / 44 as single-precision numbers: u 37 and 99, where
    // the quotients held more precisely would give 38 and 100.
    {"cursor 86 on 6,250: the rounded t gives 156/154 at x 93, not 154/154",
     6250,
     0,
     {},
     Direction::out,
     86,
     860,
     6250,
     {{930, 255}, {940, 255}}},
    {"cursor 44 on 6,250: the rounded t gives 32/154 at x 8, not 30/154",
     6250,
     0,
     {},
     Direction::in,
     44,
     0,
     440,
     {{81, 100}, {89, 100}}},
    // docs/FAITHFUL.md, "Fade of a sound of length 0 leaves its byte as it is".
    {"length 0 faded out keeps its byte", 0, 200, {}, Direction::out, 320, 1, 0, {{0, 200}}},
    {"length 0 faded in keeps its byte", 0, 200, {}, Direction::in, 632, 1, 0, {{0, 200}}},
};

TEST(FadeRamp, EdgesOfTheRangeAndTheSixteenBitWraps) {
    for (const FadeEdge& c : fadeEdges) {
        OwnSlot s(c.length, c.fill);
        for (auto [index, value] : c.set) s.bytes[size_t(index)] = value;
        const std::vector<uint8_t> before = s.bytes;
        fade(s.slot, c.direction, c.cursorX);
        for (auto [index, value] : c.expect)
            EXPECT_EQ(int(s.bytes[size_t(index)]), int(value)) << c.what << ", " << index;
        EXPECT_EQ(changedOutside(before, s.bytes, c.firstChanged, c.lastChanged), 0) << c.what;
        if (c.firstChanged <= c.lastChanged) {
            EXPECT_NE(before[size_t(c.firstChanged)], s.bytes[size_t(c.firstChanged)]) << c.what << ": the first byte";
        }
        EXPECT_EQ(s.slot.length, c.length) << c.what;
    }
}

// ---- Echo: the forward pass ----------------------------------------------------

TEST(EchoPass, TheWorkedExampleRepeatsAndDecays) {
    struct {
        const char* what;
        int downs; // Down presses from the start positions 38 and 190
        std::vector<uint8_t> result;
    } cases[] = {
        {"start positions, gain 152/154, d 5",
         0,
         {255, 127, 127, 127, 127, 252, 126, 126, 126, 126, 121, 125, 125, 125, 125, 120}},
        {"37 Downs: gain 4/154", 37, {255, 127, 127, 127, 127, 129, 126, 126, 126, 126, 254, 125, 125, 125, 125, 129}},
        {"a 38th Down stays at 4/154",
         38,
         {255, 127, 127, 127, 127, 129, 126, 126, 126, 126, 254, 125, 125, 125, 125, 129}},
        {"Up at the start stays at 152/154",
         -1,
         {255, 127, 127, 127, 127, 252, 126, 126, 126, 126, 121, 125, 125, 125, 125, 120}},
    };
    for (const auto& c : cases) {
        EditMarkers markers;
        markers.upper = 38;
        markers.lower = 190;
        for (int k = 0; k < c.downs; ++k) moveLevelMarkers(markers, keyDown);
        if (c.downs < 0) moveLevelMarkers(markers, keyUp);
        OwnSlot s(10, 127); // 255 at index 0 and 10, silence between
        s.bytes[0] = s.bytes[10] = 255;
        applyEcho(s.slot, markers.upper, markers.lower, 320);
        EXPECT_EQ(s.slot.length, 15) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 16), c.result) << c.what;
        EXPECT_EQ(s.bytes[16], pastTheSound) << c.what;
    }
}

TEST(EchoPass, NoDelayCombinesEachByteWithItsOwnCopyOnce) {
    // Cursor 8 on length 78: d = floor(624 / 625) = 0.
    OwnSlot s(78, 127);
    s.bytes[0] = 200;
    applyEcho(s.slot, 38, 190, 8);
    EXPECT_EQ(s.slot.length, 78);
    EXPECT_EQ(s.bytes[0], 15) << "a = 199, 199 + 200 + 128 wraps";
    for (int32_t i = 1; i <= 78; ++i) EXPECT_EQ(s.bytes[size_t(i)], 126) << i;
    EXPECT_EQ(s.bytes[79], pastTheSound);

    OwnSlot empty(0, 200);
    applyEcho(empty.slot, 38, 190, 632);
    EXPECT_EQ(empty.slot.length, 0) << "length 0 gives d = 0";
    EXPECT_EQ(empty.bytes[0], 15);
    EXPECT_EQ(empty.bytes[1], pastTheSound);
}

// 0, 255, 127, 200 scaled by 152/154 give a = 1, 253, 127, 199; on silence
// the copy is one less than a.
const uint8_t pattern[4] = {0, 255, 127, 200};
const uint8_t patternCopy[4] = {0, 252, 126, 198};

TEST(EchoPass, ADelayPastTheEndCopiesTheSoundOnceAndLeavesTheGapUnwritten) {
    OwnSlot s(30000, 0);
    for (int32_t i = 0; i <= 30000; ++i) s.bytes[size_t(i)] = pattern[i % 4];
    const std::vector<uint8_t> before = s.bytes;
    applyEcho(s.slot, 38, 190, 632); // d = 30,336
    EXPECT_EQ(s.slot.length, 60336);
    EXPECT_EQ(changedOutside(before, s.bytes, 30336, 60336), 0) << "the old sound and the gap stay";
    int wrong = 0;
    for (int32_t i = 0; i <= 30000; ++i) wrong += s.bytes[size_t(30336 + i)] != patternCopy[i % 4];
    EXPECT_EQ(wrong, 0);
}

// docs/FAITHFUL.md, "Echo stops at index 65,533".
TEST(EchoPass, AtTheBuffersEndEchoesAreDroppedAndTheLengthStopsAt65534) {
    // Silence echoed at d = 25,600: 126 where it meets itself or the silence
    // past the old end, 125 where the echo of an echo lands.
    OwnSlot s(50000, 127);
    applyEcho(s.slot, 38, 190, 320);
    EXPECT_EQ(s.slot.length, 65534);
    struct {
        int32_t from, to;
        uint8_t value;
    } stretches[] = {{0, 25599, 127}, {25600, 51199, 126}, {51200, 65533, 125}, {65534, 65534, pastTheSound}};
    for (auto st : stretches) {
        int wrong = 0;
        for (int32_t i = st.from; i <= st.to; ++i) wrong += s.bytes[size_t(i)] != st.value;
        EXPECT_EQ(wrong, 0) << st.from << ".." << st.to;
    }

    OwnSlot full(65534, 0);
    for (int32_t i = 0; i <= 65534; ++i) full.bytes[size_t(i)] = pattern[i % 4];
    const std::vector<uint8_t> before = full.bytes;
    applyEcho(full.slot, 38, 190, 632); // d = 66,267: every echo dropped
    EXPECT_EQ(full.slot.length, 65534);
    EXPECT_EQ(full.bytes, before);
}

// ---- Through the keys ------------------------------------------------------------

std::string patternedBytes(size_t n, uint32_t seed) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = char(seed >> 16);
    }
    return bytes;
}

// What the slot holds once the file is loaded: its bytes, 255 at index n.
struct LoadedSound {
    OwnSlot own;
    explicit LoadedSound(const std::string& file) : own(int32_t(file.size()), 255) {
        for (size_t i = 0; i < file.size(); ++i) own.bytes[i] = uint8_t(file[i]);
    }
    std::string saved() const { return std::string(own.bytes.begin(), own.bytes.begin() + own.slot.length + 1); }
};

// Saves slot 1 under its name and ends the run.
const std::string saveAndLeave = " 1 2 Enter 0 0 i";

TEST(FadeEchoRun, FadeOutThenInInOneView) {
    auto dir = scratchDir("fade-run");
    const std::string file = patternedBytes(3000, 7);
    writeFileBytes(dir / "a.raw", file);
    HeadlessRun run = runHeadless(dir, afterTitle("7 Left Left Enter Home Right Ctrl+Enter Esc" + saveAndLeave),
                                  {"a.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    LoadedSound expected(file);
    applyFadeOut(expected.own.slot, 316);
    applyFadeIn(expected.own.slot, 10); // the cursor starts at 320 again
    EXPECT_EQ(run.file("a.raw"), expected.saved());
    EXPECT_NE(run.file("a.raw"), LoadedSound(file).saved());
}

TEST(FadeEchoRun, EchoAfterMovingMarkersAndAgainFromTheStartPositions) {
    auto dir = scratchDir("echo-run");
    const std::string file = patternedBytes(2000, 3);
    writeFileBytes(dir / "a.raw", file);
    HeadlessRun run = runHeadless(
        dir, afterTitle("8 Down Down Right Right Enter snap:again Left Up Enter Esc snap:main" + saveAndLeave),
        {"a.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    LoadedSound expected(file);
    applyEcho(expected.own.slot, 42, 186, 324);
    const int32_t firstLength = expected.own.slot.length;
    applyEcho(expected.own.slot, 38, 190, 318);
    EXPECT_EQ(run.file("a.raw"), expected.saved());

    // The view shows the longer sound's length after Enter, the panel after Esc.
    const std::string first = std::to_string(firstLength), last = std::to_string(expected.own.slot.length);
    Screen inView = run.snap("again");
    EXPECT_EQ(mismatches(inView, renderTexts({{217, 28, first}}), 217, 28, 216 + 8 * int(first.size()), 35), 0);
    EXPECT_EQ(headingMismatches(run.snap("main"), 1, "a.raw", last, 210), 0);
}

TEST(FadeEchoRun, TheWorkedEchoThroughTheKeys) {
    struct {
        std::string keys;
        std::vector<uint8_t> result;
    } cases[] = {
        {"8 Enter Esc", {255, 127, 127, 127, 127, 252, 126, 126, 126, 126, 121, 125, 125, 125, 125, 120}},
        {"8 " + repeatKey("Down", 37) + "Enter Esc",
         {255, 127, 127, 127, 127, 129, 126, 126, 126, 126, 254, 125, 125, 125, 125, 129}},
    };
    for (const auto& c : cases) {
        auto dir = scratchDir("echo-worked");
        writeFileBytes(dir / "a.raw", "\xff" + std::string(9, '\x7f')); // loading adds the 255 at index 10
        HeadlessRun run = runHeadless(dir, afterTitle(c.keys + saveAndLeave), {"a.raw"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.file("a.raw"), std::string(c.result.begin(), c.result.end())) << c.keys;
    }
}

// A loud sound of length 6,250 faded with the cursor at 320, as in the table.
TEST(FadeEchoRun, TheTabledFadeThroughTheKeys) {
    struct {
        const char* keys;
        std::vector<std::pair<size_t, uint8_t>> bytes;
    } cases[] = {
        {"7 Enter Esc", {{3199, 255}, {3200, 0}, {3300, 253}, {4200, 216}, {6249, 130}, {6250, 128}}},
        {"7 Ctrl+Enter Esc", {{0, 128}, {200, 136}, {1200, 176}, {3200, 0}, {3201, 255}, {6250, 255}}},
    };
    for (const auto& c : cases) {
        auto dir = scratchDir("fade-table");
        writeFileBytes(dir / "a.raw", std::string(6250, '\xff'));
        HeadlessRun run = runHeadless(dir, afterTitle(c.keys + saveAndLeave), {"a.raw"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string saved = run.file("a.raw");
        ASSERT_EQ(saved.size(), 6251u) << c.keys;
        for (auto [index, value] : c.bytes)
            EXPECT_EQ(int(uint8_t(saved[index])), int(value)) << c.keys << ", " << index;
    }
}

// A fresh buffer holds silence, so the stretch that an echo past the end makes
// part of the sound without writing it is 127, not a full-scale step.
TEST(FadeEchoRun, TheGapBeforeAnEchoOnAFreshSlotIsSilence) {
    auto dir = scratchDir("echo-gap");
    std::string file(1000, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = char(pattern[i % 4]);
    writeFileBytes(dir / "a.raw", file);
    HeadlessRun run = runHeadless(dir, afterTitle("8 End Enter Esc" + saveAndLeave), {"a.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string saved = run.file("a.raw");
    // d = floor(632 x 1,000 / 625) = 1,011; the new length 2,011.
    ASSERT_EQ(saved.size(), 2012u);
    EXPECT_EQ(saved.substr(0, 1000), file);
    EXPECT_EQ(uint8_t(saved[1000]), 255);
    EXPECT_EQ(saved.substr(1001, 10), std::string(10, '\x7f'));
    int wrong = 0;
    for (size_t i = 0; i < 1000; ++i) wrong += uint8_t(saved[1011 + i]) != patternCopy[i % 4];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(uint8_t(saved[2011]), 252) << "the copy of the loaded 255";
}

// Nor does an earlier, longer sound show through there: past the end lies
// silence once a Cut shortens a sound or a Load or a Mix replaces it.
TEST(FadeEchoRun, TheGapBeforeAnEchoIsSilenceAfterACutOrAShorterLoad) {
    struct {
        const char* what;
        size_t zeros; // a.raw in slot 1; b.raw (1,000 bytes of 127) and c.raw (5,000 zeros) in slots 2 and 3
        std::string keys;
        const char* savedAs;
        size_t savedSize;
        size_t gapFirst, gapLast;
    } cases[] = {
        // d = floor(632 x 1,000 / 625) = 1,011: the gap is where the zeros were.
        {"Load of 1,000 bytes of 127 over 5,000 zeros", 5000, "1 1 \"b.raw\" Enter 0 8 End Enter Esc", "b.raw", 2012,
         1001, 1010},
        // The cut at 320 and 324 takes 512..517 out: length 994, where 995..1000
        // held the moved tail's old bytes; d = floor(632 x 994 / 625) = 1,005.
        {"Cut, then Echo at End", 1000, "4 Enter Esc 8 End Enter Esc", "a.raw", 2000, 995, 1004},
        // Slot 3 of length 1,000 after the Mix, over c.raw's zeros.
        {"Mix over a longer slot 3, then Echo at End", 1000, "3 i Tab Tab 8 End Enter Esc", "mix", 2012, 1001, 1010},
    };
    for (const auto& c : cases) {
        auto dir = scratchDir("echo-gap-stale");
        writeFileBytes(dir / "a.raw", std::string(c.zeros, '\0'));
        writeFileBytes(dir / "b.raw", std::string(1000, '\x7f'));
        writeFileBytes(dir / "c.raw", std::string(5000, '\0'));
        HeadlessRun run = runHeadless(dir, afterTitle(c.keys + saveAndLeave), {"a.raw", "b.raw", "c.raw"});
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        const std::string saved = run.file(c.savedAs);
        ASSERT_EQ(saved.size(), c.savedSize) << c.what;
        EXPECT_EQ(saved.substr(c.gapFirst, c.gapLast - c.gapFirst + 1), std::string(c.gapLast - c.gapFirst + 1, '\x7f'))
            << c.what;
    }
}

TEST(FadeEchoRun, EscAsTheFirstKeyLeavesSlotAndScreenAsBefore) {
    for (const char* key : {"7", "8"}) {
        auto dir = scratchDir("esc-first");
        const std::string file = patternedBytes(5000, 11);
        writeFileBytes(dir / "a.raw", file);
        HeadlessRun run = runHeadless(
            dir, afterTitle(std::string("Space snap:before ") + key + " snap:view Esc snap:after" + saveAndLeave),
            {"a.raw"});
        ASSERT_EQ(run.status, 0) << key << ": " << run.err;
        EXPECT_EQ(run.file("a.raw"), file + "\xff") << key;
        EXPECT_GT(mismatches(run.snap("before"), run.snap("view"), 0, 0, 639, 199), 0) << key << ": a view opened";
        EXPECT_EQ(mismatches(run.snap("before"), run.snap("after"), 0, 0, 639, 199), 0) << key;
    }
}

// Enter with the cursor past the last byte changes no byte, but the slot is
// marked changed all the same: the panel is redrawn (its length at +210, where
// a plain pass writes it at +200).
TEST(FadeEchoRun, AnEnterThatChangesNothingStillRedrawsThePanel) {
    struct {
        const char* keys;
        size_t size;
        const char* heading; // the length, where the panel was redrawn
        int offset;
    } cases[] = {
        {"7 Esc", 6250, "6250", 200},
        {"7 End Enter Esc", 6250, "6250", 210},
        {"8 End Enter Esc", 65535, "65534", 210}, // every echo dropped at the buffer's end
    };
    for (const auto& c : cases) {
        auto dir = scratchDir("no-change");
        const std::string file = patternedBytes(c.size, 13);
        writeFileBytes(dir / "a.raw", file);
        HeadlessRun run = runHeadless(dir, afterTitle(std::string("Space ") + c.keys + " snap:after" + saveAndLeave),
                                      {"a.raw"});
        ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
        EXPECT_EQ(run.file("a.raw"), c.size < 65535 ? file + "\xff" : file) << c.keys;
        EXPECT_EQ(headingMismatches(run.snap("after"), 1, "a.raw", c.heading, c.offset), 0) << c.keys;
    }
}

// How many of Echo's markers cover a pixel, by their rows and column.
int markerCover(int x, int y, int upper, int lower, int cursorX) {
    int n = 0;
    if (x >= 7 && x <= 626 && (y == upper || y == lower)) ++n;
    if (x == cursorX && y >= 37 && y <= 192) ++n;
    return n;
}

TEST(FadeEchoRun, EchosCrossingPixelsShowWhatIsUnderneath) {
    auto dir = scratchDir("echo-markers");
    writeFileBytes(dir / "a.raw", patternedBytes(4000, 5));
    HeadlessRun run = runHeadless(dir, afterTitle("8 snap:start Down Left snap:moved Esc 0 i"), {"a.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    Screen start = run.snap("start"), moved = run.snap("moved");
    ASSERT_TRUE(start.valid() && moved.valid());
    // Between the two pictures only the markers moved: every pixel differs
    // exactly where an odd number of marker images changed over it.
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            int flips = markerCover(x, y, 38, 190, 320) + markerCover(x, y, 40, 188, 318);
            wrong += (start.at(x, y) != moved.at(x, y)) != (flips % 2 == 1);
        }
    EXPECT_EQ(wrong, 0);
    // The crossings are inverted twice: as the picture without markers there.
    EXPECT_EQ(start.at(320, 38), moved.at(320, 38));
    EXPECT_EQ(start.at(320, 190), moved.at(320, 190));
    EXPECT_NE(start.at(321, 38), moved.at(321, 38));
}

} // namespace
