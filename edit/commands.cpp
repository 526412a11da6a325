#include "edit/commands.h"

// Placeholders until the edit view lands: each key already reaches its routine
// in the main loop's order, and does nothing yet.
void runVolume() {}  // level markers and the rescale come with the edit view
void runMix() {}     // needs the yes/no prompt and slot 3's redraw
void runCut() {}     // needs the two position cursors of the edit view
void runReverse() {} // needs the yes/no prompt
void runMirror() {}  // needs the yes/no prompt
void runFade() {}    // needs the position cursor of the edit view
void runEcho() {}    // needs the cursor and the level markers of the edit view
