#include "core/program.h"
// STUB
int runZummarix(int, char**) { return 0; }
