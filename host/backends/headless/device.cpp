// SPDX-License-Identifier: GPL-2.0-or-later
// The headless device: keys come from a queue, waits only add up, port writes
// are kept in memory, and the screen is the shared framebuffer, written out as
// PGM on request.
#include "program/dos/device.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/hostfile.h"
#include "program/dos/keyboard.h"
#include <cstdio>
#include <deque>
#include <string>

namespace {
int adapterClass = adapterVga;
std::deque<uint8_t> keyQueue; // raw reads still to come, oldest first
std::vector<PortWriteRecord> portLog;
std::vector<size_t> soundStarts; // the port log's length each time the program asked for a key
uint64_t waitedMicroseconds = 0;
uint64_t pacedMicroseconds = 0;
int paceSteps = 0;
int graphicsOpenCount = 0;
bool graphicsIsOpen = false;

void throwOutOfKeys() { throw HeadlessOutOfKeys{}; }
void (*outOfKeys)() = throwOutOfKeys;
void (*beforeRead)() = nullptr;
void (*onPace)() = nullptr;
void (*onPortWrite)(const PortWriteRecord&) = nullptr;

// The program asks for a key: the runner's snapshots are due now, and an empty
// queue means the script is over.
void programAsksForKey() {
    if (soundStarts.empty() || soundStarts.back() != portLog.size()) soundStarts.push_back(portLog.size());
    if (beforeRead) beforeRead();
    if (keyQueue.empty()) outOfKeys();
}
} // namespace

// ---- device.h -------------------------------------------------------------

int deviceAdapter() { return adapterClass; }

void deviceGraphicsOpened(int, int) {
    ++graphicsOpenCount;
    graphicsIsOpen = true;
}

void deviceGraphicsClosed() { graphicsIsOpen = false; }

void deviceWait(uint32_t microseconds) { waitedMicroseconds += microseconds; }

void devicePaceDrawing(uint32_t microseconds) {
    pacedMicroseconds += microseconds;
    ++paceSteps;
    if (onPace) onPace();
}

void devicePortWrite(uint16_t port, uint8_t value, uint64_t emulatedNs) {
    portLog.push_back(PortWriteRecord{emulatedNs, port, value});
    if (onPortWrite) onPortWrite(portLog.back());
}

// ---- keyboard.h -----------------------------------------------------------

bool keyWaiting() {
    programAsksForKey();
    return !keyQueue.empty();
}

void textEntry(bool) {}

int readRawKey() {
    programAsksForKey();
    // A blocking read can never be answered from an empty queue: a handler
    // that returns without queueing keys must not leave the program hanging.
    if (keyQueue.empty()) throw HeadlessOutOfKeys{};
    uint8_t key = keyQueue.front();
    keyQueue.pop_front();
    return key;
}

// ---- headless.h -----------------------------------------------------------

void headlessReset() {
    keyQueue.clear();
    portLog.clear();
    soundStarts.clear();
    waitedMicroseconds = 0;
    pacedMicroseconds = 0;
    paceSteps = 0;
    graphicsOpenCount = 0;
    adapterClass = adapterVga;
    outOfKeys = throwOutOfKeys;
    beforeRead = nullptr;
    onPace = nullptr;
    onPortWrite = nullptr;
}

void headlessSetAdapter(int adapter) { adapterClass = adapter; }

void headlessQueueKey(uint8_t rawByte) { keyQueue.push_back(rawByte); }

void headlessQueueText(const std::string& dosBytes) {
    for (char c : dosBytes) keyQueue.push_back(static_cast<uint8_t>(c));
}

void headlessQueueExtended(uint8_t scanCode) {
    keyQueue.push_back(0);
    keyQueue.push_back(scanCode);
}

size_t headlessKeysLeft() { return keyQueue.size(); }

void headlessSetOutOfKeys(void (*handler)()) { outOfKeys = handler ? handler : throwOutOfKeys; }

void headlessSetBeforeRead(void (*hook)()) { beforeRead = hook; }

void headlessSetOnPace(void (*hook)()) { onPace = hook; }

void headlessSetOnPortWrite(void (*hook)(const PortWriteRecord&)) { onPortWrite = hook; }

const std::vector<PortWriteRecord>& headlessPortLog() { return portLog; }

const std::vector<size_t>& headlessSoundStarts() { return soundStarts; }

std::string headlessPortLogText() {
    std::string text;
    text.reserve(portLog.size() * 16);
    char line[48];
    for (const PortWriteRecord& w : portLog) {
        int n = std::snprintf(line, sizeof line, "%llu %x %x\n", static_cast<unsigned long long>(w.timeNs / 1000),
                              unsigned(w.port), unsigned(w.value));
        text.append(line, size_t(n));
    }
    return text;
}

uint64_t headlessWaitedMicroseconds() { return waitedMicroseconds; }

uint64_t headlessPacedMicroseconds() { return pacedMicroseconds; }

int headlessPaceSteps() { return paceSteps; }

int headlessGraphicsOpenCount() { return graphicsOpenCount; }

bool headlessGraphicsIsOpen() { return graphicsIsOpen; }


bool writeScreenPgm(const std::string& path) {
    const int width = screenWidth(), height = screenHeight();
    const uint8_t* pixels = framebuffer();
    if (width <= 0 || height <= 0 || !pixels) return false;
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    size_t header = bytes.size();
    bytes.resize(header + size_t(width) * size_t(height));
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) bytes[header + i] = pixels[i] ? char(255) : char(0);
    return replaceFile(path, bytes);
}
