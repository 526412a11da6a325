#include "platform/web/audio.h"
#include "machine/dac.h"
#include "platform/device.h"
#include "platform/web/page.h"
#include <algorithm>
#include <vector>

namespace {

// Kept queued while a sound plays: more than the window keeps, since a page's
// thread stalls longer (collections, layout, other tabs).
constexpr double aheadMs = 100;

bool started = false;          // the DAC runs at the page's audio rate
size_t chunkSamples = 0;       // 5 ms: handed to the page in pieces this big
DacOutput dac;
bool streamFresh = true;       // the next write starts a new stream mapping
bool playedSinceIdle = false;
std::vector<int16_t> pending;  // rendered, not yet handed over

void handOver() {
    if (pending.empty()) return;
    pageAudioPush(pending.data(), int(pending.size()));
    pending.clear();
}

// Above the mark, sleep until the queue is a few milliseconds below it; the
// page's keys and frames go on meanwhile.
void paceAgainstAudioClock() {
    for (double queued = pageAudioAheadMs(); queued > aheadMs; queued = pageAudioAheadMs())
        pageSleep(std::clamp(queued - aheadMs + 5, 1.0, 10.0));
}

} // namespace

void devicePortWrite(uint16_t port, uint8_t value, uint64_t emulatedNs) {
    if (!started) {
        dacStart(dac, pageAudioRate());
        chunkSamples = size_t(dac.rate / 200);
        started = true;
    }
    if (streamFresh) {
        // Emulated time between two sounds is not real time: this write starts
        // the stream afresh, right after whatever is still queued.
        dacRestart(dac, emulatedNs);
        streamFresh = false;
    }
    playedSinceIdle = true;
    dacWrite(dac, emulatedNs, port, value, pending);
    if (pending.size() >= chunkSamples) {
        handOver();
        paceAgainstAudioClock();
    }
}

void audioIdle() {
    if (!playedSinceIdle) return;
    // The tail: the last byte, then the output settling to silence, so the
    // sound ends at zero and nothing clicks.
    dacRenderUntil(dac, std::max(dacSettledNs(dac), dac.originNs), pending);
    handOver();
    pageAudioIdle();
    playedSinceIdle = false;
    streamFresh = true;
}

void audioShutdown() { audioIdle(); }
