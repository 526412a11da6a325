// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the edit view tests, in process on the headless key queue: the
// editor as start-up leaves it for the edit commands (silent buffers, the two
// marker images), keys queued as the key reader gives them, the screen taken
// at every key wait, and where the markers show on a screen.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "program/model/state.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/memory.h"
#include "tests/runner_test_support.h"

// A key as readKey returns it: below 0x100 an ordinary character, otherwise
// 0x100 + the scan code of an extended key.
constexpr int extended(int scanCode) { return 0x100 + scanCode; }
constexpr int kUp = extended(0x48), kDown = extended(0x50), kLeft = extended(0x4B), kRight = extended(0x4D),
              kHome = extended(0x47), kEnd = extended(0x4F), kCtrlLeft = extended(0x73), kCtrlRight = extended(0x74),
              kEnter = 13, kEsc = 27, kSpace = ' ';

// The screens seen at the key waits: one each time the program starts waiting
// for the next of the queued keys.
inline std::vector<Screen> keyWaitScreens;
inline std::vector<size_t> keyWaitMarks; // raw reads still queued when a key's wait starts
inline size_t keyWaitNext = 0;

inline void takeKeyWaitScreen() {
    if (keyWaitNext < keyWaitMarks.size() && headlessKeysLeft() == keyWaitMarks[keyWaitNext]) {
        keyWaitScreens.push_back(captureScreen());
        ++keyWaitNext;
    }
}

// Queues the keys and takes the screen at each of their waits.
inline void queueKeys(const std::vector<int>& keys) {
    size_t raw = headlessKeysLeft();
    for (int k : keys) raw += k >= 0x100 ? 2 : 1;
    keyWaitScreens.clear();
    keyWaitMarks.clear();
    keyWaitNext = 0;
    for (int k : keys) {
        keyWaitMarks.push_back(raw);
        raw -= k >= 0x100 ? 2 : 1;
        if (k >= 0x100) headlessQueueExtended(uint8_t(k - 0x100));
        else headlessQueueKey(uint8_t(k));
    }
    headlessSetBeforeRead(takeKeyWaitScreen);
}

// Markers as they show: a cursor inverts the frame's bottom row 192 under it
// (columns 6 to 633 are set there otherwise); a horizontal marker inverts
// column 7 of its row, where only `dottedRows` are set otherwise (Volume's
// reference lines) and the sound's dots are kept away by the tests.
struct ShownMarkers {
    std::vector<int> rows, columns;
    bool operator==(const ShownMarkers&) const = default;
};

inline ShownMarkers shownMarkers(const Screen& s, const std::vector<int>& dottedRows = {}) {
    ShownMarkers m;
    for (int y = 37; y <= 191; ++y) {
        bool dotted = std::find(dottedRows.begin(), dottedRows.end(), y) != dottedRows.end();
        if (s.at(7, y) != (dotted ? 1 : 0)) m.rows.push_back(y);
    }
    for (int x = 6; x <= 633; ++x)
        if (s.at(x, 192) == 0) m.columns.push_back(x);
    return m;
}

inline std::ostream& operator<<(std::ostream& out, const ShownMarkers& m) {
    out << "rows";
    for (int r : m.rows) out << " " << r;
    out << ", columns";
    for (int c : m.columns) out << " " << c;
    return out;
}

// The editor with slot 1 current and the marker images of start-up.
class EditorForEditViews : public ::testing::Test {
  protected:
    void SetUp() override {
        headlessReset();
        initGraph(adapterCga, cgaHighMode);
        editor = EditorState{};
        // Taken from a frame round the whole screen, as start-up takes them
        // from the title's outer frame.
        rectangle(0, 0, 639, 199);
        editor.horizontalMarker = allocBlock(imageSize(0, 0, 619, 0));
        getImage(0, 0, 619, 0, editor.horizontalMarker);
        editor.verticalMarker = allocBlock(imageSize(0, 0, 0, 155));
        getImage(0, 0, 0, 155, editor.verticalMarker);
        clearDevice();
        for (SampleSlot& slot : editor.slots) {
            slot.buffer = allocBlock(slotBufferSize);
            std::memset(slot.buffer, silenceByte, slotBufferSize);
        }
    }

    void TearDown() override {
        for (SampleSlot& slot : editor.slots) releaseBlock(slot.buffer);
        releaseBlock(editor.horizontalMarker);
        releaseBlock(editor.verticalMarker);
        editor = EditorState{};
        headlessReset();
        keyWaitScreens.clear();
        keyWaitMarks.clear();
    }

    // The current slot holding `bytes` as a loaded sound.
    static void holdSound(const std::vector<uint8_t>& bytes, const char* name = "snd.raw") {
        SampleSlot& slot = currentSlotRecord();
        std::copy(bytes.begin(), bytes.end(), slot.buffer);
        slot.length = int32_t(bytes.size()) - 1;
        slot.name = name;
        slot.loaded = 1;
        slot.redraw = 0;
    }

    static std::vector<uint8_t> slotSound() {
        const SampleSlot& slot = currentSlotRecord();
        return std::vector<uint8_t>(slot.buffer, slot.buffer + slot.length + 1);
    }
};
