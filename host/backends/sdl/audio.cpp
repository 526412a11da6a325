// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated DAC heard through the default audio device. A playback's port
// writes are collected as the program makes them, far faster than they sound,
// and handed to the device's own thread: SDL's audio callback renders them on
// demand through the DAC (host/backends/common/dacstream.h). The program then
// waits in real time until the sound has played, so it spends as long on a
// sound as the sound lasts, and keys pressed meanwhile wait in the event
// queue, in order; its thread may stall meanwhile without a gap in the sound.
// Without a device the same wait runs against the real clock, silently.
#include "host/backends/sdl/audio.h"
#include "host/backends/common/dacstream.h"
#include "host/backends/sdl/soundmessages.h"
#include "program/dos/device.h"
#include "host/parport/parport.h"
#include "host/backends/sdl/teststall.h"
#include <SDL.h>
#include <algorithm>
#include <chrono>

namespace {

constexpr int outputRate = dacDefaultRate;
constexpr int deviceBufferSamples = outputRate / 100; // 10 ms a callback
// An open device keeps its thread waking 100 times a second; after this long
// with nothing to play it is let go, and the next sound opens it again.
constexpr auto releaseAfter = std::chrono::seconds(3);
// The wait for a sound wakes this often to gather the window's events.
constexpr Uint32 pumpEveryMs = 20;
// A device whose callback has not run for this long has stopped: the rest of
// the wait goes by the clock.
constexpr auto deviceStalledAfter = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

bool tried = false;             // the device was asked for (at the first write)
bool audioStarted = false;      // the SDL audio subsystem is ours to stop
SDL_AudioDeviceID device = 0;   // 0: no device, wait against the clock
DacStream stream;               // the callback's, under the device's lock
SDL_sem* soundPlayed = nullptr; // posted by the callback as a sound ends
DacWriteBatch batch;            // the sound being made, not yet handed over
bool playedSinceIdle = false;
Clock::time_point soundStartedAt; // the current sound's first write
Clock::time_point silentSince;    // the last sound had played by then

void SDLCALL renderForDevice(void*, Uint8* bytes, int length) {
    const uint64_t played = stream.soundsPlayed;
    dacStreamRender(stream, reinterpret_cast<int16_t*>(bytes), size_t(length) / sizeof(int16_t));
    if (stream.soundsPlayed != played) SDL_SemPost(soundPlayed);
}

void closeDevice() {
    SDL_CloseAudioDevice(device);
    device = 0;
}

void openOutput() {
    tried = true;
    dacStreamStart(stream, outputRate);
    quietSoundLibraries();
    if (!audioStarted && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return reportNoAudioDevice();
    audioStarted = true;
    if (!soundPlayed) soundPlayed = SDL_CreateSemaphore(0);
    if (!soundPlayed) return;
    SDL_AudioSpec want{};
    want.freq = outputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = deviceBufferSamples;
    want.callback = renderForDevice;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); // SDL converts to whatever the device takes
    if (device) SDL_PauseAudioDevice(device, 0);
    else reportNoAudioDevice();
}

void handOver(bool endsSound) {
    if (device) {
        SDL_LockAudioDevice(device);
        dacStreamTake(stream, batch.writes.data(), batch.writes.size(), endsSound);
        SDL_UnlockAudioDevice(device);
    }
    batch.writes.clear();
}

// The window's events are gathered meanwhile (not handled), so none is lost,
// the window stays alive and closing it ends the run at once.
void gatherEvents() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}

// Until the device has played every sound handed to it. False when it
// stopped playing first.
bool waitForDevice() {
    uint64_t lastOut = UINT64_MAX;
    auto lastProgress = Clock::now();
    for (;;) {
        SDL_LockAudioDevice(device);
        const bool played = dacStreamAllPlayed(stream);
        const uint64_t out = stream.samplesOut;
        SDL_UnlockAudioDevice(device);
        if (played) return true;
        auto now = Clock::now();
        if (out != lastOut) lastOut = out, lastProgress = now;
        if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING || now - lastProgress > deviceStalledAfter)
            return false;
        testStallPoint(false, false);
        gatherEvents();
        SDL_SemWaitTimeout(soundPlayed, pumpEveryMs);
    }
}

void waitForClock(Clock::time_point end) {
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        testStallPoint(false, false);
        gatherEvents();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        SDL_Delay(Uint32(std::clamp<long long>(ms, 1, pumpEveryMs)));
    }
}

// A device that has stayed silent for a while is closed.
void releaseIdleDevice() {
    if (!device || Clock::now() - silentSince < releaseAfter) return;
    closeDevice();
    tried = false;
}

} // namespace

void devicePortWrite(uint16_t port, uint8_t value, uint64_t emulatedNs) {
    if (parportWrite(port, value, emulatedNs)) return; // the real port plays it: one sound, not two
    if (!tried) openOutput();
    const bool due = dacBatchAdd(batch, port, value, emulatedNs);
    const bool starts = dacBatchStartedSound(batch);
    if (starts) soundStartedAt = Clock::now();
    playedSinceIdle = true;
    testStallPoint(true, starts);
    if (due) handOver(false);
}

uint64_t audioReleaseDueNs() {
    if (!device || playedSinceIdle) return UINT64_MAX;
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>((silentSince + releaseAfter).time_since_epoch()).count());
}

void audioIdle() {
    if (!playedSinceIdle) {
        releaseIdleDevice();
        return;
    }
    playedSinceIdle = false;
    const auto soundEnd = soundStartedAt +
                          std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(dacBatchSoundNs(batch)));
    dacBatchEnd(batch);
    handOver(true);
    if (device && !waitForDevice()) {
        // A device that stopped taking audio: carry on against the clock.
        closeDevice();
    }
    if (!device) waitForClock(soundEnd);
    silentSince = Clock::now();
}

void audioShutdown() {
    audioIdle();
    if (device) {
        SDL_Delay(2 * 1000 * deviceBufferSamples / outputRate); // the last callback's samples, heard
        closeDevice();
    }
    if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (soundPlayed) SDL_DestroySemaphore(soundPlayed);
    soundPlayed = nullptr;
    audioStarted = false;
    tried = false;
}
