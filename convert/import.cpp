// import: an everyday audio file to the editor's raw bytes at a tuning's pace.
// Only the part that is kept gets read and resampled, so a long recording
// costs no more than the few seconds the editor can hold.
#include "convert/convert.h"
#include "convert/importbytes.h"
#include "model/state.h"
#include "platform/hostfile.h"
#include "play/playback.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sndfile.h>
#include <vector>

namespace {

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
        appendMono(block.data(), got, channels, mono);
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
    const int64_t wanted = keepAll ? -1 : std::llround(options.keepSeconds * inRate);

    if (!skipTo(sound, info, start)) {
        sf_close(sound);
        return failOn(in, "--start " + secondsText(options.startSeconds) + " is past its end (" +
                              secondsText(inputSeconds) + ")");
    }
    std::vector<float> mono = readMono(sound, info.channels, importFramesToRead(inRate, options.tuning, wanted));
    sf_close(sound);
    if (mono.empty()) {
        if (start > 0)
            return failOn(in, "--start " + secondsText(options.startSeconds) + " is past its end (" +
                                  secondsText(inputSeconds) + ")");
        return failOn(in, "holds no sound (no frame could be read)");
    }

    ImportedBytes made = importedBytes(mono, inRate, options.tuning, wanted, options.normalize, options.dither);
    if (!made.error.empty()) return failOn(in, made.error);
    const std::string& bytes = made.bytes;
    const size_t count = bytes.size();
    const bool cut = made.cut;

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
