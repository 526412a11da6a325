// SPDX-License-Identifier: GPL-2.0-or-later
// The DAC streamed to an audio device: what the device's thread renders on
// demand is the runner's render of the same writes, sample for sample, however
// the device pulls it and whenever the writes arrive; the program's side knows
// when each sound has played.
#include <gtest/gtest.h>
#include "host/backends/common/dacstream.h"
#include "program/play/playback.h"
#include <algorithm>

namespace {

// A playback's writes: `count` bytes of a square wave, 20 low and 20 high,
// the first at `startNs`, at this tuning's pace.
std::vector<PortWriteRecord> square(int count, int tuning, uint64_t startNs) {
    std::vector<PortWriteRecord> writes;
    for (int i = 0; i < count; ++i)
        writes.push_back(
            {startNs + uint64_t(i) * bytePeriodNanoseconds(tuning), 0x378, uint8_t((i % 40) < 20 ? 0x40 : 0xC0)});
    return writes;
}

// The writes as the back ends hand them over: batched as they are made, the
// last batch with the sound's end.
void handOver(DacStream& stream, const std::vector<PortWriteRecord>& writes) {
    DacWriteBatch batch;
    for (const PortWriteRecord& w : writes) {
        if (!dacBatchAdd(batch, w.port, w.value, w.timeNs)) continue;
        dacStreamTake(stream, batch.writes.data(), batch.writes.size(), false);
        batch.writes.clear();
    }
    ASSERT_TRUE(dacBatchEnd(batch));
    dacStreamTake(stream, batch.writes.data(), batch.writes.size(), true);
}

// Pulls `count` samples in pieces of `pull`, as a device does.
std::vector<int16_t> pullSamples(DacStream& stream, size_t count, size_t pull) {
    std::vector<int16_t> out(count);
    for (size_t at = 0; at < count; at += pull) dacStreamRender(stream, out.data() + at, std::min(pull, count - at));
    return out;
}

// The runner's render, its first write at time 0 as the stream starts a sound.
std::vector<int16_t> runnerRender(std::vector<PortWriteRecord> writes) {
    const uint64_t origin = writes.front().timeNs;
    for (PortWriteRecord& w : writes) w.timeNs -= origin;
    return renderDac(writes, 0);
}

struct PullCase {
    int tuning;
    int bytes;
    size_t pull; // samples a device asks for at once
};

class DeviceStreamRender : public ::testing::TestWithParam<PullCase> {};

TEST_P(DeviceStreamRender, GivesTheRunnersSamplesAndTellsWhenTheSoundHasPlayed) {
    const PullCase c = GetParam();
    const auto writes = square(c.bytes, c.tuning, 7'777'777'777);
    const std::vector<int16_t> want = runnerRender(writes);
    DacStream stream;
    dacStreamStart(stream, dacDefaultRate);
    handOver(stream, writes);
    EXPECT_FALSE(dacStreamAllPlayed(stream));
    std::vector<int16_t> got = pullSamples(stream, want.size() + 4800, c.pull);
    EXPECT_TRUE(dacStreamAllPlayed(stream));
    EXPECT_EQ(stream.gapSamples, 0u);
    ASSERT_GT(std::count_if(want.begin(), want.end(), [](int16_t v) { return std::abs(v) > 1000; }), 100);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(want.size()), got.end(), [](int16_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Tunings, DeviceStreamRender,
                         ::testing::Values(PullCase{0, 30'000, 480}, PullCase{64, 5'000, 128}, PullCase{64, 5'000, 1},
                                           PullCase{256, 600, 1024}, PullCase{999, 100, 480}));

// Sounds one after the other through one DAC, each restarted at its first
// write and rendered to silence: the window's samples as they were when it
// rendered every write as it came.
std::vector<int16_t> oneAfterAnother(const std::vector<std::vector<PortWriteRecord>>& sounds) {
    DacOutput dac;
    dacStart(dac);
    std::vector<int16_t> out;
    for (const auto& writes : sounds) {
        dacRestart(dac, writes.front().timeNs);
        for (const PortWriteRecord& w : writes) dacWrite(dac, w.timeNs, w.port, w.value, out);
        dacRenderUntil(dac, std::max(dacSettledNs(dac), dac.originNs), out);
    }
    return out;
}

TEST(DeviceStream, PlaysTwoSoundsInTurnAndCountsEach) {
    const auto first = square(3'000, 64, 1'000'000), second = square(2'000, 0, 400'000'000);
    const std::vector<int16_t> want = oneAfterAnother({first, second});
    DacStream stream;
    dacStreamStart(stream, dacDefaultRate);
    handOver(stream, first);
    std::vector<int16_t> got = pullSamples(stream, 480, 480);
    handOver(stream, second); // made while the first plays
    EXPECT_EQ(stream.soundsPlayed, 0u);
    std::vector<int16_t> more = pullSamples(stream, want.size(), 333);
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(stream.soundsPlayed, 2u);
    EXPECT_TRUE(dacStreamAllPlayed(stream));
    // The second right after the first has died away, nothing of one lost to the other.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    // ...and the first as the runner renders it alone.
    const std::vector<int16_t> a = runnerRender(first);
    const auto aEnd = std::find_if(a.rbegin(), a.rend(), [](int16_t v) { return v != 0; }).base();
    EXPECT_TRUE(std::equal(a.begin(), aEnd, got.begin()));
}

TEST(DeviceStream, WaitsForALeadThenGivesSilenceOnlyWhereTheWritesAreLate) {
    const auto writes = square(30'000, 64, 0); // 2.7 s
    const std::vector<int16_t> want = runnerRender(writes);
    // Writes for less than the lead: nothing starts yet, and that is no gap.
    size_t part = 0;
    while (writes[part].timeNs < dacStreamStartLeadNs / 2) ++part;
    DacStream stream;
    dacStreamStart(stream, dacDefaultRate);
    dacStreamTake(stream, writes.data(), part, false);
    std::vector<int16_t> got = pullSamples(stream, 4800, 480);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(stream.gapSamples, 0u);
    // Past the lead it starts; when it catches up with the writes it is silent
    // (a gap) and goes on where it was once the rest comes.
    size_t more = part;
    while (writes[more].timeNs < dacStreamStartLeadNs + 50'000'000) ++more;
    dacStreamTake(stream, writes.data() + part, more - part, false);
    std::vector<int16_t> heard = pullSamples(stream, 48'000 * 2, 480);
    EXPECT_GT(stream.gapSamples, 0u);
    dacStreamTake(stream, writes.data() + more, writes.size() - more, true);
    std::vector<int16_t> after = pullSamples(stream, want.size() + 4800, 480);
    EXPECT_TRUE(dacStreamAllPlayed(stream));
    std::vector<int16_t> joined;
    for (int16_t v : heard) joined.push_back(v);
    joined.resize(joined.size() - size_t(stream.gapSamples)); // the gap sits at the end of what was heard
    joined.insert(joined.end(), after.begin(), after.end());
    ASSERT_GE(joined.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), joined.begin()));
}

} // namespace
