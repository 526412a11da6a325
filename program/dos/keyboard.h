// SPDX-License-Identifier: GPL-2.0-or-later
// Keyboard: stands in for the DOS console's key test and key read.
// A key press gives one byte; an extended key (arrows, function keys, Alt+
// letters) gives two reads, 0 and then its PC scan code. Letters with accents
// arrive as their DOS code page bytes. Nothing is echoed.
#pragma once
#include <cstdint>

bool keyWaiting(); // is a key waiting? never blocks
int readRawKey();  // blocks until a key comes, sleeping (no busy wait); 0..255
int16_t readKey(); // character, or an extended key's scan code; signed
// A line of text is read (true) or ended: a back end whose keyboard is shown
// on the screen brings it up. What the keys give does not change.
void textEntry(bool reading);

// Key codes as readKey gives them.
enum : int16_t {
    keyBackspace = 8,
    keyTab = 9,
    keyCtrlEnter = 10,
    keyEnter = 13,
    keyEsc = 27,
    keyRecord = 18, // Ctrl+R: ours, a key the original ignored
    keyRedo = 25,
    keyUndo = 26, // Ctrl+Y, Ctrl+Z: ours, keys the original ignored
    keyUp = 0x48,
    keyLeft = 0x4B,
    keyRight = 0x4D,
    keyDown = 0x50,
    keyHome = 0x47,
    keyEnd = 0x4F,
    keyCtrlLeft = 0x73,
    keyCtrlRight = 0x74,
};
