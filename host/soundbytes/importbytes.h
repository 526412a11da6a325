// SPDX-License-Identifier: GPL-2.0-or-later
// The import's resampling and last step, shared by the converter
// (import.cpp, which reads the file with libsndfile) and the browser page
// (which has the browser decode it at the file's own rate): the same
// frames give the same bytes in both.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Frames worth reading from the start of the part chosen: what is wanted
// (all: a negative count), as far as the editor holds it at `tuning`, and a
// margin so that the resampler's filter ends on real sound.
int64_t importFramesToRead(double inRate, int tuning, int64_t wanted);

// Appends `frames` interleaved frames, each as the mean of its channels.
void appendMono(const float* interleaved, int64_t frames, int channels, std::vector<float>& mono);

struct ImportedBytes {
    std::string bytes; // the editor's bytes; empty when `error` says why not
    std::string error;
    bool cut = false;       // more was wanted than the editor holds
    bool tooShort = false;  // the frames kept make less than one byte (`error` says so)
    int64_t keptFrames = 0; // the frames of `mono` that were kept
};

// `mono` at `inRate` (read as importFramesToRead says) resampled by libsoxr
// to the byte rate of `tuning`, `wanted` frames of it at most (negative:
// all), then the converter's bytes (rawbytes.h).
ImportedBytes importedBytes(const std::vector<float>& mono, double inRate, int tuning, int64_t wanted, bool normalize,
                            bool dither);
