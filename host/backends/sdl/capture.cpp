// SPDX-License-Identifier: GPL-2.0-or-later
// The window's side of program/dos/capture.h: the default capture device
// through SDL, at the device's own rate, mono float (SDL converts whatever
// the device gives), made into the editor's bytes by the import's code
// (host/soundbytes/capturebytes.h). The device's thread only queues the
// frames; the program's takes move them over.
#include "program/dos/capture.h"
#include "host/backends/sdl/soundmessages.h"
#include "host/soundbytes/capturebytes.h"
#include <SDL.h>
#include <cstdio>
#include <vector>

namespace {

SDL_AudioDeviceID device = 0;
std::vector<float> arrived; // the device's thread's, under SDL_LockAudioDevice
CaptureBytes recording;

// A device that has not the margin after the stop within this much has
// stopped giving: what came is finished as it is.
constexpr Uint32 marginTimeoutMs = 1000;
constexpr int fallbackRate = 48'000; // when SDL cannot say what the device's own is

void SDLCALL queueFrames(void*, Uint8* bytes, int length) {
    const float* frames = reinterpret_cast<const float*>(bytes);
    arrived.insert(arrived.end(), frames, frames + size_t(length) / sizeof(float));
}

void moveArrived() {
    SDL_LockAudioDevice(device);
    recording.append(arrived.data(), int64_t(arrived.size()), 1);
    arrived.clear();
    SDL_UnlockAudioDevice(device);
}

int deviceRate() {
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(nullptr, &spec, 1) == 0 && spec.freq > 0) return spec.freq;
    return fallbackRate;
}

} // namespace

bool startCapture(int16_t tuning) {
    quietSoundLibraries();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zummarix: no capture device to record from (%s)\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = deviceRate();
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = queueFrames;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device) {
        std::fprintf(stderr, "zummarix: no capture device to record from (%s)\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    arrived.clear();
    arrived.reserve(size_t(have.freq));
    recording.begin(have.freq, tuning);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

int32_t takeCapture(uint8_t* buffer, int32_t capacity) {
    if (!device) return -1;
    moveArrived();
    return recording.take(buffer, capacity);
}

int32_t stopCapture(uint8_t* buffer, int32_t capacity) {
    if (!device) return 0;
    moveArrived();
    const int64_t kept = recording.frames();
    const Uint32 end = SDL_GetTicks() + marginTimeoutMs;
    while (recording.frames() < recording.framesToFinish(kept) && !SDL_TICKS_PASSED(SDL_GetTicks(), end)) {
        SDL_Delay(5);
        moveArrived();
    }
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return recording.finishInto(kept, buffer, capacity);
}
