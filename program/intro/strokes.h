// SPDX-License-Identifier: GPL-2.0-or-later
// The two small pictures of the title screen, drawn point by point.
//
// pictureStrokes holds 15 tables one after another, each one stroke of a
// picture: entries of two bytes, x then y, offsets from the picture's origin
// ((115,110) for tables 1 to 6 in the left box, (368,114) for tables 7 to 15
// in the right box). Every table ends with the entry (0,0); no other entry
// has an x of 0.
#pragma once
#include <cstdint>

constexpr int pictureStrokeTables = 15;
constexpr int pictureStrokesBytes = 1046;
extern const uint8_t pictureStrokes[pictureStrokesBytes];
