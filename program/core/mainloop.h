// SPDX-License-Identifier: GPL-2.0-or-later
// The main loop: the only control structure after start-up. Reads one key at
// a time, moves the tuning slider in place, handles Enter and Tab itself and
// runs every other command to completion. Around each command the whole screen
// is saved into screenCopy and put back at the next pass, so whatever the
// command drew vanishes and only the slots it marked for redrawing are drawn.
#pragma once
#include <cstdint>

// From start-up's end to the exit path (farewell, settings written); returns
// when the user has confirmed "0".
void runMainLoop();

// Left or Right (`key`): knob one column and tuning 2 within the bounds,
// the number rewritten in any case.
void sliderStep(int16_t key);
