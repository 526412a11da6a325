#include "edit/commands.h"
#include "edit/operations.h"

void runEcho() { runEditMode(EditCommand::echo); }

// Still to come: the forward echo pass.
void applyEcho(SampleSlot&, int16_t, int16_t, int16_t) {}
