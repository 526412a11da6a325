#include "edit/commands.h"
#include "edit/operations.h"

void runVolume() { runEditMode(EditCommand::volume); }

// Still to come: the rescale about 127.
void applyVolume(SampleSlot&, int16_t, int16_t) {}
