// SPDX-License-Identifier: GPL-2.0-or-later
// The headless back end: no window, keys from a queue, port writes logged,
// waits and drawing paces only counted.
// The runner (main.cpp) fills the queue from a key script; tests in the same
// process use these calls directly.
//
// "The program asks for a key" means keyWaiting() or readRawKey(): each such
// call first runs the before-read hook, and then, when the queue is empty, the
// out-of-keys handler. Its default throws HeadlessOutOfKeys, so a test can run
// a command until it waits for input; the runner writes its final snapshot and
// ends with status 3 instead. A handler that returns may queue more keys; if
// it queued none, keyWaiting() says false and readRawKey() throws
// HeadlessOutOfKeys (a blocking read never hangs).
#pragma once
#include <cstdint>
#include "program/dos/port.h"
#include <string>
#include <vector>

struct HeadlessOutOfKeys {};

void headlessReset(); // empty queue and logs, counters 0, adapterVga, default handler, no hooks
void headlessSetAdapter(int adapterClass);
void headlessQueueKey(uint8_t rawByte); // one raw read's byte (0 then scan code for extended keys)
void headlessQueueText(const std::string& dosBytes);
void headlessQueueExtended(uint8_t scanCode);
// After the keys queued so far: the program asks for the next key in vain
// until this much emulated time has passed since it first asked. A blocking
// read, or a test for a key asked twice with no time gone by (a loop on the
// key alone), moves the emulated clock to the end at once.
void headlessQueueWait(uint32_t milliseconds);
size_t headlessKeysLeft();
void headlessSetOutOfKeys(void (*handler)()); // nullptr: back to the default (throw)
// Called each time the program asks for a key, before it is answered (the
// runner takes its snapshots here).
void headlessSetBeforeRead(void (*hook)());
// Called at each drawing pace, after it is counted (a test sees the drawing
// step by step there).
void headlessSetOnPace(void (*hook)());
// Called at each port write, after it is logged (a test plays it on a real
// port's path there, as the window would).
void headlessSetOnPortWrite(void (*hook)(const PortWriteRecord& write));

// The capture device of program/dos/capture.h (the runner's --record): each
// call is given the emulated time since startCapture. None set (the default):
// there is no device, and startCapture says so on stderr.
struct HeadlessCapture {
    bool (*start)(int16_t tuning);
    int32_t (*take)(uint8_t* buffer, int32_t capacity, uint64_t elapsedNs);
    int32_t (*stop)(uint8_t* buffer, int32_t capacity, uint64_t elapsedNs);
};
void headlessSetCapture(const HeadlessCapture* capture); // nullptr: none

const std::vector<PortWriteRecord>& headlessPortLog();
// Where the program waited for a key: for each time it asked, the index in the
// port log of the next write (ascending, no repeats; the window lets a sound
// finish there).
const std::vector<size_t>& headlessSoundStarts();
// The log as the runner's --port-log writes it: a line per write, the emulated
// time in whole microseconds, the port and the byte in lower-case hex without
// padding, single spaces between ("12345 378 ff").
std::string headlessPortLogText();
uint64_t headlessWaitedMicroseconds(); // sum of all timed waits
uint64_t headlessPacedMicroseconds();  // sum of all drawing paces (never waited for)
int headlessPaceSteps();               // how many drawing paces there were
int headlessGraphicsOpenCount();       // how often graphics was opened
bool headlessGraphicsIsOpen();

// The whole framebuffer of the mode (screenWidth x screenHeight) as a binary
// PGM, P5 maxval 255: 0 for colour 0, 255 for colour 1. False when it could
// not be written.
bool writeScreenPgm(const std::string& path);
