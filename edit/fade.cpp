#include "edit/commands.h"

// Still to come: the key reaches this routine in the main loop's order and does nothing yet.
void runFade() {}
