// SPDX-License-Identifier: GPL-2.0-or-later
// What each edit-view command does to a slot when Enter (or Fade's Ctrl+Enter)
// is pressed, at the marker positions of that moment. Plain byte work on the
// slot given, no drawing: the edit mode calls them, and so can tests.
#pragma once
#include <cstdint>

#include "program/edit/editview.h"
#include "program/model/state.h"

void applyVolume(SampleSlot& slot, int16_t upper, int16_t lower);
void moveCutCursors(EditMarkers& markers, int16_t key); // Cut's own keys and clamps
// The cursors as Cut's clamps leave them after Enter, 8 <= left < right <= 632;
// any 7 <= left <= right <= 632 keeps the new length within 0..length.
void applyCut(SampleSlot& slot, int16_t leftCursor, int16_t rightCursor);
void applyFadeOut(SampleSlot& slot, int16_t cursorX);
void applyFadeIn(SampleSlot& slot, int16_t cursorX);
void applyEcho(SampleSlot& slot, int16_t upper, int16_t lower, int16_t cursorX);
