// SPDX-License-Identifier: GPL-2.0-or-later
// The program's entry, called by each back end's main() with the command line
// the user gave (argv[0] is the program's name). Returns the exit status.
#pragma once
#include <cstdint>

int runZummarix(int argc, char** argv);

// The tuning the slider stands at, for a back end that must match playback's
// pace (the page resamples imported audio to its byte rate).
int16_t currentTuning();
