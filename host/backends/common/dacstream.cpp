// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/common/dacstream.h"
#include <algorithm>

namespace {

// A batch is handed over at this many writes or this much emulated time, so
// the device's side soon knows what comes, at every tuning.
constexpr size_t batchWrites = 4096;
constexpr uint64_t batchNs = 10'000'000;

void noteFinished(DacStream& s) {
    while (!s.finishAt.empty() && s.samplesOut >= s.finishAt.front()) {
        s.finishAt.pop_front();
        ++s.soundsPlayed;
    }
}

size_t renderedWaiting(const DacStream& s) { return s.rendered.size() - s.renderedRead; }

// The next sound may start: all of its writes are there, or enough of them
// that the program's thread can stall a while without the render catching up.
bool soundReady(const DacStream& s) {
    if (s.next >= s.writes.size()) return false;
    if (!s.soundEnds.empty()) return true;
    return s.writes.back().timeNs - s.writes[s.next].timeNs >= dacStreamStartLeadNs;
}

// The sound's writes are all rendered: its tail, to silence.
void finishSound(DacStream& s) {
    dacRenderUntil(s.dac, std::max(dacSettledNs(s.dac), s.dac.originNs), s.rendered);
    s.playing = false;
    s.soundEnds.pop_front();
    s.finishAt.push_back(s.samplesOut + renderedWaiting(s));
}

// Renders at least `want` samples if the writes allow. False when nothing
// could be rendered: silence until more comes.
bool renderMore(DacStream& s, size_t want) {
    if (!s.playing) {
        if (!s.soundEnds.empty() && s.soundEnds.front() <= s.writesDone) {
            // An end with no writes before it: nothing to hear.
            s.soundEnds.pop_front();
            s.finishAt.push_back(s.samplesOut + renderedWaiting(s));
            noteFinished(s);
            return true;
        }
        if (!soundReady(s)) return false;
        // Emulated time between two sounds is not real time: the stream maps
        // this write to its next sample.
        dacRestart(s.dac, s.writes[s.next].timeNs);
        s.playing = true;
    }
    const uint64_t end = s.soundEnds.empty() ? UINT64_MAX : s.soundEnds.front();
    const size_t before = s.rendered.size();
    while (s.writesDone < end && s.next < s.writes.size() && renderedWaiting(s) < want) {
        const PortWriteRecord& w = s.writes[s.next++];
        dacWrite(s.dac, w.timeNs, w.port, w.value, s.rendered);
        ++s.writesDone;
    }
    if (s.next == s.writes.size()) {
        s.writes.clear();
        s.next = 0;
    }
    if (s.writesDone == end) {
        finishSound(s);
        return true;
    }
    return s.rendered.size() > before;
}

} // namespace

// ---- The program's side ----------------------------------------------------

bool dacBatchAdd(DacWriteBatch& b, uint16_t port, uint8_t value, uint64_t ns) {
    if (!b.inSound) {
        b.inSound = true;
        b.firstNs = b.lastNs = ns;
        b.periodNs = 0;
        b.count = 0;
    }
    if (b.writes.empty()) b.batchFirstNs = ns;
    b.periodNs = ns - std::min(ns, b.lastNs);
    b.lastNs = ns;
    ++b.count;
    b.writes.push_back({ns, port, value});
    return b.writes.size() >= batchWrites || ns - b.batchFirstNs >= batchNs;
}

bool dacBatchEnd(DacWriteBatch& b) {
    const bool had = b.inSound;
    b.inSound = false;
    b.count = 0;
    return had;
}

uint64_t dacBatchSoundNs(const DacWriteBatch& b) {
    if (!b.inSound) return 0;
    // The last byte sounds as long as the one before took, then the output dies away.
    const uint64_t hold = b.count > 1 ? std::min(b.periodNs, dacMaxHoldNs) : dacFirstHoldNs;
    return b.lastNs - b.firstNs + hold + dacRingOutNs;
}

// ---- The device's side -----------------------------------------------------

void dacStreamStart(DacStream& stream, int rate) {
    stream = DacStream{};
    dacStart(stream.dac, rate);
}

void dacStreamTake(DacStream& s, const PortWriteRecord* writes, size_t count, bool endsSound) {
    s.writes.insert(s.writes.end(), writes, writes + count);
    s.writesTaken += count;
    if (endsSound) {
        s.soundEnds.push_back(s.writesTaken);
        ++s.soundsEnded;
    }
}

void dacStreamRender(DacStream& s, int16_t* out, size_t count) {
    size_t filled = 0;
    while (filled < count) {
        if (renderedWaiting(s) == 0 && renderMore(s, count - filled)) continue;
        const size_t have = renderedWaiting(s);
        const size_t n = std::min(have > 0 ? have : count - filled, count - filled);
        if (have > 0) {
            std::copy_n(s.rendered.data() + s.renderedRead, n, out + filled);
            s.renderedRead += n;
            if (s.renderedRead == s.rendered.size()) {
                s.rendered.clear();
                s.renderedRead = 0;
            }
        } else {
            // Nothing to play, or the sound's writes not yet there.
            std::fill_n(out + filled, n, int16_t(0));
            if (s.playing) s.gapSamples += n;
        }
        filled += n;
        s.samplesOut += n;
        noteFinished(s);
    }
}
