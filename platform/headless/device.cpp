// STUB
#include "platform/device.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
int deviceAdapter() { return 9; }
void deviceGraphicsOpened(int, int) {}
void deviceGraphicsClosed() {}
void deviceWait(uint32_t) {}
void devicePortWrite(uint16_t, uint8_t, uint64_t) {}
bool keyWaiting() { return false; }
// Throws at once instead of blocking: keyWaiting never reports a key, so none could end the wait.
int readRawKey() { throw HeadlessOutOfKeys{}; }
