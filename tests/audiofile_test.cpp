// SPDX-License-Identifier: GPL-2.0-or-later
// Audio files written through libsndfile: the headless runner's WAV of a run,
// and the formats the converter writes, read back as another player would.
#include <gtest/gtest.h>
#include "host/audiofile/audiofile.h"
#include "host/machine/dac.h"
#include "audio_test_support.h"
#include "runner_test_support.h"
#include <filesystem>

namespace {

std::vector<PortWriteRecord> squareWrites(int halfPeriod, int periods, uint64_t startNs = 0) {
    std::vector<PortWriteRecord> writes;
    uint64_t t = startNs;
    for (int i = 0; i < 2 * halfPeriod * periods; ++i) {
        t += 90'900; // a byte period at tuning 64
        writes.push_back({t, 0x378, uint8_t((i / halfPeriod) % 2 ? 226 : 30)});
    }
    return writes;
}

struct ShortData {
    SF_INFO info{};
    std::vector<int16_t> samples;
};

ShortData readShorts(const std::string& path) {
    ShortData d;
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &d.info);
    if (!sound) return d;
    d.samples.resize(size_t(d.info.frames * d.info.channels));
    sf_readf_short(sound, d.samples.data(), d.info.frames);
    sf_close(sound);
    return d;
}

size_t filesIn(const std::filesystem::path& dir) {
    return size_t(std::distance(std::filesystem::directory_iterator(dir), {}));
}

} // namespace

// ---- the runner's WAV ----------------------------------------------------------------

TEST(DacWav, IsMono16BitAtTheRateWithTheRenderedSamples) {
    auto dir = scratchDir("dac-wav");
    auto writes = squareWrites(16, 30);
    ASSERT_TRUE(writeDacWav((dir / "out.wav").string(), writes, writes.back().timeNs));
    ShortData wav = readShorts((dir / "out.wav").string());
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.samplerate, 48000);
    auto samples = renderDac(writes, writes.back().timeNs);
    ASSERT_EQ(wav.samples.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(wav.samples[i], samples[i]) << "sample " << i;
    // A plain header: 44 bytes, then the samples, nothing else for a player to trip on.
    EXPECT_EQ(std::filesystem::file_size(dir / "out.wav"), 44 + 2 * samples.size());
}

TEST(DacWav, UnwritablePlaceLeavesNothingBehindAndSaysSo) {
    auto dir = scratchDir("dac-wav-fail");
    EXPECT_FALSE(writeDacWav((dir / "missing" / "out.wav").string(), squareWrites(1, 1), 0));
    // A directory where the file should go cannot be replaced: it stays, and no
    // half-made file is left beside it.
    std::filesystem::create_directory(dir / "out.wav");
    EXPECT_FALSE(writeDacWav((dir / "out.wav").string(), squareWrites(1, 1), 0));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out.wav"));
    EXPECT_EQ(filesIn(dir), 1u);
}

// A run longer than the header's sizes can count is refused at once: rendering
// it first would mean gigabytes of samples, only to be thrown away.
TEST(DacWav, RunTooLongForAWavIsRefusedBeforeRendering) {
    auto dir = scratchDir("dac-wav-long");
    struct Case {
        int rate;
        uint64_t endNs;
    };
    const Case cases[] = {{48000, 13ull * 3600 * 1'000'000'000},
                          {8000, 75ull * 3600 * 1'000'000'000},
                          {48000, UINT64_MAX - 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", end " + std::to_string(c.endNs));
        EXPECT_FALSE(writeDacWav((dir / "long.wav").string(), squareWrites(1, 1), c.endNs, c.rate));
        EXPECT_FALSE(std::filesystem::exists(dir / "long.wav"));
    }
    // The writes count too, not only the end of the run.
    EXPECT_FALSE(writeDacWav((dir / "long.wav").string(), squareWrites(1, 1, 13ull * 3600 * 1'000'000'000), 0));
    EXPECT_EQ(filesIn(dir), 0u);
}

// ---- the converter's formats ------------------------------------------------------------

TEST(AudioFile, FormatComesFromTheNamesEnding) {
    struct Case {
        const char* name;
        bool known;
        AudioFileFormat format;
    };
    const Case cases[] = {
        {"a.wav", true, wavFormat},      {"A.WAV", true, wavFormat},
        {"b.flac", true, flacFormat},    {"c.ogg", true, oggFormat},
        {"c.Oga", true, oggFormat},      {"plain", true, wavFormat},
        {"v1.2/plain", true, wavFormat}, {"dir/.hidden.flac", true, flacFormat},
        {"song.mp3", false, wavFormat},  {"sound.raw", false, wavFormat},
        {"x.aiff", false, wavFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFileFormat format = oggFormat == c.format ? wavFormat : oggFormat; // anything but the answer
        ASSERT_EQ(audioFormatOfName(c.name, format), c.known);
        if (c.known) {
            EXPECT_EQ(format, c.format);
        }
    }
}

TEST(AudioFile, SamplesAndBytesReadBackAsWritten) {
    auto dir = scratchDir("audiofile-formats");
    std::vector<int16_t> samples;
    for (int i = 0; i < 4800; ++i)
        samples.push_back(int16_t(std::lround(20000 * std::sin(2 * testPi * 440 * i / 48000.0))));
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256 * 3; ++i) bytes.push_back(uint8_t(i));

    struct Case {
        const char* name;
        AudioFileFormat format;
        int container;
        int samplesAs, bytesAs;
    };
    const Case cases[] = {
        {"out.wav", wavFormat, SF_FORMAT_WAV, SF_FORMAT_PCM_16, SF_FORMAT_PCM_U8},
        {"out.flac", flacFormat, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::string path = (dir / c.name).string();
        ASSERT_TRUE(writeAudioSamples(path, c.format, samples, 48000, why)) << why;
        ShortData s = readShorts(path);
        EXPECT_EQ(s.info.format, c.container | c.samplesAs);
        EXPECT_EQ(s.info.samplerate, 48000);
        EXPECT_EQ(s.samples, samples);

        ASSERT_TRUE(writeAudioBytes(path, c.format, bytes, 11001, why)) << why;
        ShortData b = readShorts(path);
        EXPECT_EQ(b.info.format, c.container | c.bytesAs);
        EXPECT_EQ(b.info.samplerate, 11001);
        ASSERT_EQ(b.samples.size(), bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(b.samples[i], (int(bytes[i]) - 128) * 256) << "byte " << i;
    }

    // Vorbis is lossy: the tone and the length are what must survive.
    std::string why;
    std::string ogg = (dir / "out.ogg").string();
    ASSERT_TRUE(writeAudioSamples(ogg, oggFormat, samples, 48000, why)) << why;
    AudioData a = readAudioFile(ogg);
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(a.samples.size(), samples.size());
    EXPECT_NEAR(toneHz(a.samples, 48000, 0, 0.01, 480), 440, 2);
    EXPECT_EQ(filesIn(dir), 3u); // nothing left beside the files
}

TEST(AudioFile, WhatCannotBeEncodedLeavesTheOldFileAsItWas) {
    auto dir = scratchDir("audiofile-refused");
    writeFileBytes(dir / "keep.ogg", "old contents");
    std::string why;
    // No Vorbis encoder takes a rate like this one.
    EXPECT_FALSE(writeAudioSamples((dir / "keep.ogg").string(), oggFormat, {1, 2, 3}, 1'000'000, why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(readFileText(dir / "keep.ogg"), "old contents");
    EXPECT_EQ(filesIn(dir), 1u);
}
