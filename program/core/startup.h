// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: from the program's entry to the main loop's first step. Opens the
// graphics screen, shows the title, allocates the slots' buffers and the kept
// screen images, loads the command line's sound files, draws the main screen,
// reads the settings and puts the tuning slider's knob and number in place.
#pragma once

struct GraphicsChoice {
    int driver;
    int mode;
};

// The driver and mode opened for a detected adapter class: CGA's 640x200 for
// every colour adapter, Hercules for Hercules, anything else passed on as it is.
GraphicsChoice graphicsModeFor(int adapterClass);

// Runs start-up in its order. False when memory ran out: graphics is closed
// again, the message is on stderr, and the program should end with status 1.
bool startUp(int argc, char** argv);

// With one to three arguments, each file into its slot (1, 2, 3); a file that
// cannot be opened leaves its slot empty. Four or more load nothing. The
// slot's name is the argument in the code page (program/dos/hostfile.h).
void loadCommandLine(int argc, char** argv);
