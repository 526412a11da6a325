// SPDX-License-Identifier: GPL-2.0-or-later
// The editing commands of keys "2" to "8", each a routine without arguments
// working on the current slot. The main loop calls one only while the current
// slot has held a sound.
#pragma once

void runVolume();  // "2": rescale about 127 with the level markers
void runMix();     // "3": slots 1 and 2 into slot 3, after a confirmation
void runCut();     // "4": remove the stretch between two cursors
void runReverse(); // "5": the sound backwards, after a confirmation
void runMirror();  // "6": the sound followed by its reversed copy, after a confirmation
void runFade();    // "7": fade out from the cursor, or in up to it
void runEcho();    // "8": a decaying echo that lengthens the sound
