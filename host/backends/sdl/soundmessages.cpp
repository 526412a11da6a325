// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/sdl/soundmessages.h"
#include <cstdio>
#include <dlfcn.h>

namespace {

// ALSA's error handler has this shape (alsa/error.h); its header is not
// needed for a handler that says nothing.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);

void sayNothing(const char*, int, const char*, int, const char*, ...) {}

bool reported = false;

} // namespace

void quietSoundLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
    // SDL loads the same library by the same name, so it gets this very
    // handler. Kept loaded to the end; without ALSA there is nothing to quiet.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    auto setHandler = reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(sayNothing);
}

void reportNoAudioDevice() {
    if (reported) return;
    reported = true;
    std::fputs("zummarix: no audio device: playing silently\n", stderr);
}
