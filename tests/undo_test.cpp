// SPDX-License-Identifier: GPL-2.0-or-later
// Undo and redo (Ctrl+Z, Ctrl+Y): the whole program run in process on the
// headless key queue, its slots and screen taken whenever a part of the keys
// is used up; and the history's bound, on the byte work directly.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "program/core/program.h"
#include "program/model/state.h"
#include "program/model/undo.h"
#include "program/edit/operations.h"
#include "host/backends/headless/headless.h"
#include "host/backends/headless/keyscript.h"
#include "program/dos/memory.h"
#include "tests/core_test_support.h"
#include "tests/edit_test_support.h"

namespace fs = std::filesystem;

namespace {

// ---- The program in parts --------------------------------------------------------

struct SlotImage {
    std::vector<uint8_t> buffer; // all of it, past the end too
    int32_t length = 0;
    std::string name;
    uint8_t loaded = 0;
};

// Where a run stood when the program asked for a key after a part of the keys.
struct Moment {
    Screen screen;
    SlotImage slots[3];
    int currentSlot = 0;
    UndoHistoryUse history;
};

std::vector<std::vector<uint8_t>> partsToCome; // raw reads of each part still to be queued
size_t nextPart = 0;
std::vector<Moment> moments;

Moment takeMoment() {
    Moment m;
    m.screen = captureScreen();
    for (int s = 0; s < 3; ++s) {
        const SampleSlot& slot = editor.slots[s];
        if (slot.buffer) m.slots[s].buffer.assign(slot.buffer, slot.buffer + slotBufferSize);
        m.slots[s].length = slot.length;
        m.slots[s].name = slot.name;
        m.slots[s].loaded = slot.loaded;
    }
    m.currentSlot = editor.currentSlot;
    m.history = undoHistoryUse();
    return m;
}

void queueNextPart() {
    for (uint8_t raw : partsToCome[nextPart++]) headlessQueueKey(raw);
}

// The key reader waits by asking again and again: with no part left, the run
// is ended here.
void partUsedUp() {
    moments.push_back(takeMoment());
    if (nextPart == partsToCome.size()) throw HeadlessOutOfKeys{};
    queueNextPart();
}

// Start-up with `args` in `dir`, then each part of keys (key-script text) in
// turn; a Moment when each part is used up. The first part starts with the
// key that ends the title screen.
std::vector<Moment> runInParts(const fs::path& dir, const std::vector<std::string>& args,
                               const std::vector<std::string>& parts) {
    partsToCome.clear();
    for (const std::string& text : parts) {
        KeyScript script;
        KeyScriptError error;
        EXPECT_TRUE(parseKeyScript(text, script, error)) << error.token << ": " << error.why;
        partsToCome.push_back(script.keys);
    }
    nextPart = 0;
    moments.clear();

    const fs::path before = fs::current_path();
    fs::current_path(dir);
    headlessReset();
    headlessSetOutOfKeys(partUsedUp);
    queueNextPart();
    std::vector<std::string> argv = {"zummarix"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    try {
        runZummarix(int(raw.size() - 1), raw.data());
    } catch (const HeadlessOutOfKeys&) {}
    fs::current_path(before);

    // What the exit path would have released.
    for (SampleSlot& slot : editor.slots) releaseBlock(slot.buffer);
    for (uint8_t* image : {editor.screenCopy, editor.menuAreaImage, editor.fieldAreaImage, editor.horizontalMarker,
                           editor.verticalMarker, editor.knobImage})
        releaseBlock(image);
    editor = EditorState{};
    clearUndoHistory();
    headlessReset();
    EXPECT_EQ(moments.size(), parts.size()) << "the run ended before its keys did";
    return moments;
}

// Empty when the two moments hold the same slots, current slot and screen.
std::string differences(const Moment& a, const Moment& b) {
    std::string found;
    for (int s = 0; s < 3; ++s) {
        const SlotImage &x = a.slots[s], &y = b.slots[s];
        const std::string slot = " slot " + std::to_string(s + 1);
        if (x.length != y.length)
            found += slot + " length " + std::to_string(x.length) + " against " + std::to_string(y.length) + ";";
        if (x.name != y.name) found += slot + " name \"" + x.name + "\" against \"" + y.name + "\";";
        if (x.loaded != y.loaded) found += slot + " loaded " + std::to_string(x.loaded) + ";";
        if (x.buffer != y.buffer) {
            size_t i = 0;
            while (i < x.buffer.size() && i < y.buffer.size() && x.buffer[i] == y.buffer[i]) ++i;
            found += slot + " bytes differ from index " + std::to_string(i) + ";";
        }
    }
    if (a.currentSlot != b.currentSlot) found += " current slot " + std::to_string(a.currentSlot) + ";";
    if (a.screen.valid() || b.screen.valid()) {
        const int pixels = mismatches(a.screen, b.screen, 0, 0, 639, 199);
        if (pixels != 0) found += " " + std::to_string(pixels) + " pixels;";
    }
    return found;
}

std::string patterned(size_t n, uint32_t seed) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = char(seed >> 16);
    }
    return bytes;
}

// Slots 1 and 2 hold a.raw and b.raw, slot 3 is empty; c.raw and d.raw wait
// for Load.
fs::path sessionDir(const std::string& name, size_t firstSize = 3000) {
    fs::path dir = scratchDir(name);
    writeFileBytes(dir / "a.raw", patterned(firstSize, 1));
    writeFileBytes(dir / "b.raw", patterned(2000, 2));
    writeFileBytes(dir / "c.raw", patterned(700, 3));
    writeFileBytes(dir / "d.raw", patterned(9000, 4));
    return dir;
}
const std::vector<std::string> twoSounds = {"a.raw", "b.raw"};

std::string times(int n, const std::string& key) { return repeatKey(key, n); }

// Every part ends with a key that does nothing: the pass after it writes the
// current slot's heading where a plain pass does (the length at +200), which
// a pass that redraws the slot would put ten columns further right.
const std::string settle = " Space";

// ---- Each kind of step ----------------------------------------------------------

struct StepKind {
    const char* what;
    std::string chain; // from slot 1 over two slots, back at slot 1
    size_t steps;
};

const StepKind stepKinds[] = {
    {"Volume", "2 Up Up Enter Esc Tab 2 Down Enter Esc Tab Tab 2 Enter Esc", 3},
    {"Cut", "4 Enter Esc Tab 4 End Enter Esc Tab Tab 4 Home " + times(40, "Ctrl+Right") + "Enter Esc", 3},
    {"Fade both ways", "7 Enter Esc Tab 7 Home Ctrl+Enter Esc Tab Tab 7 Right Right Ctrl+Enter Enter Esc", 4},
    // At End the delay passes the end: the echo lands past a stretch of silence.
    {"Echo", "8 Down Enter Esc Tab 8 End Enter Esc Tab Tab 8 Left Enter Enter Esc", 4},
    {"Reverse", "5 i Tab 5 i Tab Tab 5 i", 3},
    {"Mirror", "6 i Tab 6 i Tab Tab 6 i", 3},
    // Slot 3 held nothing before the first Mix.
    {"Mix", "3 i Tab 2 Up Enter Esc Tab Tab 3 i", 3},
    // Slot 3 is loaded for the first time, then again.
    {"Load", "1 1 \"c.raw\" Enter 0 Tab Tab 1 1 \"d.raw\" Enter 1 \"c.raw\" Enter 0 Tab 1 1 \"d.raw\" Enter 0", 4},
};

TEST(UndoRedo, EachKindOfStepUndoesToTheStartAndRedoesToTheEnd) {
    for (const StepKind& kind : stepKinds) {
        const std::string undoAll = times(int(kind.steps), "Ctrl+Z");
        const std::string redoAll = times(int(kind.steps), "Ctrl+Y");
        std::vector<Moment> m = runInParts(sessionDir("undo-kinds"), twoSounds,
                                           {"Space" + settle, kind.chain + settle, undoAll + settle, redoAll + settle});
        ASSERT_EQ(m.size(), 4u) << kind.what;
        const Moment &start = m[0], &end = m[1], &undone = m[2], &redone = m[3];
        ASSERT_NE(differences(start, end), "") << kind.what << ": the chain changed nothing";
        EXPECT_EQ(end.history.undoable, kind.steps) << kind.what;
        EXPECT_EQ(differences(undone, start), "") << kind.what << ", undone";
        EXPECT_EQ(undone.history.undoable, 0u) << kind.what;
        EXPECT_EQ(undone.history.redoable, kind.steps) << kind.what;
        EXPECT_EQ(differences(redone, end), "") << kind.what << ", redone";
        EXPECT_EQ(redone.history.redoable, 0u) << kind.what;
    }
}

// Each undo takes back exactly one step, the last one anywhere first: halfway
// back the slots stand where the chain stood halfway.
TEST(UndoRedo, StepsAreTakenBackOneAtATimeAcrossSlotsInTheirOrder) {
    const std::string chain1 = "2 Up Enter Esc Tab", chain2 = "4 Enter Esc Tab Tab", chain3 = "5 i";
    std::vector<Moment> m = runInParts(
        sessionDir("undo-order"), twoSounds,
        {"Space" + settle, chain1, chain2, chain3 + settle, "Ctrl+Z", "Ctrl+Z", "Ctrl+Y", "Ctrl+Y"});
    ASSERT_EQ(m.size(), 8u);
    auto slotsOf = [](Moment moment) {
        moment.screen = Screen{};
        moment.currentSlot = 0;
        return moment;
    };
    EXPECT_EQ(differences(slotsOf(m[4]), slotsOf(m[2])), "") << "the Reverse of slot 1 taken back";
    EXPECT_EQ(differences(slotsOf(m[5]), slotsOf(m[1])), "") << "then the Cut of slot 2";
    EXPECT_EQ(differences(slotsOf(m[6]), slotsOf(m[2])), "") << "the Cut again";
    EXPECT_EQ(differences(slotsOf(m[7]), slotsOf(m[3])), "") << "the Reverse again";
    for (size_t i = 4; i < m.size(); ++i) EXPECT_EQ(m[i].currentSlot, 1) << "the current slot stays";
}

// ---- What is no step -------------------------------------------------------------

TEST(UndoRedo, WhatChangesNothingIsNoStepAndLeavesScreenAndSlots) {
    const struct {
        const char* what;
        std::string keys;
        size_t firstSize;
    } cases[] = {
        {"n to Reverse", "5 n", 3000},
        {"n to Mirror", "6 n", 3000},
        {"n to Mix", "3 n", 3000},
        {"Esc first in Volume", "2 Esc", 3000},
        {"Esc first in Cut", "4 Esc", 3000},
        {"Esc first in Fade", "7 Esc", 3000},
        {"Esc first in Echo", "8 Esc", 3000},
        {"a refused Mirror", "6 i", 40000},
        {"a Load that finds no file", "1 1 \"nothing.raw\" Enter Space 0", 3000},
        {"Ctrl+Z with nothing to undo", "Ctrl+Z", 3000},
        {"Ctrl+Y with nothing to redo", "Ctrl+Y", 3000},
    };
    for (const auto& c : cases) {
        std::vector<Moment> m = runInParts(sessionDir("no-step", c.firstSize), twoSounds,
                                           {"Space" + settle, c.keys + settle, "Ctrl+Z" + settle});
        ASSERT_EQ(m.size(), 3u) << c.what;
        EXPECT_EQ(differences(m[1], m[0]), "") << c.what;
        EXPECT_EQ(m[1].history.undoable + m[1].history.redoable, 0u) << c.what;
        EXPECT_EQ(differences(m[2], m[0]), "") << c.what << ", then Ctrl+Z";
    }
}

// Outside the main loop the two keys keep their old meaning: typed into a
// field they are refused like any control key.
TEST(UndoRedo, TheKeysAreTheMainLoopsOnly) {
    std::vector<Moment> m = runInParts(sessionDir("undo-field"), twoSounds,
                                       {"Space" + settle, "2 Up Enter Esc", "1 1 Ctrl+Z Ctrl+Y \"c.raw\" Enter 0"});
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[2].slots[0].name, "c.raw") << "the field took neither key";
    EXPECT_EQ(m[2].history.undoable, 2u);
}

// ---- Redo after a new step, and Save ---------------------------------------------

TEST(UndoRedo, ANewStepAfterTwoUndosLeavesNothingToRedo) {
    std::vector<Moment> m = runInParts(sessionDir("redo-dropped"), twoSounds,
                                       {"Space" + settle, "2 Up Enter Esc 2 Up Enter Esc Ctrl+Z Ctrl+Z 5 i" + settle,
                                        "Ctrl+Y" + settle, "Ctrl+Z" + settle});
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[1].history.undoable, 1u);
    EXPECT_EQ(m[1].history.redoable, 0u);
    EXPECT_EQ(differences(m[2], m[1]), "") << "Ctrl+Y did something";
    EXPECT_EQ(differences(m[3], m[0]), "") << "the Reverse taken back gives the start";
}

// Save is no step; the name it gives goes with the sound it saved: an undo
// of the step before it gives back the name from before that step, a redo
// the saved name, and a Load taken back gives the name before it.
TEST(UndoRedo, SaveIsNoStepAndItsNameGoesWithTheSoundSaved) {
    std::vector<Moment> m = runInParts(sessionDir("undo-save"), twoSounds,
                                       {"Space" + settle,
                                        "2 Up Enter Esc 1 2 " + times(5, "Backspace") + "\"z.raw\" Enter 0",
                                        "Ctrl+Z" + settle, "Ctrl+Y 1 1 \"c.raw\" Enter 0 Ctrl+Z" + settle});
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[1].history.undoable, 1u);
    EXPECT_EQ(m[2].slots[0].name, "a.raw") << "the Volume taken back";
    EXPECT_EQ(m[2].slots[0].buffer, m[0].slots[0].buffer);
    EXPECT_EQ(m[3].slots[0].name, "z.raw") << "the Load of c.raw taken back";
    EXPECT_EQ(m[3].slots[0].buffer, m[1].slots[0].buffer);
}

// A step that gives the slot the name it had already (a Load of the same
// file, a second Mix), then a Save under a new name: the undo gives back the
// name from before the step, not the saved one.
TEST(UndoRedo, AStepThatKeptTheNameGivesItBackOverASave) {
    const std::string saveAs = "1 2 " + times(8, "Backspace") + "\"f.raw\" Enter 0";
    const struct {
        const char* what;
        std::string step;
        int slot;
        const char* nameBefore;
    } cases[] = {
        {"a Load of a.raw over itself", "1 1 \"a.raw\" Enter 0 " + saveAs, 0, "a.raw"},
        {"a second Mix", "3 i Tab 2 Up Enter Esc Tab Tab 3 i Tab Tab " + saveAs, 2, "mix"},
    };
    for (const auto& c : cases) {
        const size_t i = size_t(c.slot);
        std::vector<Moment> m = runInParts(sessionDir("undo-kept-name"), twoSounds,
                                           {"Space" + settle, c.step + settle, "Ctrl+Z" + settle, "Ctrl+Y" + settle});
        ASSERT_EQ(m.size(), 4u) << c.what;
        EXPECT_EQ(m[1].slots[i].name, "f.raw") << c.what << ": the Save";
        EXPECT_EQ(m[2].slots[i].name, c.nameBefore) << c.what << ", undone";
        EXPECT_EQ(m[3].slots[i].name, "f.raw") << c.what << ", redone";
        EXPECT_EQ(m[3].slots[i].buffer, m[1].slots[i].buffer) << c.what << ", redone";
    }
}

// ---- The bound -------------------------------------------------------------------

// Full-slot Volume steps, each at 1.05, made as the view makes them; the bound
// lets the oldest go and the rest undo exactly.
TEST_F(EditorForEditViews, TheHistoryStaysWithinItsBoundAndUndoesItsStepsExactly) {
    clearUndoHistory();
    const std::string bytes = patterned(slotBufferSize, 9);
    holdSound(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(currentSlotRecord().length, maxLength);

    constexpr int stepCount = 300;
    std::vector<std::vector<uint8_t>> after = {slotSound()}; // after[k]: the sound after k steps
    for (int k = 1; k <= stepCount; ++k) {
        beginSlotChange(1);
        applyVolume(currentSlotRecord(), 72, 156);
        endSlotChange();
        after.push_back(slotSound());
        ASSERT_LE(undoHistoryUse().bytes, undoHistoryBound) << "after step " << k;
        if (k == 200) {
            EXPECT_EQ(undoHistoryUse().undoable, 200u) << "200 full-slot steps fit";
        }
    }
    // 16 MiB over a full slot's 64 KiB and the step's record: 255 at least.
    const UndoHistoryUse use = undoHistoryUse();
    EXPECT_GE(use.undoable, 255u);
    EXPECT_GT(use.dropped, 0u) << "the bound was never reached";
    EXPECT_EQ(use.undoable + use.dropped, size_t(stepCount));

    for (size_t n = 1; n <= use.undoable; ++n) {
        ASSERT_EQ(undoSlotChange(), 1) << n;
        ASSERT_EQ(slotSound(), after[size_t(stepCount) - n]) << "undo " << n;
    }
    EXPECT_EQ(undoSlotChange(), 0) << "the dropped steps are gone";
    EXPECT_EQ(slotSound(), after[size_t(stepCount) - use.undoable]);
    clearUndoHistory();
}

} // namespace
