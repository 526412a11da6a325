// SPDX-License-Identifier: GPL-2.0-or-later
// The DAC heard through an audio device, as the window's and the page's back
// ends both stream it. The program's loop makes a playback's port writes far
// faster than they sound, so they are all known long before they are heard:
// the program's thread only collects them (DacWriteBatch) and hands them over
// in batches; the audio device's own thread (SDL's callback, the page's audio
// worklet) renders them on demand through the DAC (host/machine/dac.h) and the
// program waits in real time until the sound has played. A stall of the
// program's thread then leaves no gap in the sound.
//
// The samples are those of one DacOutput fed every write in turn, restarted
// at each sound's first write (which so falls on a whole sample) and rendered
// to silence at its end: the DAC's render, as the runner's --wav makes it.
// Between sounds the stream is silent.
//
// Both halves are single-threaded: the back end guards the stream (SDL's
// device lock, or the worklet's own thread, where batches arrive as messages).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/machine/dac.h"
#include "program/dos/port.h"

// ---- The program's side: collecting a sound's writes ------------------------

struct DacWriteBatch {
    std::vector<PortWriteRecord> writes; // not yet handed over
    bool inSound = false;                // a sound has begun and not ended
    uint64_t firstNs = 0;                // the sound's first write
    uint64_t lastNs = 0;                 // its last write
    uint64_t periodNs = 0;               // the time between its last two writes
    uint64_t count = 0;                  // the sound's writes so far
    uint64_t batchFirstNs = 0;           // the first write in `writes`
};

// Collects a write. True when the batch is due to be handed over (the back
// end then hands over `writes` and clears it).
bool dacBatchAdd(DacWriteBatch& batch, uint16_t port, uint8_t value, uint64_t ns);

// True when the write just added was its sound's first.
inline bool dacBatchStartedSound(const DacWriteBatch& batch) { return batch.count == 1; }

// The sound ends: what is left in `writes` is its last batch (handed over
// with its end; the back end clears it). False when no sound had begun.
bool dacBatchEnd(DacWriteBatch& batch);

// How long the sound collected so far lasts as heard, its tail included: what
// a back end with no device to play it waits instead. Call before its end.
uint64_t dacBatchSoundNs(const DacWriteBatch& batch);

// ---- The device's side: rendering on demand ----------------------------------

// Once a sound has this much of its writes (or all of them), it starts: a
// stall of the program's thread while it makes the rest is covered too.
constexpr uint64_t dacStreamStartLeadNs = 1'000'000'000;

struct DacStream {
    DacOutput dac;
    std::vector<PortWriteRecord> writes; // taken, not yet rendered from `next` on
    size_t next = 0;
    uint64_t writesTaken = 0;       // every write taken, counted from the start
    uint64_t writesDone = 0;        // every write rendered
    std::deque<uint64_t> soundEnds; // writesTaken at each end of a sound not yet rendered
    bool playing = false;           // a sound is being rendered
    std::vector<int16_t> rendered;  // rendered, not yet given out, from `renderedRead` on
    size_t renderedRead = 0;
    uint64_t samplesOut = 0;       // every sample given out
    std::deque<uint64_t> finishAt; // samplesOut at which a rendered sound has all gone out
    uint64_t soundsEnded = 0;      // ends of sounds taken
    uint64_t soundsPlayed = 0;     // sounds whose every sample has gone out
    uint64_t gapSamples = 0;       // silence given inside a sound, its writes not yet there
};

// A stream of `rate` samples a second, silent until the first sound.
void dacStreamStart(DacStream& stream, int rate);

// Takes a batch of writes (in time order, after all taken before), the end of
// their sound if `endsSound`.
void dacStreamTake(DacStream& stream, const PortWriteRecord* writes, size_t count, bool endsSound);

// The next `count` samples: the sounds taken, in order, and silence when
// there is nothing to play.
void dacStreamRender(DacStream& stream, int16_t* out, size_t count);

// Every sound taken has played to its end (and the stream is silent).
inline bool dacStreamAllPlayed(const DacStream& stream) { return stream.soundsPlayed == stream.soundsEnded; }
