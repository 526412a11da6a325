// SPDX-License-Identifier: GPL-2.0-or-later
// Audio files for the converter's and the writer's tests, made and read back
// with libsndfile in the test itself, and the measures a listener cares
// about: how long, what pitch, how loud.
#pragma once
#include <sndfile.h>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct AudioData {
    bool valid = false;
    int rate = 0, channels = 0, format = 0; // format: libsndfile's SF_FORMAT_* bits
    std::vector<float> samples;             // interleaved, as libsndfile scales them (-1..1)
    double seconds() const { return channels ? double(samples.size()) / channels / rate : 0; }
};

inline AudioData readAudioFile(const std::string& path) {
    AudioData data;
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (!sound) return data;
    data.valid = true;
    data.rate = info.samplerate;
    data.channels = info.channels;
    data.format = info.format;
    data.samples.resize(size_t(info.frames) * size_t(info.channels));
    data.samples.resize(size_t(sf_readf_float(sound, data.samples.data(), info.frames)) * size_t(info.channels));
    sf_close(sound);
    return data;
}

// Interleaved samples written as `format` (SF_FORMAT_WAV | SF_FORMAT_PCM_16 ...).
inline bool writeAudioFile(const std::string& path, int format, int rate, int channels,
                           const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sound) return false;
    sf_count_t frames = sf_count_t(samples.size()) / channels;
    bool ok = sf_writef_float(sound, samples.data(), frames) == frames;
    return sf_close(sound) == 0 && ok;
}

constexpr double testPi = 3.14159265358979323846;

// A sine of `hz` at `amplitude` (1 is full scale) for `seconds`, mono.
inline std::vector<float> sineSamples(double hz, double amplitude, int rate, double seconds) {
    std::vector<float> s(size_t(std::llround(seconds * rate)));
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(amplitude * std::sin(2 * testPi * hz * double(i) / rate));
    return s;
}

// Frequency from the rising crossings of `centre` in values[from, to), each
// placed between its two samples; 0 with fewer than two. A crossing counts
// only after the values were `hysteresis` below the centre, so dither noise
// about a slow zero crossing does not count as many.
template <typename Value> double toneHz(const std::vector<Value>& values, double rate, double centre, double hysteresis,
                                        size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, values.size());
    double first = -1, last = -1;
    int crossings = 0;
    bool armed = false;
    for (size_t i = from + 1; i < to; ++i) {
        double a = double(values[i - 1]) - centre, b = double(values[i]) - centre;
        if (a < -hysteresis) armed = true;
        if (armed && a < 0 && b >= 0) {
            double at = double(i - 1) + (-a) / (b - a);
            if (first < 0) first = at;
            last = at;
            ++crossings;
            armed = false;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}
