// SPDX-License-Identifier: GPL-2.0-or-later
// What the sound libraries tell the user. ALSA prints a screenful of its own
// lines where no sound card is; the window says it in one line of its own.
#pragma once

void quietSoundLibraries(); // before SDL's audio is first started
void reportNoAudioDevice(); // the device could not be opened: said once a run
