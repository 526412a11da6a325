// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl+R: a recording into the current slot, at the byte rate playback has at
// the current tuning, until a key or the slot's limit stops it. One undo
// step; the slot is named recordingName. Without a device, a message and the
// slot as it was. Ours, on a key the original ignored.
#pragma once
#include <cstdint>

void recordSound();

// How often the recording looks for new bytes and a key, in emulated time:
// a key stops it within a millisecond.
constexpr uint32_t capturePollMicroseconds = 1000;
