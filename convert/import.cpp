// import: an everyday audio file to the editor's raw bytes at a tuning's pace.
// Only the part that is kept gets read and resampled, so a long recording
// costs no more than the few seconds the editor can hold.
#include "convert/convert.h"
#include "convert/rawbytes.h"
#include "model/state.h"
#include "platform/hostfile.h"
#include "play/playback.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sndfile.h>
#include <soxr.h>
#include <vector>

namespace {

// Input read beyond the kept part, so that the resampler's filter ends on
// real sound rather than on the silence it pads with.
constexpr double marginSeconds = 0.05;

std::string withoutFinalStop(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

// The file starts like a sound file that libsndfile knows, so a failure to
// open it means a damaged or cut-short header rather than something else.
bool looksLikeSoundFile(const std::string& path) {
    char magic[4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    size_t n = std::fread(magic, 1, 4, file);
    std::fclose(file);
    if (n < 4) return false;
    std::string m(magic, 4);
    return m == "RIFF" || m == "RIFX" || m == "RF64" || m == "FORM" || m == "fLaC" || m == "OggS" || m == ".snd" ||
           m == "caff" || m.compare(0, 3, "ID3") == 0;
}

// Frames from the current position, each the mean of its channels.
std::vector<float> readMono(SNDFILE* sound, int channels, int64_t frames) {
    constexpr int64_t blockFrames = 4096;
    std::vector<float> mono;
    mono.reserve(size_t(std::min<int64_t>(frames, 1 << 24)));
    std::vector<float> block(size_t(blockFrames * channels));
    while (int64_t(mono.size()) < frames) {
        sf_count_t want = std::min<int64_t>(blockFrames, frames - int64_t(mono.size()));
        sf_count_t got = sf_readf_float(sound, block.data(), want);
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += block[size_t(f * channels + c)];
            mono.push_back(sum / float(channels));
        }
    }
    return mono;
}

// Moves to frame `start`; false when the file ends before it.
bool skipTo(SNDFILE* sound, const SF_INFO& info, int64_t start) {
    if (start == 0) return true;
    if (info.seekable && start < info.frames && sf_seek(sound, start, SEEK_SET) == start) return true;
    // Not seekable, or it would not: read up to it (an oddly counted file too).
    std::vector<float> block(size_t(4096 * info.channels));
    int64_t done = 0;
    while (done < start) {
        sf_count_t got = sf_readf_float(sound, block.data(), std::min<int64_t>(4096, start - done));
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

} // namespace

int importSound(const ConvertOptions& options) {
    const std::string& in = options.in;
    if (std::string why = whyNotReadable(in); !why.empty()) return failOn(in, why);

    SF_INFO info{};
    SNDFILE* sound = sf_open(in.c_str(), SFM_READ, &info);
    if (!sound) {
        std::string reason = withoutFinalStop(sf_strerror(nullptr));
        if (looksLikeSoundFile(in)) return failOn(in, "its header is damaged or cut short (" + reason + ")");
        return failOn(in, "is not a sound file libsndfile can read (" + reason + ")");
    }
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
        sf_close(sound);
        return failOn(in, "holds no sound (0 frames)");
    }

    const double inRate = info.samplerate;
    const double outRate = byteRate(options.tuning);
    const double ratio = outRate / inRate;
    const double inputSeconds = double(info.frames) / inRate;
    // Past the end for certain, and too far for a frame count: said at once.
    if (options.startSeconds * inRate > 1e15) {
        sf_close(sound);
        return failOn(in, "--start " + secondsText(options.startSeconds) + " is past its end (" +
                              secondsText(inputSeconds) + ")");
    }
    const int64_t start = std::llround(options.startSeconds * inRate);
    // What the choice asks for (all of it when no count could be that long),
    // and what the editor can hold.
    const bool keepAll = options.keepSeconds < 0 || options.keepSeconds * inRate > 1e15;
    const int64_t wanted = keepAll ? INT64_MAX / 2 : std::llround(options.keepSeconds * inRate);
    const int64_t fitting = int64_t(std::ceil(double(slotBufferSize) / ratio));
    const int64_t margin = int64_t(marginSeconds * inRate) + 64;

    if (!skipTo(sound, info, start)) {
        sf_close(sound);
        return failOn(in, "--start " + secondsText(options.startSeconds) + " is past its end (" +
                              secondsText(inputSeconds) + ")");
    }
    std::vector<float> mono = readMono(sound, info.channels, std::min(wanted, fitting) + margin);
    sf_close(sound);
    if (mono.empty()) {
        if (start > 0)
            return failOn(in, "--start " + secondsText(options.startSeconds) + " is past its end (" +
                                  secondsText(inputSeconds) + ")");
        return failOn(in, "holds no sound (no frame could be read)");
    }

    const int64_t kept = std::min<int64_t>(int64_t(mono.size()), wanted);
    const int64_t whole = std::llround(double(kept) * ratio);
    const bool cut = whole > slotBufferSize;
    const size_t count = size_t(std::min<int64_t>(whole, slotBufferSize));
    if (count == 0) return failOn(in, "the part chosen is shorter than one byte at tuning " + std::to_string(options.tuning));

    std::vector<float> resampled(size_t(std::ceil(double(mono.size()) * ratio)) + 16);
    size_t used = 0, made = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = soxr_oneshot(inRate, outRate, 1, mono.data(), mono.size(), &used, resampled.data(),
                                      resampled.size(), &made, &io, &quality, nullptr);
    if (error) return failOn(in, std::string("cannot be resampled: ") + error);
    resampled.resize(std::max(made, count), 0.0f); // the filter's last bytes, if it gave fewer

    std::string bytes = rawBytesFromSamples(resampled.data(), count, options.normalize, options.dither);

    if (!replaceFile(options.out, bytes)) return failOn(options.out, whyNotWritten(options.out));
    if (cut) {
        double from = double(start) / inRate, keptSeconds = double(count) / outRate;
        noteOn(in, "cut at " + withThousands(slotBufferSize) + " bytes, the most the editor reads: " +
                       secondsText(keptSeconds) + " of the input kept at tuning " + std::to_string(options.tuning) +
                       " (" + secondsText(from) + " to " + secondsText(from + keptSeconds) + " of " +
                       secondsText(inputSeconds) + ")");
    }
    return 0;
}
