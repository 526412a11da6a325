// SPDX-License-Identifier: GPL-2.0-or-later
// The page's audio worklet renders the DAC itself: it runs an instance of
// its own of the program's module, of which it calls only these exports, the
// shared stream of host/backends/common/dacstream (page.js). The program's
// instance hands it the port writes of each sound as they are made; the
// worklet renders them on the audio thread, on demand, so the page's main
// thread may stall without a gap in the sound. One module for both keeps
// the DAC and libsoxr from being moved twice.
#include "host/backends/common/dacstream.h"
#include <cstdlib>

namespace {
DacStream stream;
}

extern "C" {

// A stream at the audio context's rate.
void zxStreamStart(int rate) { dacStreamStart(stream, rate); }

// Room for `count` writes, which zxStreamTake then takes (or `count` samples).
void* zxAlloc(int bytes) { return std::malloc(size_t(bytes)); }
void zxFree(void* p) { std::free(p); }

void zxStreamTake(const PortWriteRecord* writes, int count, int endsSound) {
    dacStreamTake(stream, writes, size_t(count), endsSound != 0);
}

// The next `count` samples into `out`; gives how many sounds have played to
// their end so far.
double zxStreamRender(int16_t* out, int count) {
    dacStreamRender(stream, out, size_t(count));
    return double(stream.soundsPlayed);
}

int zxWriteRecordBytes() { return int(sizeof(PortWriteRecord)); }
}
