// SPDX-License-Identifier: GPL-2.0-or-later
// What each back end (SDL window, headless runner, web page) provides to the
// shared platform code: the one complete list of what a back end defines.
// Program code never includes this.
#pragma once
#include <cstdint>

int deviceAdapter();                              // the adapter class to report
void deviceGraphicsOpened(int width, int height); // a screen of this size now exists
void deviceGraphicsClosed();
void deviceWait(uint32_t microseconds);        // after the emulated clock moved
void devicePaceDrawing(uint32_t microseconds); // paceDrawing(): show the screen, let this much real time pass
void devicePortWrite(uint16_t port, uint8_t value, uint64_t emulatedNs);

// The keyboard the program reads through program/dos/keyboard.h (declared there
// too, so program code need not include this).
bool keyWaiting();            // is a key waiting? never blocks
int readRawKey();             // blocks until a key comes, sleeping; 0..255
void textEntry(bool reading); // the field editor reads a line of text (true), or has ended it

// The capture Ctrl+R records from, through program/dos/capture.h (declared
// there): startCapture, takeCapture, stopCapture.
