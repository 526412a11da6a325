// SPDX-License-Identifier: GPL-2.0-or-later
// A recording as it comes in (the back ends' side of program/dos/capture.h):
// mono frames at the device's rate, and the editor's bytes they make. The
// final bytes are the converter's import of those frames (importbytes.h),
// called as `zummarix-convert import` calls it: a recording of the first
// `kept` frames of a sound gives the bytes of `import --seconds kept/rate`,
// and one stopped by the slot's limit those of a plain import.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CaptureBytes {
  public:
    void begin(double inRate, int tuning);                               // an empty recording
    void append(const float* interleaved, int64_t frames, int channels); // beyond a full slot: dropped

    double inRate() const { return inRate_; }
    int64_t frames() const { return int64_t(mono_.size()); }
    // The bytes `frames` frames make, counted as the import counts them, at
    // most a slot's worth.
    int32_t bytesOf(int64_t frames) const;
    // A cheap look at bytes [from, to) of the first `frames` frames, for the
    // screen while it records (each byte the nearest frame's, undithered).
    void preview(uint8_t* buffer, int32_t from, int32_t to) const;
    // The frames the final bytes of a recording of `kept` frames are made
    // from: those and the margin the import reads beyond them.
    int64_t framesToFinish(int64_t kept) const;
    // The final bytes; empty when `kept` makes none.
    std::string finish(int64_t kept) const;

    // What a back end's takeCapture and stopCapture give (capture.h): the
    // bytes so far, each new one previewed into `buffer`, and their count;
    // the final bytes of a recording of `kept` frames put into `buffer`.
    int32_t take(uint8_t* buffer, int32_t capacity);
    int32_t finishInto(int64_t kept, uint8_t* buffer, int32_t capacity) const;

  private:
    double inRate_ = 48000;
    double ratio_ = 1;
    int tuning_ = 64;
    int64_t most_ = 0;      // frames worth keeping
    int32_t previewed_ = 0; // bytes the takes have written
    std::vector<float> mono_;
};
