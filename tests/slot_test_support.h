// SPDX-License-Identifier: GPL-2.0-or-later
// A slot with a whole buffer of its own, for the byte work of the edit
// commands run without the program. Bytes past the sound hold 99, so a write
// or a read past the old end shows.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>
#include "program/model/state.h"

constexpr uint8_t pastTheSound = 99;

struct OwnSlot {
    OwnSlot(const OwnSlot&) = delete; // the slot points into its own bytes
    std::vector<uint8_t> bytes = std::vector<uint8_t>(slotBufferSize, pastTheSound);
    SampleSlot slot;
    OwnSlot() { slot.buffer = bytes.data(); }
    // A sound of length + 1 bytes, all `fill`.
    OwnSlot(int32_t length, uint8_t fill) : OwnSlot() {
        std::fill(bytes.begin(), bytes.begin() + length + 1, fill);
        slot.length = length;
        slot.loaded = 1;
    }
    void hold(const std::vector<uint8_t>& sound) {
        std::copy(sound.begin(), sound.end(), bytes.begin());
        slot.length = int32_t(sound.size()) - 1;
        slot.loaded = 1;
    }
    std::vector<uint8_t> sound() const { return {bytes.begin(), bytes.begin() + slot.length + 1}; }
};
