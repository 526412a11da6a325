// SPDX-License-Identifier: GPL-2.0-or-later
// Mix ("3"), Reverse ("5") and Mirror ("6"): their byte work on slots, their
// prompt and screen-copy protocol in process, and the commands as a user meets
// them through the headless runner.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/edit/commands.h"
#include "program/edit/mix.h"
#include "program/edit/reverse.h"
#include "program/model/state.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/keyboard.h"
#include "program/dos/memory.h"
#include "program/screen/waveform.h"
#include "program/screen/widgets.h"
#include "tests/core_test_support.h"
#include "tests/slot_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Distinct, non-silent bytes, so that a byte from the wrong place shows.
Bytes patternBytes(size_t count, uint32_t seed) {
    // The bytes depend only on count and seed, so a test can rebuild a sound instead of keeping
    // it. With the same seed, a shorter request gives the opening bytes of a longer one.
    Bytes bytes(count);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // The byte comes from bits 16 to 23 because the lowest bits of such a generator repeat
        // after very few steps. Seed 1 becomes 1103527590 on the first step, which shifted right
        // by 16 is 16838, so the first byte is 198.
        b = uint8_t(seed >> 16);
    }
    return bytes;
}

// What Mix must give for two sounds (each its bytes 0..length): the rule
// written out once, independently of the program.
Bytes expectedMix(const Bytes& first, const Bytes& second) {
    // A tie counts as the first being longer, so for equal lengths the last byte comes from slot
    // 1. Both vectors need at least one byte: the subtraction below is unsigned and would wrap on
    // an empty one.
    const bool firstLonger = first.size() >= second.size();
    Bytes result = firstLonger ? first : second;
    const size_t shorterLength = (firstLonger ? second.size() : first.size()) - 1;
    // The byte at the shorter sound's length is not mixed. With 1,001 and 601 bytes shorterLength
    // is 600: bytes 0 to 599 are mixed, and 600 to 1000 stay as copied from the longer. The inner
    // cast wraps the sum before the subtraction: 200 + 128 = 328 becomes 72, and 127 - 72 = 55.
    for (size_t i = 0; i < shorterLength; ++i) result[i] = uint8_t(127 - uint8_t(first[i] + second[i]));
    return result;
}

// ---- Mix's bytes -------------------------------------------------------------------

TEST(MixSounds, InvertsTheSumAboutTheCentreAndWraps) {
    struct Case {
        uint8_t a, b, mixed;
    };
    // {127, 127} and {255, 255} wrap in the subtraction: the sums 254 and 510 both become 254, and
    // 127 - 254 = -127 is stored as 129. {100, 27} lands exactly on 0.
    const Case cases[] = {{128, 128, 127}, {127, 127, 129}, {200, 128, 55}, {0, 0, 127}, {100, 27, 0}, {255, 255, 129}};
    for (const Case& c : cases) {
        OwnSlot first, second, result;
        // Two bytes make a sound of length 1, the shortest with a byte that gets mixed. The second
        // bytes differ, 1 against 2, to show which slot the last one came from.
        first.hold({c.a, 1});
        second.hold({c.b, 2});
        mixSounds(first.slot, second.slot, result.slot);
        // An assertion rather than an expectation, since the byte checks below mean nothing if the
        // length is wrong.
        ASSERT_EQ(result.slot.length, 1);
        EXPECT_EQ(result.bytes[0], c.mixed) << int(c.a) << " with " << int(c.b);
        EXPECT_EQ(result.bytes[1], 1) << "the last byte is slot 1's, unmixed";
    }
}

// The result slot starts out with a sound, a name and a cleared loaded flag of its own, so each
// field checked afterwards must have been set by mixSounds or, for redraw, left alone.
TEST(MixSounds, MixesBelowTheShorterLengthAndCopiesTheLongerFromThere) {
    struct Case {
        const char* what;
        // These are byte counts, one more than the length of the sound: 1,001 bytes have length
        // 1000, and 65,535 bytes have length maxLength.
        size_t firstBytes, secondBytes; // 0: an empty slot, length 0
        int32_t length;
    };
    const Case cases[] = {
        {"1,000 with 600", 1001, 601, 1000},
        {"600 with 1,000: slot 2 is the longer", 601, 1001, 1000},
        {"equal lengths: slot 1's last byte", 501, 501, 500},
        {"slot 2 empty: a copy of slot 1", 701, 0, 700},
        {"slot 1 empty: a copy of slot 2", 0, 701, 700},
        {"the largest sounds", 65535, 65535, maxLength},
    };
    for (const Case& c : cases) {
        OwnSlot first, second, result;
        if (c.firstBytes) first.hold(patternBytes(c.firstBytes, 1));
        if (c.secondBytes) second.hold(patternBytes(c.secondBytes, 2));
        // Whole buffers are kept, not only the sounds, so a write past the end of either source
        // would show as well.
        Bytes firstBefore = first.bytes, secondBefore = second.bytes;
        result.hold(patternBytes(2000, 3));
        result.slot.name = "old.raw";
        result.slot.loaded = 0;

        mixSounds(first.slot, second.slot, result.slot);
        EXPECT_EQ(result.slot.length, c.length) << c.what;
        EXPECT_EQ(result.slot.loaded, 1) << c.what;
        EXPECT_EQ(result.slot.name, "mix") << c.what;
        EXPECT_EQ(result.slot.redraw, 0) << c.what;
        EXPECT_EQ(result.sound(), expectedMix(first.sound(), second.sound())) << c.what;
        // Checked directly as well as through expectedMix: an empty slot has length 0, so no
        // position is mixed and the other slot's sound must come through byte for byte.
        if (c.firstBytes == 0 || c.secondBytes == 0) {
            EXPECT_EQ(result.sound(), (c.firstBytes ? first : second).sound()) << c.what;
        }
        EXPECT_EQ(first.bytes, firstBefore) << c.what;
        EXPECT_EQ(second.bytes, secondBefore) << c.what;
    }
}

// ---- Reverse's and Mirror's bytes -----------------------------------------------------

struct ByteCase {
    // Both vectors include the byte at index length, so five values stand for length 4.
    const char* what;
    Bytes before, after;
};

TEST(ReverseBytes, ReversesTheWholeSoundAndNothingBeyond) {
    const ByteCase cases[] = {
        {"length 4", {10, 20, 30, 40, 50}, {50, 40, 30, 20, 10}},
        {"length 3: the two middle bytes swap", {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"length 1", {1, 2}, {2, 1}},
        {"length 0 keeps its byte", {7}, {7}},
    };
    for (const ByteCase& c : cases) {
        OwnSlot s;
        s.hold(c.before);
        // A marker just past the last byte of the sound. A reversal that took the length for one
        // too many would carry it into the sound.
        s.bytes[c.before.size()] = 99;
        reverseBytes(s.slot.buffer, s.slot.length);
        EXPECT_EQ(s.sound(), c.after) << c.what;
        EXPECT_EQ(s.bytes[c.before.size()], 99) << c.what;
    }
}

TEST(ReverseBytes, TwiceGivesTheBytesBack) {
    // An even and an odd count of bytes, the smallest sound that changes, and one that fills the
    // whole buffer. With 1,001 bytes the middle one has no partner and stays where it is.
    for (size_t bytes : {size_t(2), size_t(1000), size_t(1001), size_t(slotBufferSize)}) {
        OwnSlot s;
        Bytes sound = patternBytes(bytes, 4);
        s.hold(sound);
        reverseBytes(s.slot.buffer, s.slot.length);
        // Without this check a reverseBytes that did nothing would pass, since two calls of it
        // also give the sound back.
        EXPECT_EQ(s.bytes[0], sound.back()) << bytes;
        reverseBytes(s.slot.buffer, s.slot.length);
        EXPECT_EQ(s.sound(), sound) << bytes;
    }
}

TEST(MirrorSound, FollowsTheSoundByItsReverseTurningAtItsLastByte) {
    // The last byte is the turning point and appears once, so length n becomes 2n: five bytes give
    // nine, not ten. At length 0 the turning point is the whole sound, and the call still reports
    // success.
    const ByteCase cases[] = {
        {"length 4", {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50, 40, 30, 20, 10}},
        {"length 1", {1, 2}, {1, 2, 1}},
        {"length 0 stays 0", {9}, {9}},
    };
    for (const ByteCase& c : cases) {
        OwnSlot s;
        s.hold(c.before);
        EXPECT_TRUE(mirrorSound(s.slot)) << c.what;
        EXPECT_EQ(s.sound(), c.after) << c.what;
    }
}

TEST(MirrorSound, TakesUpTo32766AndRefuses32767AndAbove) {
    struct Case {
        int32_t length;
        bool done;
    };
    // Length 32766 doubles to 65532, which takes 65,533 bytes. 32767 is the first length refused,
    // so the two cases sit on either side of the limit.
    const Case cases[] = {{32766, true}, {32767, false}, {40000, false}, {maxLength, false}};
    for (const Case& c : cases) {
        OwnSlot s;
        Bytes sound = patternBytes(size_t(c.length) + 1, 5);
        s.hold(sound);
        Bytes before = s.bytes;
        EXPECT_EQ(mirrorSound(s.slot), c.done) << c.length;
        if (!c.done) {
            EXPECT_EQ(s.slot.length, c.length);
            // A refusal must come before any byte is written: the whole buffer is compared,
            // including what lies beyond the sound.
            EXPECT_EQ(s.bytes, before) << c.length;
            continue;
        }
        ASSERT_EQ(s.slot.length, 2 * c.length);
        Bytes mirrored = s.sound();
        // The result has 2 * length + 1 bytes. Read from the front and from the back, its first
        // length + 1 bytes must both be the original sound; the two readings share only the middle
        // byte.
        EXPECT_EQ(Bytes(mirrored.begin(), mirrored.begin() + c.length + 1), sound);
        EXPECT_EQ(Bytes(mirrored.rbegin(), mirrored.rbegin() + c.length + 1), sound);
    }
}

// ---- The commands in process: prompt and screen copy ---------------------------------

// Where a command may draw: the menu item's rectangle, the prompt's bar.
struct Rect {
    // The corners are inclusive and go to rectangle() as they are.
    int left, top, right, bottom;
};
constexpr Rect mixItem{335, 146, 480, 157}, reverseItem{335, 166, 480, 178}, mirrorItem{485, 126, 620, 137};

// The editor as start-up leaves it, a screen no routine would draw in the
// main loop's copy, and a sound in every slot but where a test says.
class CommandTest : public ::testing::Test {
  protected:
    // The same picture in two forms: pattern is what mismatches() compares with, patternImage is
    // what putImage() can draw and what the screen copy holds.
    Screen pattern;
    std::vector<uint8_t> patternImage = std::vector<uint8_t>(imageSize(0, 0, 639, 199));

    // Order matters here. The graphics mode must be set before the pattern is drawn, the editor
    // cleared before it is given its blocks, and the pattern captured before startAfresh, which
    // draws from patternImage and fills the buffers.
    void SetUp() override {
        headlessReset();
        initGraph(adapterCga, cgaHighMode);
        editor = EditorState{};
        for (auto& slot : editor.slots) slot.buffer = allocBlock(slotBufferSize);
        editor.screenCopy = allocBlock(imageSize(0, 0, 639, 199));
        // Stripes three pixels wide that swap colour on every row: in row 0 pixels 0 to 2 are off
        // and 3 to 5 on, in row 1 the other way round. Anything drawn and not put back is
        // therefore likely to disturb some pixel.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) putPixel(x, y, (x / 3 + y) % 2);
        setColor(1);
        pattern = captureScreen();
        getImage(0, 0, 639, 199, patternImage.data());
        startAfresh();
    }

    void TearDown() override {
        // The blocks are released while the editor still holds their pointers; the reset below
        // forgets them.
        for (auto& slot : editor.slots) releaseBlock(slot.buffer);
        releaseBlock(editor.screenCopy);
        editor = EditorState{};
        closeGraph();
        headlessReset();
    }

    // Empty slots of fresh buffers, slot 1 current, the pattern on the screen
    // and in the main loop's copy.
    void startAfresh() {
        for (auto& slot : editor.slots) {
            // Assigning a new SampleSlot overwrites the buffer pointer too, so it is kept aside
            // and put back. Otherwise the block from SetUp would be lost and the fill below would
            // have nowhere to write.
            uint8_t* buffer = slot.buffer;
            slot = SampleSlot{};
            slot.buffer = buffer;
            std::fill(buffer, buffer + slotBufferSize, silenceByte);
        }
        editor.currentSlot = 1;
        // Screen and copy are set together, so copyIsScreen() holds before a command runs.
        putImage(0, 0, patternImage.data(), copyPut);
        std::copy(patternImage.begin(), patternImage.end(), editor.screenCopy);
    }

    // Slot numbers start at 1, the array at 0. The sound needs at least one byte and must fit in
    // slotBufferSize. The length is the index of the last byte, so 1,001 bytes give 1000. The
    // redraw flag is not touched, so a test that reuses a slot clears it itself.
    void hold(int slotNumber, const Bytes& sound) {
        SampleSlot& slot = editor.slots[slotNumber - 1];
        std::copy(sound.begin(), sound.end(), slot.buffer);
        slot.length = int32_t(sound.size()) - 1;
        slot.loaded = 1;
        slot.name = "s" + std::to_string(slotNumber) + ".raw";
    }
    // Gives length + 1 bytes, so an empty slot still yields one: after startAfresh that is a
    // single silenceByte.
    Bytes sound(int slotNumber) const {
        const SampleSlot& slot = editor.slots[slotNumber - 1];
        return Bytes(slot.buffer, slot.buffer + slot.length + 1);
    }
    // Compares the live screen with the editor's copy, not with the pattern, so it also holds
    // after a command that has changed both alike.
    bool copyIsScreen() const {
        std::vector<uint8_t> now(imageSize(0, 0, 639, 199));
        getImage(0, 0, 639, 199, now.data());
        return std::equal(now.begin(), now.end(), editor.screenCopy);
    }
};

// The three commands take no arguments and act on the global editor, so one loop can drive them
// all through a plain function pointer.
struct CommandCase {
    const char* name;
    void (*run)();
    Rect item;
};
const CommandCase commands[] = {
    {"Mix", runMix, mixItem}, {"Reverse", runReverse, reverseItem}, {"Mirror", runMirror, mirrorItem}};

TEST_F(CommandTest, PutsTheScreenBackAndChangesNothingOnNo) {
    for (const CommandCase& c : commands) {
        // The sounds have 101, 201 and 301 bytes from different seeds, so a mixed-up slot would
        // show in length as well as in content.
        for (int s = 1; s <= 3; ++s) hold(s, patternBytes(size_t(100 * s + 1), uint32_t(s)));
        Bytes before[3] = {sound(1), sound(2), sound(3)};
        // Keys that are not answers are read and ignored.
        headlessQueueText("x5 ");
        headlessQueueKey(13);
        headlessQueueExtended(keyLeft);
        headlessQueueText("n");
        c.run();
        // An empty queue shows that the command read past every other key to the "n". Had it taken
        // one of them for an answer, keys would be left over.
        EXPECT_EQ(headlessKeysLeft(), 0u) << c.name;
        EXPECT_EQ(mismatches(captureScreen(), pattern, 0, 0, 639, 199), 0) << c.name;
        EXPECT_TRUE(copyIsScreen()) << c.name;
        for (int s = 1; s <= 3; ++s) {
            EXPECT_EQ(sound(s), before[s - 1]) << c.name << ", slot " << s;
            EXPECT_EQ(editor.slots[s - 1].redraw, 0) << c.name << ", slot " << s;
            EXPECT_EQ(editor.slots[s - 1].name, "s" + std::to_string(s) + ".raw") << c.name;
        }
    }
}

TEST_F(CommandTest, DrawsTheRectangleRoundItsMenuItemWhileItAsks) {
    for (const CommandCase& c : commands) {
        hold(1, patternBytes(11, 1));
        // No key is queued, so the prompt's read throws and the command is cut short with its
        // question still on the screen. That is the only moment at which the rectangle and the bar
        // can be captured.
        EXPECT_THROW(c.run(), HeadlessOutOfKeys) << c.name;
        Screen asked = captureScreen();
        // The expected picture: the rectangle, then the prompt's own bar.
        putImage(0, 0, editor.screenCopy, copyPut);
        setColor(1);
        rectangle(c.item.left, c.item.top, c.item.right, c.item.bottom);
        // The "n" lets askYesNo return. The comparison relies on its bar staying on the screen
        // after the answer; taking it away is left to the caller.
        headlessQueueText("n");
        askYesNo(Question::carryOut);
        EXPECT_EQ(mismatches(asked, captureScreen(), 0, 0, 639, 199), 0) << c.name;
        // Clears away the picture just built, so that the next command starts from the plain
        // pattern.
        putImage(0, 0, editor.screenCopy, copyPut);
    }
}

TEST_F(CommandTest, DoesNothingWhileTheCurrentSlotIsEmpty) {
    // Slots 2 and 3 hold sounds; only the current slot's flag counts.
    hold(2, patternBytes(51, 2));
    // Mix is stopped as well, although slot 2 has a sound to copy: with slot 1 current and empty,
    // the command must return before it asks. Slot 3 is filled so that an unwanted mix would
    // overwrite something visible.
    hold(3, patternBytes(61, 3));
    Bytes before3 = sound(3);
    for (const CommandCase& c : commands) {
        // A yes is waiting, so a command that did ask would both consume it and go ahead.
        headlessQueueText("i");
        c.run();
        EXPECT_EQ(headlessKeysLeft(), 1u) << c.name << " must not ask";
        EXPECT_EQ(mismatches(captureScreen(), pattern, 0, 0, 639, 199), 0) << c.name;
        EXPECT_EQ(sound(3), before3) << c.name;
        EXPECT_EQ(editor.slots[0].loaded, 0) << c.name;
        // Drops the unread key; otherwise the next command would be checked with two keys in the
        // queue and the count of 1 would fail.
        headlessReset();
    }
}

TEST_F(CommandTest, ReverseAndMirrorPutTheScreenBackAndMarkTheSlotOnYes) {
    struct Case {
        const char* what;
        void (*run)();
        Bytes before, after;
        uint8_t redraw;
    };
    // 32,768 bytes are a sound of length 32767, the first that Mirror turns down. Even after a
    // yes, such a slot must not be marked for redrawing.
    Bytes tooLong = patternBytes(32768, 6);
    const Case cases[] = {
        {"Reverse", runReverse, {10, 20, 30, 40, 50}, {50, 40, 30, 20, 10}, 1},
        {"Mirror", runMirror, {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50, 40, 30, 20, 10}, 1},
        {"Mirror refuses 32,767 unmarked", runMirror, tooLong, tooLong, 0},
    };
    for (const Case& c : cases) {
        for (uint8_t current : {1, 2, 3}) {
            editor.currentSlot = current;
            hold(current, c.before);
            // Slot 2 gets the capital letter, so both forms of the answer are covered without a
            // separate case.
            headlessQueueText(current == 2 ? "I" : "i");
            c.run();
            EXPECT_EQ(sound(current), c.after) << c.what << ", slot " << int(current);
            EXPECT_EQ(editor.slots[current - 1].redraw, c.redraw) << c.what << ", slot " << int(current);
            EXPECT_EQ(mismatches(captureScreen(), pattern, 0, 0, 639, 199), 0) << c.what;
            EXPECT_TRUE(copyIsScreen()) << c.what;
            // hold() leaves this flag alone. A mark left by the Mirror case would otherwise still
            // be there when the refused one expects 0.
            editor.slots[current - 1].redraw = 0;
        }
    }
}

TEST_F(CommandTest, MixDrawsSlot3IntoTheScreenCopyWithoutMarkingIt) {
    struct Case {
        const char* what;
        uint8_t current;
        bool firstLoaded, secondLoaded;
        int32_t length;
    };
    const Case cases[] = {
        {"from slot 1", 1, true, true, 1000},
        {"from slot 2", 2, true, true, 1000},
        {"from slot 3, replacing its own sound", 3, true, true, 1000},
        {"slot 2 empty", 1, true, false, 1000},
        {"slots 1 and 2 empty: slot 1's fresh byte 0", 3, false, false, 0},
    };
    for (const Case& c : cases) {
        startAfresh();
        if (c.firstLoaded) hold(1, patternBytes(1001, 1));
        if (c.secondLoaded) hold(2, patternBytes(601, 2));
        // This sound is longer than any of the mixes, so a length left over from it would show. It
        // also makes slot 3 loaded, without which the last case, with slot 3 current, would never
        // reach the prompt.
        hold(3, patternBytes(3001, 3));
        editor.currentSlot = c.current;
        // Worked out before the command runs, from what the slots hold then. Two empty slots give
        // one byte each, and the tie picks slot 1's.
        Bytes expected = expectedMix(sound(1), sound(2));
        headlessQueueText("i");
        runMix();

        const SampleSlot& mix = editor.slots[2];
        EXPECT_EQ(mix.length, c.length) << c.what;
        EXPECT_EQ(sound(3), expected) << c.what;
        if (c.length == 0) {
            EXPECT_EQ(sound(3), Bytes{silenceByte}) << c.what;
        }
        EXPECT_EQ(mix.name, "mix") << c.what;
        EXPECT_EQ(mix.loaded, 1) << c.what;
        // No slot is marked, not even slot 3: runMix has already drawn the panel itself, and a
        // mark would only have it drawn again.
        for (const SampleSlot& slot : editor.slots) EXPECT_EQ(slot.redraw, 0) << c.what;

        // The screen is the copy again, slot 3's panel and heading drawn over it.
        Screen shown = captureScreen();
        // The screen was captured first because this overwrites it. If the copy matches that
        // capture, it was saved after slot 3 was drawn. The second comparison rebuilds the picture
        // from the pattern and one drawWaveform call, so a wrong drawing present in both screen
        // and copy is still caught.
        putImage(0, 0, editor.screenCopy, copyPut);
        EXPECT_EQ(mismatches(shown, captureScreen(), 0, 0, 639, 199), 0) << c.what << ": the copy was saved again";
        putImage(0, 0, patternImage.data(), copyPut);
        drawWaveform(expected.data(), int32_t(expected.size()) - 1, 324, 37, 632, 105, 1, "mix", 1, 1);
        EXPECT_EQ(mismatches(shown, captureScreen(), 0, 0, 639, 199), 0) << c.what;
    }
}

// ---- Through the headless runner --------------------------------------------------------

int numberMismatches(const Screen& s, const std::string& number) {
    // Only the number's own box is compared, against a screen that holds nothing but that text, so
    // the rest of the picture does not matter.
    return mismatches(s, renderTexts({{numberLeft, numberTop, number}}), numberLeft, numberTop, numberRight,
                      numberBottom);
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A loaded file's sound: its bytes and the 255 read past its end.
Bytes loadedSound(const Bytes& file) {
    // A file's size is thus the length of its sound: 1,000 bytes load as 1,001, with the 255 at
    // index 1000.
    Bytes sound = file;
    sound.push_back(255);
    return sound;
}

// Saves the current slot under its own name, and leaves the File menu.
const std::string saveCurrent = "1 2 Enter 0 ";
// Each Tab moves on to the next slot, so this must start with slot 1 current and ends on slot 3.
// It is built from saveCurrent during start-up and has to stay below it in this file.
const std::string saveAllFromSlot1 = saveCurrent + "Tab " + saveCurrent + "Tab " + saveCurrent;

// A panel as drawWaveform draws it alone.
Screen panelAlone(int slot, const Bytes& sound, const std::string& name, int thin) {
    // This sets up and closes a graphics screen of its own, so it is meant for comparing with
    // snapshots already taken. The capture has to come before closeGraph.
    const SlotPlace& p = slotPlaces[slot - 1];
    initGraph(adapterCga, cgaHighMode);
    drawWaveform(sound.data(), int32_t(sound.size()) - 1, p.x, p.y, p.right, p.bottom, 1, name.c_str(), 1,
                 uint8_t(thin));
    Screen s = captureScreen();
    closeGraph();
    return s;
}

// The comparison stops at the panel's edges; the heading above it is checked separately with
// headingMismatches.
int panelMismatches(const Screen& s, int slot, const Bytes& sound, const std::string& name) {
    const SlotPlace& p = slotPlaces[slot - 1];
    return mismatches(s, panelAlone(slot, sound, name, 1), p.x, p.y, p.right, p.bottom);
}

struct Files {
    std::filesystem::path dir;
    // Fixed seeds, so every Files has the same contents whatever its directory. a is longer than
    // b, so a mix of the two ends in bytes copied from a.
    Bytes a = patternBytes(1000, 11), b = patternBytes(600, 12), c = patternBytes(300, 13);
    explicit Files(const std::string& name) : dir(scratchDir(name)) {
        writeFileBytes(dir / "a.raw", text(a));
        writeFileBytes(dir / "b.raw", text(b));
        writeFileBytes(dir / "c.raw", text(c));
    }
    // A saved sound comes back with its last byte, so a 1,000-byte file loaded and saved unchanged
    // reads as 1,001 bytes, equal to loadedSound() of the original.
    Bytes saved(const std::string& name) const {
        std::string bytes = readFileText(dir / name);
        return Bytes(bytes.begin(), bytes.end());
    }
};

const std::vector<std::string> threeFiles = {"a.raw", "b.raw", "c.raw"};

TEST(MixReverseRun, AnsweringNoLeavesSlotsAndScreenAsTheyWere) {
    for (const char* key : {"3", "5", "6"}) {
        // The commands are tried from slot 1 and from slot 3. In the second case one more Tab
        // after the answer wraps round to slot 1, where saveAllFromSlot1 has to begin.
        for (const char* tabs : {"", "Tab Tab "}) {
            Files f("no");
            HeadlessRun run = runHeadless(f.dir,
                                          afterTitle(std::string(tabs) + "Space snap:before " + key +
                                                     " snap:asked n snap:after " + (*tabs ? "Tab " : "") +
                                                     saveAllFromSlot1),
                                          threeFiles);
            ASSERT_EQ(run.status, 3) << key << ": " << run.err;
            // Makes sure the question really appeared; otherwise a key that did nothing at all
            // would pass the comparison below.
            EXPECT_GT(mismatches(run.snap("before"), run.snap("asked"), 0, 0, 639, 199), 0) << key;
            EXPECT_EQ(mismatches(run.snap("before"), run.snap("after"), 0, 0, 639, 199), 0) << key << " " << tabs;
            EXPECT_EQ(f.saved("a.raw"), loadedSound(f.a)) << key;
            EXPECT_EQ(f.saved("b.raw"), loadedSound(f.b)) << key;
            EXPECT_EQ(f.saved("c.raw"), loadedSound(f.c)) << key;
            // Slots are saved under their own names, so a file called mix would mean that slot 3
            // had been replaced in spite of the no.
            EXPECT_FALSE(std::filesystem::exists(f.dir / "mix")) << key;
        }
    }
}

TEST(MixReverseRun, KeysOtherThanTheAnswersAreIgnoredAtThePrompt) {
    for (const char* key : {"3", "5", "6"}) {
        Files f("ignored");
        HeadlessRun run = runHeadless(
            f.dir, afterTitle(std::string(key) + " snap:asked Tab Right 1 Enter Esc x 0 Alt+B snap:still i snap:done"),
            threeFiles);
        ASSERT_EQ(run.status, 3) << key << ": " << run.err;
        EXPECT_EQ(mismatches(run.snap("asked"), run.snap("still"), 0, 0, 639, 199), 0) << key;
        // The final "i" must still be taken as a yes, which shows that the prompt was waiting all
        // along and had not merely stopped responding.
        EXPECT_GT(mismatches(run.snap("still"), run.snap("done"), 0, 0, 639, 199), 0) << key;
        EXPECT_EQ(numberMismatches(run.snap("done"), "64"), 0) << key << ": Right did not reach the slider";
    }
}

TEST(MixReverseRun, YesGivesTheResultSavedByteForByte) {
    Files reference("reference");
    const Bytes a = loadedSound(reference.a), b = loadedSound(reference.b), c = loadedSound(reference.c);
    Bytes reversed(a.rbegin(), a.rend());
    Bytes mirrored = a;
    // Starting at rbegin() + 1 leaves out the turning byte, which is already the last of a. The
    // 1,001 bytes grow by 1,000 to 2,001, a length of 2000.
    mirrored.insert(mirrored.end(), a.rbegin() + 1, a.rend());
    struct Case {
        const char* what;
        std::vector<std::string> files;
        // Saving acts on the current slot, so the Mix cases first Tab on to slot 3. Where slot 1
        // is empty, a Tab comes before the command too, because an empty current slot would stop
        // it.
        std::string keys; // from slot 1 current; ends with the save
        std::string savedAs;
        Bytes expected;
    };
    const Case cases[] = {
        {"Mix, i", threeFiles, "3 i Tab Tab " + saveCurrent, "mix", expectedMix(a, b)},
        {"Mix, I", threeFiles, "3 I Tab Tab " + saveCurrent, "mix", expectedMix(a, b)},
        {"Mix from slot 2", threeFiles, "Tab 3 i Tab " + saveCurrent, "mix", expectedMix(a, b)},
        {"Mix from slot 3 replaces its sound", threeFiles, "Tab Tab 3 i " + saveCurrent, "mix", expectedMix(a, b)},
        {"Mix with slot 2 empty copies slot 1", {"a.raw"}, "3 i Tab Tab " + saveCurrent, "mix", a},
        {"Mix with slot 1 empty copies slot 2", {"none", "b.raw"}, "Tab 3 i Tab " + saveCurrent, "mix", b},
        {"Mix of two empty slots", {"none", "none", "c.raw"}, "Tab Tab 3 i " + saveCurrent, "mix", {silenceByte}},
        {"Reverse, i", threeFiles, "5 i " + saveCurrent, "a.raw", reversed},
        {"Reverse, I", threeFiles, "5 I " + saveCurrent, "a.raw", reversed},
        {"Reverse twice", threeFiles, "5 i 5 i " + saveCurrent, "a.raw", a},
        {"Reverse in slot 3", threeFiles, "Tab Tab 5 i " + saveCurrent, "c.raw", Bytes(c.rbegin(), c.rend())},
        {"Mirror, i", threeFiles, "6 i " + saveCurrent, "a.raw", mirrored},
        {"Mirror, I", threeFiles, "6 I " + saveCurrent, "a.raw", mirrored},
    };
    for (const Case& k : cases) {
        // Written anew for each case: Reverse and Mirror save over a.raw or c.raw, and the next
        // case must load the original bytes.
        Files f("yes");
        HeadlessRun run = runHeadless(f.dir, afterTitle(k.keys), k.files);
        ASSERT_EQ(run.status, 3) << k.what << ": " << run.err;
        EXPECT_EQ(f.saved(k.savedAs), k.expected) << k.what;
    }
}

TEST(MixReverseRun, Slot3ShowsTheMixAtOnceWhicheverSlotIsCurrent) {
    struct Case {
        const char* tabs;
        int lengthAt; // slot 3's own pass writes its heading at x+200, otherwise the panel's stays
    };
    for (const auto [tabs, lengthAt] : {Case{"", 210}, Case{"Tab ", 210}, Case{"Tab Tab ", 200}}) {
        Files f("mix-panel");
        HeadlessRun run = runHeadless(
            f.dir, afterTitle(std::string(tabs) + "Space snap:before 3 i snap:mixed Space snap:next"), threeFiles);
        ASSERT_EQ(run.status, 3) << tabs << run.err;
        // 1,001 and 601 bytes mix to 1,001, hence the 1000 in the headings below.
        const Bytes mixed = expectedMix(loadedSound(f.a), loadedSound(f.b));
        Screen before = run.snap("before"), mixedScreen = run.snap("mixed"), next = run.snap("next");
        EXPECT_EQ(panelMismatches(mixedScreen, 3, mixed, "mix"), 0) << tabs;
        EXPECT_EQ(panelMismatches(next, 3, mixed, "mix"), 0) << tabs;
        EXPECT_EQ(headingMismatches(mixedScreen, 3, "mix", "1000", lengthAt), 0) << tabs;
        EXPECT_EQ(headingMismatches(next, 3, "mix", "1000", lengthAt), 0) << tabs;
        // The main loop's next pass must add nothing, so the mix was complete on the screen as
        // soon as the command returned.
        EXPECT_EQ(mismatches(mixedScreen, next, 0, 0, 639, 199), 0) << tabs;
        // Nothing else moved.
        EXPECT_EQ(mismatches(before, mixedScreen, 0, 0, 639, 199) - mismatches(before, mixedScreen, 324, 28, 632, 105),
                  0)
            << tabs;
    }
}

TEST(MixReverseRun, TheChangedSlotIsRedrawnWithItsNewLength) {
    Files f("redrawn");
    const Bytes a = loadedSound(f.a);
    Bytes mirrored = a;
    mirrored.insert(mirrored.end(), a.rbegin() + 1, a.rend());
    struct Case {
        const char* key;
        Bytes sound;
    };
    const Case cases[] = {{"5", Bytes(a.rbegin(), a.rend())}, {"6", mirrored}};
    for (const Case& c : cases) {
        // Nothing is saved in these runs, so both can load the same files.
        HeadlessRun run = runHeadless(f.dir, afterTitle(std::string(c.key) + " i snap:after"), threeFiles);
        Screen s = run.snap("after");
        EXPECT_EQ(panelMismatches(s, 1, c.sound, "a.raw"), 0) << c.key;
        // Reverse keeps the length at 1000, Mirror makes it 2000. The heading is thus checked both
        // for a new number and for an unchanged one written again.
        EXPECT_EQ(headingMismatches(s, 1, "a.raw", std::to_string(c.sound.size() - 1), 210), 0) << c.key;
    }
}

TEST(MixReverseRun, MirrorOf32767IsRefusedAndNotRedrawn) {
    struct Case {
        size_t fileBytes; // the file's size is the sound's length
        size_t savedBytes;
    };
    // The refused sound is saved as it was loaded, 32,767 bytes and the 255. The other doubles
    // from 32766 to 65532 and is saved with its last byte, 65,533 in all.
    const Case cases[] = {{32767, 32768}, {32766, 65533}};
    for (const Case& c : cases) {
        auto dir = scratchDir("mirror-limit");
        Bytes file = patternBytes(c.fileBytes, 21);
        writeFileBytes(dir / "long.raw", text(file));
        HeadlessRun run = runHeadless(dir, afterTitle("Space snap:before 6 i snap:after " + saveCurrent), {"long.raw"});
        ASSERT_EQ(run.status, 3) << run.err;
        std::string saved = readFileText(dir / "long.raw");
        EXPECT_EQ(saved.size(), c.savedBytes) << c.fileBytes;
        // Only a sound that was left alone is saved one byte larger than its file: 32768 = 32767 +
        // 1, while 65533 is far from 32767.
        bool refused = c.savedBytes == c.fileBytes + 1;
        if (refused) {
            EXPECT_EQ(saved, text(loadedSound(file)));
            // Not even redrawn: the heading's length would have moved to x+210.
            EXPECT_EQ(mismatches(run.snap("before"), run.snap("after"), 0, 0, 639, 199), 0);
        } else {
            EXPECT_EQ(headingMismatches(run.snap("after"), 1, "long.raw", "65532", 210), 0);
        }
    }
}

} // namespace
