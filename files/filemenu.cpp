#include "files/filemenu.h"
// STUB
void runFileMenu() {}
