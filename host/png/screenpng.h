// SPDX-License-Identifier: GPL-2.0-or-later
// PNG pictures of the 1-bit screen: the headless runner's --png snapshots,
// the README's screenshots and the desktop icon. Encoded by libpng, kept apart
// from the program's library so that the program itself needs nothing but the
// standard library.
//
// Guarantees:
// - Pixels are 0 or 1 (any non-zero byte counts as 1), row by row from the top
//   left; colour 1 is written white, colour 0 black, as 1-bit grey.
// - `scaleX` x `scaleY` enlarges every pixel to a block (1 to 16 each), so a
//   picture can keep the 4:3 look of the DOS screen (2x5 for 640x200).
// - A file is written whole or not at all (program/dos/hostfile.h); false when it
//   could not be, or the arguments make no picture.
#pragma once
#include <cstdint>
#include <string>

bool encodePng(const uint8_t* pixels, int width, int height, int scaleX, int scaleY, std::string& png);
bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, int scaleX = 1, int scaleY = 1);
// The whole framebuffer of the mode (program/dos/graphics.h).
bool writeScreenPng(const std::string& path, int scaleX = 1, int scaleY = 1);
