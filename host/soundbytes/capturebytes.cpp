// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/soundbytes/capturebytes.h"
#include "host/soundbytes/importbytes.h"
#include "host/soundbytes/rawbytes.h"
#include "program/model/state.h"
#include "program/play/playback.h"
#include <algorithm>
#include <cstring>
#include <cmath>

namespace {

// A recording stopped by the limit keeps no count of its own: the import of
// the whole sound, cut at the slot's size, is what it holds.
constexpr int64_t allOfIt = -1;

} // namespace

void CaptureBytes::begin(double inRate, int tuning) {
    inRate_ = inRate;
    tuning_ = tuning;
    ratio_ = byteRate(tuning) / inRate; // as importedBytes has it
    mono_.clear();
    most_ = importFramesToRead(inRate, tuning, allOfIt);
    previewed_ = 0;
}

int32_t CaptureBytes::take(uint8_t* buffer, int32_t capacity) {
    const int32_t count = std::min(bytesOf(frames()), capacity);
    if (count > previewed_) preview(buffer, previewed_, count);
    previewed_ = std::max(previewed_, count);
    return count;
}

int32_t CaptureBytes::finishInto(int64_t kept, uint8_t* buffer, int32_t capacity) const {
    const std::string bytes = finish(kept);
    const int32_t count = std::min(int32_t(bytes.size()), capacity);
    std::memcpy(buffer, bytes.data(), size_t(count));
    return count;
}

// Frames past a full slot and its margin can change no byte: not kept, so a
// recording left running holds no more than that.
void CaptureBytes::append(const float* interleaved, int64_t frames, int channels) {
    const int64_t room = std::max<int64_t>(0, most_ - int64_t(mono_.size()));
    appendMono(interleaved, std::min(frames, room), channels, mono_);
}

int32_t CaptureBytes::bytesOf(int64_t frames) const {
    return int32_t(std::min<int64_t>(std::llround(double(frames) * ratio_), slotBufferSize));
}

void CaptureBytes::preview(uint8_t* buffer, int32_t from, int32_t to) const {
    if (mono_.empty()) return;
    for (int32_t i = from; i < to; ++i) {
        const size_t at = std::min(size_t(double(i) / ratio_), mono_.size() - 1);
        buffer[i] = uint8_t(rawBytesFromSamples(&mono_[at], 1, false, false)[0]);
    }
}

int64_t CaptureBytes::framesToFinish(int64_t kept) const {
    return importFramesToRead(inRate_, tuning_, bytesOf(kept) >= slotBufferSize ? allOfIt : kept);
}

std::string CaptureBytes::finish(int64_t kept) const {
    kept = std::min(kept, frames());
    if (bytesOf(kept) <= 0) return {};
    const int64_t wanted = bytesOf(kept) >= slotBufferSize ? allOfIt : kept;
    const int64_t read = std::min(importFramesToRead(inRate_, tuning_, wanted), frames());
    const std::vector<float> part(mono_.begin(), mono_.begin() + read);
    return importedBytes(part, inRate_, tuning_, wanted, false, true).bytes;
}
