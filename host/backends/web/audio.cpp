// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/web/audio.h"
#include "host/backends/common/dacstream.h"
#include "program/dos/device.h"
#include "host/backends/web/page.h"
#include <algorithm>
#include <vector>

namespace {

constexpr double pollMs = 20;        // the wait for a sound looks this often
constexpr size_t pieceSamples = 512; // rendered here without a worklet: handed over in pieces this big

DacWriteBatch batch; // the sound being made, not yet handed over
bool playedSinceIdle = false;
bool toWorklet = true; // this sound goes to the worklet, else it is rendered here
bool localStarted = false;
DacStream local; // the render here, for a page without a worklet

void handOver(bool endsSound) {
    if (toWorklet) {
        pageAudioWrites(batch.writes.data(), int(batch.writes.size()), endsSound);
    } else {
        if (!localStarted) dacStreamStart(local, pageAudioRate());
        localStarted = true;
        dacStreamTake(local, batch.writes.data(), batch.writes.size(), endsSound);
    }
    batch.writes.clear();
}

// Without a worklet: the whole sound rendered and handed over as samples.
void renderHere() {
    std::vector<int16_t> piece(pieceSamples);
    while (!dacStreamAllPlayed(local)) {
        dacStreamRender(local, piece.data(), piece.size());
        pageAudioPush(piece.data(), int(piece.size()));
    }
}

} // namespace

void devicePortWrite(uint16_t port, uint8_t value, uint64_t emulatedNs) {
    const bool due = dacBatchAdd(batch, port, value, emulatedNs);
    if (dacBatchStartedSound(batch)) toWorklet = pageAudioRendersWrites();
    playedSinceIdle = true;
    if (due) handOver(false);
}

void audioIdle() {
    if (!playedSinceIdle) return;
    playedSinceIdle = false;
    const double soundMs = double(dacBatchSoundNs(batch)) / 1e6;
    dacBatchEnd(batch);
    handOver(true);
    if (toWorklet) {
        pageAudioSoundEnds(soundMs);
        while (pageAudioPlaying()) pageSleep(pollMs);
    } else {
        renderHere();
        for (double ahead = pageAudioAheadMs(); ahead > 0; ahead = pageAudioAheadMs())
            pageSleep(std::clamp(ahead, 1.0, pollMs));
    }
    pageAudioIdle();
}

void audioShutdown() { audioIdle(); }
