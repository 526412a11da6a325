/*
 * Both functions are empty: calling them shows nothing and returns at once.
 */
#include "intro/title.h"
// STUB
void showTitleScreen() {}
void showFarewell() {}
