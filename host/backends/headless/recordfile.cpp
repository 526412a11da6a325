// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/headless/recordfile.h"
#include "host/soundbytes/capturebytes.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <vector>

namespace {

// Feeds a sound file to the headless runner as if it were being recorded live. openRecordFile must
// succeed first, since the three capture functions share its handle and info. start rewinds the
// file; take and stop turn elapsed time into a frame total, read up to it, and get their bytes
// from recording.
SNDFILE* sound = nullptr; // open for the whole run: a long file is read only as far as it is heard
SF_INFO info{};
bool atEnd = false;
CaptureBytes recording;

// The file's frames up to `frames` in all, as far as it has them.
void hearUpTo(int64_t frames) {
    std::vector<float> block(size_t(4096 * info.channels));
    while (!atEnd && recording.frames() < frames) {
        const sf_count_t want = std::min<int64_t>(4096, frames - recording.frames());
        const sf_count_t got = sf_readf_float(sound, block.data(), want);
        // A read error ends the file just as its real end does, until start clears the flag.
        if (got <= 0) atEnd = true;
        else recording.append(block.data(), got, info.channels);
    }
}

// A total since the start, so rounding never adds up: 500,000,000 ns at 44100 Hz gives 22050.
int64_t framesHeard(uint64_t elapsedNs) { return std::llround(double(elapsedNs) / 1e9 * recording.inRate()); }

// Each recording hears the file from its start.
bool start(int16_t tuning) {
    if (sf_seek(sound, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "zummarix-headless: the --record file cannot be heard from its start again\n");
        return false;
    }
    atEnd = false;
    recording.begin(info.samplerate, tuning);
    return true;
}

int32_t take(uint8_t* buffer, int32_t capacity, uint64_t elapsedNs) {
    hearUpTo(framesHeard(elapsedNs));
    return recording.take(buffer, capacity);
}

int32_t stop(uint8_t* buffer, int32_t capacity, uint64_t elapsedNs) {
    hearUpTo(framesHeard(elapsedNs));
    // Counted before the extra read below, so that those frames are not taken as part of the
    // recording.
    const int64_t kept = recording.frames();
    hearUpTo(recording.framesToFinish(kept));
    return recording.finishInto(kept, buffer, capacity);
}

const HeadlessCapture fileCapture{start, take, stop};

} // namespace

bool openRecordFile(const std::string& path, std::string& why) {
    sound = sf_open(path.c_str(), SFM_READ, &info);
    if (!sound) {
        // With no handle, libsndfile reports why the last open failed.
        why = sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0) {
        why = "it holds no sound";
        return false;
    }
    // start seeks to frame 0 every time, even for the first recording.
    if (!info.seekable) {
        why = "it is not a file that can be read again from its start";
        return false;
    }
    return true;
}

const HeadlessCapture* recordFileCapture() { return &fileCapture; }
