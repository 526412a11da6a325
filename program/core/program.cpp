// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/core/program.h"
#include "program/core/mainloop.h"
#include "program/core/startup.h"
#include "program/model/state.h"

// Runs start-up and then the main loop; a failed start-up skips the loop and gives status 1.
int runZummarix(int argc, char** argv) {
    if (!startUp(argc, argv)) return 1;
    runMainLoop();
    return 0;
}

int16_t currentTuning() { return editor.tuning; }
