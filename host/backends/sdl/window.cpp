// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/sdl/window.h"
#include "program/dos/graphics.h"
#include "host/backends/sdl/geometry.h"
#include <SDL.h>
#include <SDL_syswm.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#ifdef ZX_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

constexpr uint32_t white = 0xFFFFFFFF; // colour 1
constexpr uint32_t black = 0xFF000000; // colour 0

// Room left for the window manager's title bar and borders, which SDL cannot
// tell before the window is on the screen.
constexpr int frameAllowanceWidth = 16;
constexpr int frameAllowanceHeight = 48;

// Below this the picture stops being readable.
constexpr PictureSize minimumWindow{640, 500};

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int textureWidth = 0;
int textureHeight = 0;
SDL_Texture* enlarged = nullptr; // the picture enlarged by whole numbers, filtered to the window from there
int enlargedWidth = 0;
int enlargedHeight = 0;
bool fullScreenByHand = false; // full screen made here, where no window manager does it
SDL_Rect windowedBounds;       // where the window was before that
PictureSize pictureShape;      // the picture's shape at every window size
uint32_t shownVersion = 0;     // framebufferVersion() that the texture holds
bool textureCurrent = false;   // false: the texture must be filled before it is shown
bool repaintWanted = true;     // the window's content was lost or moved
uint64_t lastPresent = 0;

void destroyTexture() {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    textureWidth = textureHeight = 0;
    textureCurrent = false;
}

SDL_Texture* newTexture(SDL_TextureAccess access, SDL_ScaleMode scaling, int width, int height) {
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, width, height);
    if (t) SDL_SetTextureScaleMode(t, scaling);
    return t;
}

bool makeTexture(int width, int height) {
    destroyTexture();
    if (!(texture = newTexture(SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest, width, height))) return false;
    textureWidth = width;
    textureHeight = height;
    return true;
}

void destroyEnlarged() {
    if (enlarged) SDL_DestroyTexture(enlarged);
    enlarged = nullptr;
    enlargedWidth = enlargedHeight = 0;
}

// The "sharp" scaling: each pixel becomes a whole block first, and only the
// last step to the window's size is filtered, so at any window size every
// pixel of the picture is as wide and as tall as the next within a device
// pixel, with no uneven columns in the dither patterns. Null when the picture
// is a whole multiple already (then it is copied with sharp pixels) or no
// such texture can be had.
SDL_Texture* enlargedFor(const PictureRect& target) {
    if (textureWidth <= 0 || textureHeight <= 0) return nullptr;
    int factorX = (target.width + textureWidth - 1) / textureWidth;
    int factorY = (target.height + textureHeight - 1) / textureHeight;
    if (factorX < 1 || factorY < 1) return nullptr;
    if (factorX * textureWidth == target.width && factorY * textureHeight == target.height) return nullptr;
    int width = factorX * textureWidth, height = factorY * textureHeight;
    if (!enlarged || width != enlargedWidth || height != enlargedHeight) {
        destroyEnlarged();
        if (!(enlarged = newTexture(SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear, width, height))) return nullptr;
        enlargedWidth = width;
        enlargedHeight = height;
    }
    if (SDL_SetRenderTarget(renderer, enlarged) != 0) return nullptr;
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    return enlarged;
}

// Whether a window manager runs on the window's X display: only one answers
// a request for full screen. Other video drivers do it themselves.
bool windowManagerPresent() {
#ifdef ZX_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // The window it names, naming itself: a window manager that ended leaves
    // the root's property behind, naming a window that is gone.
    auto named = [&](Window w, Window& result) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                        &data) == Success &&
                     type == XA_WINDOW && format == 32 && count == 1 && data;
        if (found) result = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return found;
    };
    Window child = 0, self = 0;
    if (!named(DefaultRootWindow(display), child)) return false;
    XSync(display, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // a stale child is no error
    bool alive = named(child, self);
    XSync(display, False);
    XSetErrorHandler(previous);
    return alive && self == child;
#else
    return true;
#endif
}

#ifdef ZX_HAVE_X11
unsigned long xWindow = 0; // the window's X id
int (*earlierXErrorHandler)(Display*, XErrorEvent*) = nullptr;

// A window destroyed from outside leaves SDL asking the server about a window
// that is gone; the X library's own answer prints the error and ends the run
// with status 1. It is the machine switched off, like a close.
int onXError(Display* display, XErrorEvent* error) {
    if (error->resourceid == xWindow && (error->error_code == BadWindow || error->error_code == BadDrawable))
        std::_Exit(0);
    return earlierXErrorHandler ? earlierXErrorHandler(display, error) : 0;
}
#endif

void watchForDestroyedWindow() {
#ifdef ZX_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    xWindow = info.info.x11.window;
    auto previous = XSetErrorHandler(onXError);
    if (previous != onXError) earlierXErrorHandler = previous;
#endif
}

void fillTexture(const uint8_t* pixels, int width, int height) {
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &target, &pitch) != 0) return;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + size_t(y) * pitch);
        const uint8_t* source = pixels + size_t(y) * width;
        for (int x = 0; x < width; ++x) row[x] = source[x] ? white : black;
    }
    SDL_UnlockTexture(texture);
}

} // namespace

uint64_t monotonicNs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

bool openWindow(int screenWidth, int screenHeight) {
    pictureShape = basePictureSize(screenWidth, screenHeight);
    if (window) { // graphics opened again: same window, perhaps another screen size
        SDL_ShowWindow(window);
        repaintWanted = true;
        textureCurrent = false;
        return true;
    }
    PictureSize usable;
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
        usable = {bounds.w - frameAllowanceWidth, bounds.h - frameAllowanceHeight};
    PictureSize size = windowPictureSize(screenWidth, screenHeight, usable);

    // Shown only once the renderer is there: an accelerated renderer may make
    // SDL create the window anew, and a window seen before that would vanish.
    window = SDL_CreateWindow("ZUMMARIX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    SDL_SetWindowMinimumSize(window, std::min(minimumWindow.width, size.width),
                             std::min(minimumWindow.height, size.height));
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer || !makeTexture(screenWidth, screenHeight)) {
        closeWindow();
        return false;
    }
    SDL_ShowWindow(window);
    watchForDestroyedWindow();
    repaintWanted = true;
    return true;
}

void closeWindow() {
    if (!window) return;
    destroyEnlarged();
    destroyTexture();
    fullScreenByHand = false;
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    renderer = nullptr;
    window = nullptr;
    SDL_PumpEvents(); // lets the window vanish before the farewell is printed
}

bool windowOpen() { return window != nullptr; }

bool frameStale() { return window && (repaintWanted || !textureCurrent || framebufferVersion() != shownVersion); }

void presentFrame() {
    if (!window) return;
    // A window manager holds the window to its smallest size; without one
    // (or for a resize it lets through) the window does it itself.
    int windowWidth = 0, windowHeight = 0, smallestWidth = 0, smallestHeight = 0;
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    SDL_GetWindowMinimumSize(window, &smallestWidth, &smallestHeight);
    if (windowWidth < smallestWidth || windowHeight < smallestHeight)
        SDL_SetWindowSize(window, std::max(windowWidth, smallestWidth), std::max(windowHeight, smallestHeight));
    lastPresent = monotonicNs(); // also when this frame fails: the next try waits its turn
    int width = screenWidth(), height = screenHeight();
    const uint8_t* pixels = framebuffer();
    if (width > 0 && height > 0 && pixels) {
        if (width != textureWidth || height != textureHeight) {
            if (!makeTexture(width, height)) return;
        }
        uint32_t version = framebufferVersion();
        if (!textureCurrent || version != shownVersion) {
            fillTexture(pixels, width, height);
            shownVersion = version;
            textureCurrent = true;
        }
    }
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight);
    PictureRect r = fitPicture({outWidth, outHeight}, pictureShape);
    SDL_Rect target{r.x, r.y, r.width, r.height};
    bool showable = texture && textureCurrent;
    SDL_Texture* enlargedPicture = showable ? enlargedFor(r) : nullptr; // before the window's frame is begun
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (showable) SDL_RenderCopy(renderer, enlargedPicture ? enlargedPicture : texture, nullptr, &target);
    SDL_RenderPresent(renderer);
    repaintWanted = false;
}

uint64_t lastPresentNs() { return lastPresent; }

void windowNeedsRepaint() { repaintWanted = true; }

void textureLost() {
    textureCurrent = false;
    repaintWanted = true;
}

// Full screen is the window manager's to give; with none, a request for it
// would go unanswered while SDL draws for the whole display, so the window
// itself is laid over the display and put back.
void toggleFullScreen() {
    if (!window) return;
    repaintWanted = true;
    if (fullScreenByHand) {
        fullScreenByHand = false;
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowedBounds.w, windowedBounds.h);
        SDL_SetWindowPosition(window, windowedBounds.x, windowedBounds.y);
        return;
    }
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(window, 0);
        return;
    }
    if (windowManagerPresent()) {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_Rect display;
    int index = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &display) != 0) return;
    SDL_GetWindowPosition(window, &windowedBounds.x, &windowedBounds.y);
    SDL_GetWindowSize(window, &windowedBounds.w, &windowedBounds.h);
    fullScreenByHand = true;
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, display.x, display.y);
    SDL_SetWindowSize(window, display.w, display.h);
    SDL_RaiseWindow(window);
}
