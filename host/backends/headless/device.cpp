// SPDX-License-Identifier: GPL-2.0-or-later
// The headless device: keys come from a queue, waits only add up, port writes
// are kept in memory, and the screen is the shared framebuffer, written out as
// PGM on request.
#include "program/dos/device.h"
#include "program/dos/capture.h"
#include "program/dos/timing.h"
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
size_t keysTaken = 0;         // raw reads answered so far

struct KeyWait {
    size_t keysBefore; // due when this many raw reads have been answered
    uint64_t ns;
};
std::deque<KeyWait> keyWaits;
uint64_t waitStartNs = UINT64_MAX;      // when the program first asked during the first wait; MAX: not yet
uint64_t lastWaitingAskNs = UINT64_MAX; // the clock at the last keyWaiting a wait answered

const HeadlessCapture* capture = nullptr;
bool capturing = false;
uint64_t captureStartNs = 0;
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

// A wait due now that has not run out: true, and the key is not there yet.
// Once its time has passed it is gone, and the next wait may start.
bool inKeyWait() {
    while (!keyWaits.empty() && keyWaits.front().keysBefore == keysTaken) {
        const uint64_t now = emulatedNanoseconds();
        if (waitStartNs == UINT64_MAX) waitStartNs = now;
        if (now - waitStartNs < keyWaits.front().ns) return true;
        keyWaits.pop_front();
        waitStartNs = UINT64_MAX;
    }
    return false;
}

// The clock moved on to the end of the waits due, as the program sits waiting
// for the key; then the script may be over.
void passKeyWait() {
    while (inKeyWait()) passWaitingTime(waitStartNs + keyWaits.front().ns - emulatedNanoseconds());
    if (keyQueue.empty()) outOfKeys();
}

// The program asks for a key: the runner's snapshots are due now, and an empty
// queue means the script is over.
void programAsksForKey() {
    if (soundStarts.empty() || soundStarts.back() != portLog.size()) soundStarts.push_back(portLog.size());
    if (beforeRead) beforeRead();
    if (inKeyWait()) return;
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
    if (inKeyWait()) {
        // Asked again with no time gone by: a loop on the key alone (readKey's),
        // which waits as a blocking read does.
        const uint64_t now = emulatedNanoseconds();
        if (now != lastWaitingAskNs) {
            lastWaitingAskNs = now;
            return false;
        }
        passKeyWait();
    }
    return !keyQueue.empty();
}

void textEntry(bool) {}

int readRawKey() {
    programAsksForKey();
    if (inKeyWait()) passKeyWait();
    // A blocking read can never be answered from an empty queue: a handler
    // that returns without queueing keys must not leave the program hanging.
    if (keyQueue.empty()) throw HeadlessOutOfKeys{};
    uint8_t key = keyQueue.front();
    keyQueue.pop_front();
    ++keysTaken;
    return key;
}

// ---- capture.h ------------------------------------------------------------

bool startCapture(int16_t tuning) {
    if (!capture) {
        std::fprintf(stderr, "zummarix-headless: no capture device to record from (--record FILE gives one)\n");
        return false;
    }
    capturing = capture->start(tuning);
    captureStartNs = emulatedNanoseconds();
    return capturing;
}

int32_t takeCapture(uint8_t* buffer, int32_t capacity) {
    if (!capturing) return -1;
    return capture->take(buffer, capacity, emulatedNanoseconds() - captureStartNs);
}

int32_t stopCapture(uint8_t* buffer, int32_t capacity) {
    if (!capturing) return 0;
    capturing = false;
    return capture->stop(buffer, capacity, emulatedNanoseconds() - captureStartNs);
}

// ---- headless.h -----------------------------------------------------------

void headlessReset() {
    keyQueue.clear();
    keysTaken = 0;
    keyWaits.clear();
    waitStartNs = UINT64_MAX;
    lastWaitingAskNs = UINT64_MAX;
    capture = nullptr;
    capturing = false;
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

void headlessQueueWait(uint32_t milliseconds) {
    keyWaits.push_back(KeyWait{keysTaken + keyQueue.size(), uint64_t(milliseconds) * 1'000'000});
}

void headlessSetCapture(const HeadlessCapture* chosen) { capture = chosen; }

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
