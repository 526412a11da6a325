// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/screen/waveform.h"

#include <cstdio>

#include "program/model/state.h"
#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "program/screen/widgets.h"

// The marks are the code page's guillemets, which the 8x8 font has (0xAE,
// 0xAF). Cut, a name of another folder ("/home/ana/hangok/dob.raw") keeps
// what tells the slots apart (docs/FAITHFUL.md, "A long name is cut to its
// heading's place").
std::string headingName(const std::string& name) {
    if (name.size() <= headingNameCells) return name;
    constexpr auto before = dos("«"), after = dos("»"); // text: none, marks of a cut name
    const std::size_t kept = headingNameCells - 1;
    if (name.find('/') != std::string::npos) return before.c_str() + name.substr(name.size() - kept);
    return name.substr(0, kept) + after.c_str();
}

// Fast drawing plots every step-th byte. The step is the length in units of
// 6,400 bytes, and a step of 2 or less means every byte: so there is never a
// step of 2, and a sound below 19,200 bytes is always drawn whole.
static int32_t thinningStep(int32_t length, uint8_t thin) {
    if (!thin) return 1;
    auto step = static_cast<int32_t>(static_cast<double>(length) / 6400.0);
    return step <= 2 ? 1 : step;
}

void drawWaveform(const uint8_t* samples, int32_t length, int16_t left, int16_t top, int16_t right, int16_t bottom,
                  uint8_t clearFirst, const char* label, uint8_t labelColour, uint8_t thin) {
    if (clearFirst) clearRect(left, top, right, bottom);

    auto width = static_cast<int16_t>(right - left);
    auto height = static_cast<int16_t>(bottom - top);
    // Single precision on purpose: the rounded scale lifts some bytes one row
    // (byte 15 of a panel lands on row 100, not 101), and the screens show it.
    float scale = static_cast<float>(height) / 255.0f;
    int32_t step = thinningStep(length, thin);

    clearRect(static_cast<int16_t>(left + 85), static_cast<int16_t>(top - 9), static_cast<int16_t>(left + 270),
              static_cast<int16_t>(top - 2));
    char lengthText[12];
    std::snprintf(lengthText, sizeof lengthText, "%d", static_cast<int>(length));
    setColor(labelColour);
    outTextXY(left + headingNameOffset, top - 9, headingName(label ? label : "").c_str());
    outTextXY(left + 210, top - 9, lengthText);
    setColor(1);

    if (!samples) return;
    for (int64_t i = 0; i <= length; i += step) {
        uint8_t b = samples[i];
        if (b == 255) continue;
        // A 32-bit product and quotient, whose low 16 bits are added to left.
        // A sound of length 0 has only index 0, which belongs on the left edge.
        int16_t x = left;
        if (length != 0) {
            auto product = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(i));
            x = static_cast<int16_t>(left + static_cast<int16_t>(product / length));
        }
        auto y = static_cast<int>(static_cast<double>(bottom) - static_cast<double>(b) * static_cast<double>(scale));
        putPixel(x, y, 1);
    }
}

void drawSlotPanel(uint8_t slot) {
    const SampleSlot& s = editor.slots[slot - 1];
    const SlotPlace& place = slotPlaces[slot - 1];
    drawWaveform(s.buffer, s.length, place.x, place.y, place.right, place.bottom, 1, s.name.c_str(), 1,
                 editor.fastDraw);
}
