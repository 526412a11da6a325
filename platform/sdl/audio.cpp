// The emulated DAC heard through the default audio device. Port writes arrive
// with their emulated times; the DAC renders up to each one and the samples
// go to SDL's audio queue. The writer paces itself against that queue, so the
// program spends as long on a sound as the sound lasts, and keys pressed
// meanwhile wait in the event queue, in order. Without a device the same
// pacing runs against the real clock, silently.
#include "platform/sdl/audio.h"
#include "machine/dac.h"
#include "platform/device.h"
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int outputRate = dacDefaultRate;
constexpr size_t chunkSamples = outputRate / 200;    // 5 ms: queued in pieces this big
constexpr double aheadSeconds = 0.050;               // kept queued while a sound plays
constexpr int deviceBufferSamples = outputRate / 100; // 10 ms a pull, well under aheadSeconds
// An open device keeps its thread waking 100 times a second; after this long
// with nothing to play it is let go, and the next sound opens it again.
constexpr auto releaseAfter = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;

bool tried = false;               // the device was asked for (at the first write)
bool audioStarted = false;        // the SDL audio subsystem is ours to stop
SDL_AudioDeviceID device = 0;     // 0: no device, pace against the clock
DacOutput dac;
bool streamFresh = true;          // the next write starts a new stream mapping
bool playedSinceIdle = false;
std::vector<int16_t> pending;     // rendered, not yet queued
Clock::time_point clockPlayEnd;   // no device: when the audio "queued" so far would end
Clock::time_point silentSince;    // the queue was last seen to hold something

void openOutput() {
    tried = true;
    dacStart(dac, outputRate);
    if (!audioStarted && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    audioStarted = true;
    SDL_AudioSpec want{};
    want.freq = outputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = deviceBufferSamples;
    want.callback = nullptr; // SDL_QueueAudio feeds it
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); // SDL converts to whatever the device takes
    if (device) SDL_PauseAudioDevice(device, 0);
}

double queuedSeconds() {
    if (device) return double(SDL_GetQueuedAudioSize(device)) / (2.0 * outputRate);
    auto now = Clock::now();
    return now >= clockPlayEnd ? 0.0 : std::chrono::duration<double>(clockPlayEnd - now).count();
}

void queuePending() {
    if (pending.empty()) return;
    if (device) {
        if (SDL_QueueAudio(device, pending.data(), Uint32(pending.size() * sizeof(int16_t))) != 0) {
            // A device that stopped taking audio: carry on against the clock.
            SDL_CloseAudioDevice(device);
            device = 0;
        }
    }
    if (!device) {
        auto now = Clock::now();
        clockPlayEnd = std::max(clockPlayEnd, now) +
                       std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(double(pending.size()) / outputRate));
    }
    pending.clear();
}

// Above the mark, sleep until the queue is a few milliseconds below it: the
// queue stays topped up and the thread wakes about once per 10 ms of sound.
// The window's events are gathered meanwhile (not handled), so none is lost
// and the window stays alive.
void paceAgainstQueue() {
    for (double queued = queuedSeconds(); queued > aheadSeconds; queued = queuedSeconds()) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
        SDL_Delay(Uint32(std::clamp((queued - aheadSeconds) * 1000 + 5, 1.0, 10.0)));
    }
}

// A device that has played everything and stayed silent for a while is closed.
void releaseIdleDevice() {
    if (!device) return;
    auto now = Clock::now();
    if (SDL_GetQueuedAudioSize(device) > 0) {
        silentSince = now;
        return;
    }
    if (now - silentSince < releaseAfter) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    tried = false;
}

} // namespace

void devicePortWrite(uint16_t port, uint8_t value, uint64_t emulatedNs) {
    if (!tried) openOutput();
    if (streamFresh) {
        // Emulated time between two sounds is not real time: this write starts
        // the stream afresh, right after whatever is still queued.
        dacRestart(dac, emulatedNs);
        streamFresh = false;
    }
    playedSinceIdle = true;
    dacWrite(dac, emulatedNs, port, value, pending);
    if (pending.size() >= chunkSamples) {
        queuePending();
        paceAgainstQueue();
    }
}

void audioIdle() {
    if (!playedSinceIdle) {
        releaseIdleDevice();
        return;
    }
    // The tail: the last byte, then the output settling to silence, so the
    // queue ends at zero and nothing clicks when it runs dry.
    dacRenderUntil(dac, std::max(dacSettledNs(dac), dac.originNs), pending);
    queuePending();
    playedSinceIdle = false;
    streamFresh = true;
    silentSince = Clock::now();
}

void audioShutdown() {
    audioIdle();
    if (device) {
        // Let the tail play out (it is short) rather than cut it.
        auto giveUp = Clock::now() + std::chrono::seconds(1);
        while (SDL_GetQueuedAudioSize(device) > 0 && Clock::now() < giveUp) SDL_Delay(5);
        SDL_Delay(2 * 1000 * deviceBufferSamples / outputRate);
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted = false;
    tried = false;
    streamFresh = true;
}
