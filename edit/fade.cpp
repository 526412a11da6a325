#include "edit/commands.h"
#include "edit/operations.h"

void runFade() { runEditMode(EditCommand::fade); }

// Still to come: the two ramps.
void applyFadeOut(SampleSlot&, int16_t) {}
void applyFadeIn(SampleSlot&, int16_t) {}
