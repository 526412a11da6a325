// SPDX-License-Identifier: GPL-2.0-or-later
// A recording's bytes are the import's of the same frames, however the
// device hands them over, and a recording left running keeps no more than a
// full slot needs.
#include <gtest/gtest.h>
#include "host/soundbytes/capturebytes.h"
#include "host/soundbytes/importbytes.h"
#include "program/model/state.h"
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::vector<float> tone(int rate, double seconds, int channels) {
    std::vector<float> s(size_t(std::llround(seconds * rate)) * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.6 * std::sin(double(i / size_t(channels)) * 0.013 + double(i % size_t(channels))));
    return s;
}

// The import as the converter calls it on a file holding `all`: the part kept
// (all of it: -1) and what it reads beyond.
std::string imported(const std::vector<float>& all, int channels, double rate, int tuning, int64_t wanted) {
    std::vector<float> mono;
    appendMono(all.data(), int64_t(all.size()) / channels, channels, mono);
    mono.resize(size_t(std::min<int64_t>(int64_t(mono.size()), importFramesToRead(rate, tuning, wanted))));
    return importedBytes(mono, rate, tuning, wanted, false, true).bytes;
}

} // namespace

TEST(CaptureBytes, AreTheImportsOfTheFramesHeardInAnyChunks) {
    const struct {
        int rate, channels, tuning;
        int64_t chunk; // frames the device hands over at a time
        int64_t kept;  // frames heard before the stop
    } cases[] = {
        {44'100, 1, 64, 1, 30'000},
        {48'000, 2, 0, 4096, 9'000},
        {22'050, 1, 256, 777, 22'050},
        {44'100, 2, 64, 1024, 44'100},
    };
    for (const auto& c : cases) {
        const std::vector<float> all = tone(c.rate, 3.0, c.channels);
        CaptureBytes recording;
        recording.begin(c.rate, c.tuning);
        const int64_t frames = int64_t(all.size()) / c.channels;
        for (int64_t at = 0; at < frames; at += c.chunk)
            recording.append(all.data() + at * c.channels, std::min(c.chunk, frames - at), c.channels);
        const std::string want = imported(all, c.channels, c.rate, c.tuning, c.kept);
        EXPECT_EQ(recording.bytesOf(c.kept), int32_t(want.size())) << c.rate << " " << c.tuning;
        EXPECT_TRUE(recording.finish(c.kept) == want) << c.rate << " " << c.tuning << " " << c.chunk;
    }
}

TEST(CaptureBytes, AtTheLimitAreThePlainImportAndKeepNoMore) {
    const std::vector<float> all = tone(48'000, 2.0, 1);
    CaptureBytes recording;
    recording.begin(48'000, 0);
    recording.append(all.data(), int64_t(all.size()), 1);
    EXPECT_EQ(recording.frames(), importFramesToRead(48'000, 0, -1)) << "frames past a full slot are dropped";
    EXPECT_EQ(recording.bytesOf(recording.frames()), slotBufferSize);
    const std::string want = imported(all, 1, 48'000, 0, -1);
    ASSERT_EQ(want.size(), size_t(slotBufferSize));
    EXPECT_TRUE(recording.finish(recording.frames()) == want);
}

TEST(CaptureBytes, PreviewIsCloseToTheFinalBytesAndNothingIsNoBytes) {
    const std::vector<float> all = tone(44'100, 1.0, 1);
    CaptureBytes recording;
    recording.begin(44'100, 64);
    EXPECT_EQ(recording.finish(0), "");
    recording.append(all.data(), int64_t(all.size()), 1);
    const int32_t count = recording.bytesOf(20'000);
    std::vector<uint8_t> preview(static_cast<size_t>(count));
    recording.preview(preview.data(), 0, count);
    const std::string final = recording.finish(20'000);
    ASSERT_EQ(final.size(), size_t(count));
    for (int32_t i = 100; i < count - 100; ++i)
        ASSERT_LE(std::abs(int(preview[size_t(i)]) - int(uint8_t(final[size_t(i)]))), 4) << "byte " << i;
}
