// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL2 back end: the PC around the program. It gives the program a
// window for its screen (window.cpp), the keyboard of a DOS PC (keymap.cpp),
// timed waits that really take their time (pacing.h), and the machine's
// switch: closing the window ends the run at once, as switching a PC off did.
//
// The program is single-threaded and only hands control back here when it
// tests for a key, reads one or waits; those are the moments the window is
// brought up to date and its events are taken in. Every key event is turned
// into the program's bytes the moment it is taken in, so keys pressed while
// the program is busy wait in order and none is lost.
#include "program/core/program.h"
#include "host/backends/common/keyqueue.h"
#include "host/backends/common/pacing.h"
#include "program/dos/device.h"
#include "program/dos/graphics.h"
#include "program/dos/hostfile.h"
#include "program/dos/keyboard.h"
#include "host/machine/language.h"
#include "host/machine/periodmachine.h"
#include "host/backends/sdl/audio.h"
#include "host/backends/sdl/keymap.h"
#include "host/parport/parport.h"
#include "host/backends/sdl/window.h"
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <thread>

namespace {

// ---- State -----------------------------------------------------------------

KeyQueue keys;             // the program's keys, not yet read
KeyPairing pairing;        // key-down/text pairing across events
WaitSchedule waitSchedule; // the running schedule of timed waits
uint64_t lastEmptyPollNs =
    0; // when keyWaiting last found nothing (0: its last call found a key, or other calls came since)

// A program that waits for a key sleeps on the window's events alone: an
// event ends the sleep, and only the idle sound device's release
// (audioReleaseDueNs) ends it by itself, once.
constexpr uint64_t pollLoopGapNs = 5'000'000; // calls closer than this are one polling loop
constexpr uint64_t shortSleepNs = 2'000'000;  // below this, sleep precisely instead of on events

// ---- Events ----------------------------------------------------------------

bool pumpingHere = false; // the events being taken in are ours to handle

// The process simply ends, which releases the window and the sound device.
// Shutting SDL down here would race its own wake-up message to the window it
// is destroying, and the X library then ends the process with status 1.
[[noreturn]] void switchOff() { std::_Exit(0); }

bool isSwitchOff(const SDL_Event& e) {
    return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

// Playback gathers events while it paces itself against the sound, without
// handling them; closing the window then must not wait for the end of the
// sound. SDL is in the middle of gathering there, so it is not shut down:
// the process simply ends, which releases the window and the sound device.
int watchForSwitchOff(void*, SDL_Event* e) {
    if (!pumpingHere && isSwitchOff(*e)) std::_Exit(0);
    return 0;
}

void handleEvent(const SDL_Event& e) {
    if (isSwitchOff(e)) switchOff();
    switch (e.type) {
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: windowNeedsRepaint(); break;
        default: break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: textureLost(); break;
    default: break;
    }
    if (translateKeyEvent(e, pairing, keys.bytes)) toggleFullScreen();
}

void pumpEvents() {
    SDL_Event e;
    pumpingHere = true;
    while (SDL_PollEvent(&e)) handleEvent(e);
    pumpingHere = false;
    finishKeyEvents(pairing, keys.bytes);
}

// Sleeps on events for up to `ms` milliseconds, then takes in everything
// that came.
// A negative `ms` sleeps until an event comes.
void waitEvents(int ms) {
    SDL_Event e;
    pumpingHere = true;
    bool got = SDL_WaitEventTimeout(&e, ms < 0 ? -1 : std::max(ms, 1));
    pumpingHere = false;
    if (got) {
        handleEvent(e);
        pumpEvents();
    } else {
        finishKeyEvents(pairing, keys.bytes);
    }
}

// Keeps the window alive until `deadline` (monotonicNs), showing a changed
// frame at most ~60 times a second; returns early when `untilKey` and a key
// is there. A deadline of now only shows a frame that is due. A timed wait
// ends on its deadline to a fraction of a millisecond; a key wait may end up
// to a millisecond late and so sleeps in one piece.
void serviceUntil(uint64_t deadline, bool untilKey) {
    bool precise = !untilKey;
    for (;;) {
        uint64_t now = monotonicNs();
        bool stale = frameStale();
        if (stale && now >= lastPresentNs() + frameIntervalNs) {
            presentFrame();
            now = monotonicNs();
            stale = frameStale();
        }
        if (untilKey && keys.available()) return;
        if (now >= deadline) return;
        uint64_t wake = deadline;
        if (stale) wake = std::min(wake, lastPresentNs() + frameIntervalNs);
        uint64_t remaining = wake > now ? wake - now : 1'000'000;
        if (!precise)
            waitEvents(wake == UINT64_MAX ? -1 : int(std::min<uint64_t>((remaining + 999'999) / 1'000'000, INT32_MAX)));
        else if (remaining >= shortSleepNs)
            waitEvents(int(remaining / 1'000'000) - 1); // wakes early; the rest is slept precisely
        else std::this_thread::sleep_for(std::chrono::nanoseconds(remaining));
    }
}

// The program turns to the keyboard: sound may finish, a run of waits ends.
void startKeyWait() {
    parportSoundEnded();
    audioIdle();
    breakSchedule(waitSchedule);
}

bool driverNamed(const char* driver, const char* name) { return strcasecmp(driver, name) == 0; }

// Opens SDL's video on a real display. SDL would quietly fall back to an
// off-screen driver and run the editor in no window at all; only a user who
// asks for one through SDL_VIDEODRIVER gets it. `why` tells what failed.
bool startVideo(std::string& why) {
    if (std::getenv("SDL_VIDEODRIVER")) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
        why = SDL_GetError();
        return false;
    }
    // Without a runtime directory no Wayland display can be reached, and
    // asking for one only makes the Wayland library complain on stderr.
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    bool waylandReachable = std::getenv("XDG_RUNTIME_DIR") || (waylandDisplay && waylandDisplay[0] == '/');
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!driver || driverNamed(driver, "offscreen") || driverNamed(driver, "dummy") || driverNamed(driver, "evdev"))
            continue;
        if (driverNamed(driver, "wayland") && !waylandReachable) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
        if (why.empty()) why = SDL_GetError();
        SDL_Quit();
    }
    if (why.empty()) why = "no video driver for a display";
    return false;
}

// ---- The command line --------------------------------------------------------

constexpr const char* usageText =
    "Usage: zummarix [SOUND [SOUND [SOUND]]]\n"
    "       zummarix -- SOUND...   (names after -- are all sounds, even -h)\n"
    "Edit up to three raw 8-bit sounds in a window, from the keyboard: slots 1 to 3\n"
    "hold the sounds named, as typed; the settings file zummarix.cfg is kept in the\n"
    "current folder. Alt+Enter toggles full screen.\n"
    "\n"
    "  -h, --help   this text\n"
    "  --version    the version\n";

// The options of a Linux program, before the program's own command line of
// sound names: answered here, or taken out (the first --), so the program
// sees only the names. True when the run ends here.
bool answeredOptions(int& argc, char** argv, int& status) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") == 0) {
            std::copy(argv + k + 1, argv + argc + 1, argv + k); // argv[argc] is the null pointer
            --argc;
            return false;
        }
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(usageText, stdout);
            status = 0;
            return true;
        }
        if (std::strcmp(argv[k], "--version") == 0) {
            std::printf("zummarix %s\n", ZX_VERSION);
            status = 0;
            return true;
        }
    }
    return false;
}

// What a user is told when no window can be had: the display they meant,
// or that none is named; SDL's own reason only for a driver they chose.
std::string noDisplayMessage(const std::string& why) {
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"))
        return "cannot start the video driver " + std::string(driver) + " (" + why + ")";
    std::string tried;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        tried += tried.empty() ? "cannot open display " : " or ";
        tried += value;
    }
    return tried.empty() ? "no display to open (DISPLAY is not set)" : tried;
}

} // namespace

// ---- The device ------------------------------------------------------------

// The monitor on the desk: a VGA (the program then picks the CGA mode) unless
// ZUMMARIX_SCREEN=hercules asks for the Hercules card. A machine setting, not
// one of the program's: its command line stays as it was.
int deviceAdapter() {
    const char* screen = std::getenv("ZUMMARIX_SCREEN");
    return screen && strcasecmp(screen, "hercules") == 0 ? adapterHercules : adapterVga;
}

void deviceGraphicsOpened(int width, int height) {
    if (openWindow(width, height)) {
        pumpEvents();
        return;
    }
    std::fprintf(stderr, "zummarix: cannot open a window (%s)\n", SDL_GetError());
    SDL_Quit();
    std::_Exit(1);
}

void deviceGraphicsClosed() { closeWindow(); }

void deviceWait(uint32_t microseconds) {
    lastEmptyPollNs = 0;
    uint64_t deadline = scheduleWait(waitSchedule, monotonicNs(), microseconds);
    serviceUntil(deadline, false);
}

// A slow drawing of the period machine (the edit view's blanking) keeps the
// pace of a timed wait: one running schedule, a frame shown as it comes due,
// keys taken in meanwhile.
void devicePaceDrawing(uint32_t microseconds) { deviceWait(microseconds); }

// ---- The keyboard ----------------------------------------------------------

bool keyWaiting() {
    startKeyWait();
    uint64_t now = monotonicNs();
    bool inPollingLoop = lastEmptyPollNs != 0 && now - lastEmptyPollNs < pollLoopGapNs;
    if (inPollingLoop) {
        serviceUntil(audioReleaseDueNs(), true); // its sleep on events takes them in first
    } else {
        pumpEvents();
        serviceUntil(now, true);
    }
    bool found = keys.available();
    lastEmptyPollNs = found ? 0 : monotonicNs();
    return found;
}

void textEntry(bool) {} // the keyboard is a real one

int readRawKey() {
    startKeyWait();
    lastEmptyPollNs = 0;
    pumpEvents();
    while (!keys.available()) serviceUntil(UINT64_MAX, true);
    return keys.take();
}

// ---- The program -----------------------------------------------------------

int main(int argc, char** argv) {
    if (int status = 0; answeredOptions(argc, argv, status)) return status;
    if (std::string notice = rescueCopiesNotice(); !notice.empty())
        std::fprintf(stderr, "zummarix: %s\n", notice.c_str());
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    std::string why;
    if (!startVideo(why)) {
        std::fprintf(stderr, "zummarix: %s\n", noDisplayMessage(why).c_str());
        SDL_Quit();
        return 1;
    }
    SDL_AddEventWatch(watchForSwitchOff, nullptr);
    SDL_StartTextInput();
    // Settings of the machine, as the Hercules screen is: the period
    // processor, and a real parallel port (which keeps the window's events
    // moving while it plays, as the audio's pacing does).
    chooseMachine(std::getenv("ZUMMARIX_MACHINE"), "ZUMMARIX_MACHINE");
    chooseLanguage(std::getenv("ZUMMARIX_LANGUAGE"), "ZUMMARIX_LANGUAGE");
    parportStart();
    parportSetService(SDL_PumpEvents);
    int status = runZummarix(argc, argv);
    parportStop();
    audioShutdown();
    closeWindow();
    SDL_Quit();
    return status;
}
