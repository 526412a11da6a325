#include "edit/commands.h"
#include "edit/operations.h"

void runCut() { runEditMode(EditCommand::cut); }

// Still to come: Cut's cursor keys and clamps, and the cut itself.
void moveCutCursors(EditMarkers&, int16_t) {}
void applyCut(SampleSlot&, int16_t, int16_t) {}
