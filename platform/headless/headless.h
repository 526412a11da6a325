// The headless back end: no window, keys from a queue, port writes logged.
// The runner (main.cpp) fills the queue from a key script; tests in the same
// process use these calls directly.
//
// When the program asks for a key and the queue is empty, the out-of-keys
// handler runs. Its default throws HeadlessOutOfKeys, so a test can run a
// command until it waits for input; the runner writes its final snapshot and
// ends with status 3 instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct HeadlessOutOfKeys {};

struct PortWriteRecord {
    uint64_t timeNs; // emulated time of the write
    uint16_t port;
    uint8_t value;
};

void headlessReset();                    // empty queue and logs, adapter 9
void headlessSetAdapter(int adapterClass);
void headlessQueueKey(uint8_t rawByte);  // one raw read's byte (0 then scan code for extended keys)
void headlessQueueText(const std::string& dosBytes);
void headlessQueueExtended(uint8_t scanCode);
size_t headlessKeysLeft();
void headlessSetOutOfKeys(void (*handler)());
// Called just before each raw read is answered (the runner takes snapshots here).
void headlessSetBeforeRead(void (*hook)());

const std::vector<PortWriteRecord>& headlessPortLog();
uint64_t headlessWaitedMicroseconds();   // sum of all timed waits
int headlessGraphicsOpenCount();         // how often graphics was opened
bool headlessGraphicsIsOpen();

// The framebuffer as a binary PGM (0 black, 255 white). False when it could not be written.
bool writeScreenPgm(const std::string& path);
