// SPDX-License-Identifier: GPL-2.0-or-later
// The editor's whole state, owned by the main loop and reached directly by the
// commands (routines without arguments). One instance: `editor`.
#pragma once
#include <cstdint>
#include <string>

// The defaults and limits, each written here once.
constexpr int slotBufferSize = 65535; // bytes of each slot's buffer
constexpr int32_t maxLength = 65534;  // the largest `length`: the buffer's last index
constexpr uint8_t silenceByte = 127;  // a fresh buffer, and every byte past a sound's end
constexpr int16_t defaultTuning = 64; // the slider at start-up, before the settings
constexpr int16_t lowestTuning = -99; // the number cell beside the slider has three characters
constexpr int16_t highestTuning = 999;
constexpr uint16_t defaultOutputPort = 0x378; // the first parallel port
constexpr int16_t maxDirectoryChars = 20;     // the longest sampleDirectory the program holds

// One of the three sample slots. Its sound is buffer[0..length], inclusive.
struct SampleSlot {
    std::string name = "            "; // heading text; twelve spaces until named
    uint8_t* buffer = nullptr;         // slotBufferSize bytes, from start-up to exit
    int32_t length = 0;                // index of the sound's last byte
    uint8_t loaded = 0;                // a sound has been put here (never cleared)
    uint8_t redraw = 0;                // draw the panel at the next pass
};

// Where a slot's panel lies on the main screen (its selection box is
// drawSlotMarkers' own).
struct SlotPlace {
    int16_t x, y;          // top-left corner of the waveform panel
    int16_t right, bottom; // bottom-right corner of the panel
};
constexpr SlotPlace slotPlaces[3] = {
    {7, 37, 315, 105},
    {7, 123, 315, 191},
    {324, 37, 632, 105},
};

struct EditorState {
    SampleSlot slots[3];                     // slots[0] is "1. minta"
    uint8_t currentSlot = 1;                 // 1..3: the slot the commands work on
    int16_t lastKey = 0;                     // the key the main loop dispatched last
    uint8_t fastDraw = 1;                    // thin long waveforms (Enter toggles)
    int16_t tuning = defaultTuning;          // playback delay count, the slider
    int16_t knobX = 455;                     // left column of the slider knob, row 114
    uint16_t outputPort = defaultOutputPort; // I/O port playback writes to
    std::string sampleDirectory;             // put in front of file names; at most maxDirectoryChars
    char tuningText[8] = "";                 // tuning in decimal, shown at (591,114)
    char lengthText[8] = "";                 // current slot's length for its heading

    // Screen images kept for the whole run.
    uint8_t* screenCopy = nullptr;       // the whole screen, the main loop's copy
    uint8_t* menuAreaImage = nullptr;    // File menu status area (360,180)-(600,198)
    uint8_t* fieldAreaImage = nullptr;   // under a field's text, up to (414,187)-(588,195)
    uint8_t* horizontalMarker = nullptr; // 620 x 1 solid line, edit view
    uint8_t* verticalMarker = nullptr;   // 1 x 156 solid column, edit view
    uint8_t* knobImage = nullptr;        // the slider knob, 22 x 7
};

extern EditorState editor;

inline SampleSlot& currentSlotRecord() { return editor.slots[editor.currentSlot - 1]; }
inline const SlotPlace& currentSlotPlace() { return slotPlaces[editor.currentSlot - 1]; }
