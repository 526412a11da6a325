// SPDX-License-Identifier: GPL-2.0-or-later
// The browser back end: the PC around the program on a web page. It gives
// the program a canvas for its screen, the keyboard of a DOS PC (keymap.cpp),
// timed waits that really take their time, sound through Web Audio
// (audio.cpp) and a directory of files kept in the browser's IndexedDB; the
// page's script (page.js) does the browser's side of each.
//
// The program's waits block, and a page must not: ASYNCIFY turns each of them
// into an await (page.h), so the program's code runs as it is. Key presses
// are turned into the program's bytes by the keydown handler, which calls
// zxKeyDown while the program waits; keys pressed while it is busy reach the
// handler at its next wait, in order, so none is lost.
#include "program/core/program.h"
#include "host/backends/common/keyqueue.h"
#include "host/backends/common/pacing.h"
#include "program/dos/device.h"
#include "program/dos/keyboard.h"
#include "host/machine/language.h"
#include "host/machine/periodmachine.h"
#include "host/backends/web/audio.h"
#include "host/backends/web/keymap.h"
#include "host/backends/web/page.h"
#include <cstdlib>
#include <emscripten.h>
#include <string>
#include <sys/stat.h>

namespace {

// ---- State -----------------------------------------------------------------

KeyQueue keys;               // the program's keys, not yet read
WaitSchedule waitSchedule;   // the running schedule of timed waits
double lastEmptyPollMs = -1; // when keyWaiting last found nothing (< 0: a key since, or other calls came)
double lastYieldMs = 0;      // when the browser last had control

constexpr double pollLoopGapMs = 5;   // keyWaiting calls closer than this are one polling loop
constexpr double pollAwaitMs = 50;    // such a loop waits this long for a key on each call
constexpr double shortestTimerMs = 4; // browsers hold shorter timers to this after a few in a row
constexpr double frameMs = 1000.0 / 60;

char keyText[2][32]; // the page writes a press's KeyboardEvent.code and .key here

uint64_t nowNs() { return uint64_t(pageNowMs() * 1e6); }

// The program turns to the keyboard: sound may finish, a run of waits ends.
void startKeyWait() {
    audioIdle();
    breakSchedule(waitSchedule);
}

} // namespace

// ---- Calls from the page ---------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE char* zxKeyText() { return &keyText[0][0]; }

// A keydown, its code and key in keyText: returns bit 0 when the program got
// bytes, bit 1 when the browser may keep the key's default action, bit 2 for
// Alt+Enter.
EMSCRIPTEN_KEEPALIVE int zxKeyDown(int modifiers) {
    keyText[0][31] = keyText[1][31] = 0;
    WebKey k = mapWebKey(webKeyEvent(keyText[0], keyText[1], modifiers));
    keys.bytes.append(reinterpret_cast<const char*>(k.bytes), k.count);
    return (k.count ? 1 : 0) | (k.keepDefault ? 2 : 0) | (k.toggleFullScreen ? 4 : 0);
}

EMSCRIPTEN_KEEPALIVE int zxKeysQueued() { return int(keys.waiting()); }

} // extern "C"

// ---- The device ------------------------------------------------------------

int deviceAdapter() { return pageAdapter(); }

void deviceGraphicsOpened(int width, int height) { pageScreenOpened(width, height); }

void deviceGraphicsClosed() { pageScreenClosed(); }

// Sleeps on a running schedule (pacing.h); a wait too short for the browser's
// timers is made good at a later one, but the page still gets a frame.
void deviceWait(uint32_t microseconds) {
    lastEmptyPollMs = -1;
    uint64_t now = nowNs();
    uint64_t deadline = scheduleWait(waitSchedule, now, microseconds);
    double aheadMs = double(deadline - now) / 1e6;
    if (aheadMs >= shortestTimerMs) {
        pageSleep(aheadMs);
        lastYieldMs = pageNowMs();
    } else if (pageNowMs() - lastYieldMs >= frameMs) {
        pageYield();
        lastYieldMs = pageNowMs();
    }
}

// A drawing step of the period machine (the edit view's blanking): shown, and
// given its real time, as the window does.
void devicePaceDrawing(uint32_t microseconds) { deviceWait(microseconds); }

// ---- The keyboard ----------------------------------------------------------

// A single test lets the page run once; a loop of them awaits a key, so a
// program polling for one costs nothing while it waits.
bool keyWaiting() {
    startKeyWait();
    if (keys.available()) {
        lastEmptyPollMs = -1;
        return true;
    }
    bool inPollingLoop = lastEmptyPollMs >= 0 && pageNowMs() - lastEmptyPollMs < pollLoopGapMs;
    if (inPollingLoop) pageAwaitKey(pollAwaitMs);
    else pageYield();
    lastYieldMs = pageNowMs();
    bool found = keys.available();
    lastEmptyPollMs = found ? -1 : lastYieldMs;
    return found;
}

// On a touch screen the soft keyboard opens for the field at once.
void textEntry(bool reading) { pageTextEntry(reading); }

int readRawKey() {
    startKeyWait();
    lastEmptyPollMs = -1;
    while (!keys.available()) {
        pageAwaitKey(-1);
        lastYieldMs = pageNowMs();
    }
    return keys.take();
}

// ---- The program -----------------------------------------------------------

// The command line comes from the page's address (page.js).
int main(int argc, char** argv) {
    // A process is handed its file mask by its shell; emscripten's runtime
    // starts with one that masks everything, so new files could not be read.
    umask(022);
    chooseMachine(std::getenv("ZUMMARIX_MACHINE"), "?machine=");
    chooseLanguage(std::getenv("ZUMMARIX_LANGUAGE"), "?lang=");
    pageOpenFiles();
    int status = runZummarix(argc, argv);
    audioShutdown();
    pageProgramEnded(status);
    return status;
}
