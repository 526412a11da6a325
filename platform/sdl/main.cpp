// STUB
#include "core/program.h"
#include "platform/device.h"
#include "platform/keyboard.h"
int deviceAdapter() { return 9; }
void deviceGraphicsOpened(int, int) {}
void deviceGraphicsClosed() {}
void deviceWait(uint32_t) {}
bool keyWaiting() { return false; }
// Returns at once with the same key on each call, even though keyWaiting reports that none waits.
int readRawKey() { return '0'; }
int main(int argc, char** argv) { return runZummarix(argc, argv); }
