// The program's entry, called by each back end's main() with the command line
// the user gave (argv[0] is the program's name). Returns the exit status.
#pragma once

int runZummarix(int argc, char** argv);
