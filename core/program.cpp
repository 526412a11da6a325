// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/program.h"
#include "core/mainloop.h"
#include "core/startup.h"
#include "model/state.h"

int runZummarix(int argc, char** argv) {
    // A failed start gives exit status 1 and the main loop is never entered.
    if (!startUp(argc, argv)) return 1;
    runMainLoop();
    return 0;
}

int16_t currentTuning() { return editor.tuning; }
