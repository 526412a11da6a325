// SPDX-License-Identifier: GPL-2.0-or-later
// window_probe: what a window manager and a stopwatch do to the editor's
// window, for the end-to-end tests and tools/measure-window.sh.
//
//   window_probe close WINDOW          ask the window to close, as a title bar's
//                                      close button does (WM_DELETE_WINDOW)
//   window_probe latency WINDOW COUNT  press Enter COUNT times and time each
//                                      press to the moment the window shows the
//                                      change (polling a small box that Enter
//                                      changes); prints the figures in ms
//
// WINDOW is an X window id (decimal or 0x hex). The display is $DISPLAY.
// Enter toggles fast drawing on the main screen, which rewrites the title
// bar, so every press changes the picture (and back: window_minimal's box
// does the same).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's pixels in `box`, one 32-bit value each.
std::vector<unsigned long> grab(Display* display, Window window, Box box) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window, box.x, box.y, unsigned(box.width), unsigned(box.height), AllPlanes,
                              ZPixmap);
    if (!image) return pixels;
    pixels.reserve(size_t(box.width) * box.height);
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

void pressEnter(Display* display) {
    KeyCode code = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
}

int closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int measureLatency(Display* display, Window window, int count) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    Box whole{0, 0, attributes.width, attributes.height};

    // Where an Enter changes the picture: the box around every changed pixel.
    std::vector<unsigned long> before = grab(display, window, whole);
    pressEnter(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<unsigned long> after = grab(display, window, whole);
    if (before.empty() || before.size() != after.size()) return 1;
    int left = whole.width, top = whole.height, right = -1, bottom = -1;
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x)
            if (before[size_t(y) * whole.width + x] != after[size_t(y) * whole.width + x]) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) {
        std::fprintf(stderr, "window_probe: Enter changed nothing in the window\n");
        return 1;
    }
    // Looked at on every poll: a small box around the first changed pixel.
    // Reading the whole changed area each time takes longer than the frame
    // takes to show. A frame is shown whole, so any of its pixels tells.
    int firstX = -1, firstY = -1;
    for (int y = top; y <= bottom && firstX < 0; ++y)
        for (int x = left; x <= right; ++x)
            if (before[size_t(y) * whole.width + x] != after[size_t(y) * whole.width + x]) {
                firstX = x, firstY = y;
                break;
            }
    constexpr int side = 16;
    Box changed{std::clamp(firstX - side / 2, 0, std::max(0, whole.width - side)),
                std::clamp(firstY - side / 2, 0, std::max(0, whole.height - side)), std::min(side, whole.width),
                std::min(side, whole.height)};

    std::vector<double> ms;
    unsigned seed = 1;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned long> reference = grab(display, window, changed);
        auto pressed = Clock::now();
        pressEnter(display);
        for (;;) {
            if (grab(display, window, changed) != reference) break;
            if (Clock::now() - pressed > std::chrono::seconds(2)) {
                std::fprintf(stderr, "window_probe: press %d never showed\n", i);
                return 1;
            }
            // A short pause between looks, so the looking does not keep the
            // display server from showing the frame.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        // Presses at every phase of the window's frame pacing.
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds(20'000 + (seed >> 8) % 20'000));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("presses %d  median %.2f ms  95th %.2f ms  worst %.2f ms  best %.2f ms\n", count, ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], ms.back(), ms.front());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_probe close WINDOW | latency WINDOW COUNT\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    Window window = Window(std::strtoul(argv[2], nullptr, 0));
    int status = 2;
    if (std::strcmp(argv[1], "close") == 0) status = closeWindow(display, window);
    else if (std::strcmp(argv[1], "latency") == 0 && argc >= 4)
        status = measureLatency(display, window, std::atoi(argv[3]));
    XCloseDisplay(display);
    return status;
}
