/*
 * Answers false to every load and save, leaving slot and disk untouched.
 */
#include "files/soundfile.h"
// STUB
bool readSoundFile(SampleSlot&, const char*) { return false; }
bool writeSoundFile(const SampleSlot&, const char*) { return false; }
