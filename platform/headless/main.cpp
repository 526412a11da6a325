// STUB
#include "core/program.h"
// The value runZummarix returns becomes the exit status of the process.
int main(int argc, char** argv) { return runZummarix(argc, argv); }
