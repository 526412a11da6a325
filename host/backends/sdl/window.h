// SPDX-License-Identifier: GPL-2.0-or-later
// The window that stands in for the monitor: it shows the 1-bit framebuffer
// of program/dos/graphics.h, colour 1 white and colour 0 black, with sharp
// pixels, stretched to a 4:3 picture (geometry.h) and kept in that shape with
// black bars when the user resizes it or goes full screen.
//
// Nothing here decides when to show a frame; main.cpp paces that. Showing a
// frame re-expands the framebuffer into the texture only when its version
// moved since the last frame.
#pragma once
#include <cstdint>

bool openWindow(int screenWidth, int screenHeight); // false: no window could be made (SDL_GetError says why)
void closeWindow();
bool windowOpen();

bool frameStale();         // the window shows something other than the framebuffer now
void presentFrame();       // show the framebuffer now
uint64_t lastPresentNs();  // when presentFrame last ran (monotonicNs clock)
void windowNeedsRepaint(); // exposed, resized, or the renderer lost its texture
void textureLost();
void toggleFullScreen();

uint64_t monotonicNs(); // the host's steady clock
