// SPDX-License-Identifier: GPL-2.0-or-later
// import: an everyday audio file to the editor's raw bytes at a tuning's pace.
// Only the part that is kept gets read and resampled, so a long recording
// costs no more than the few seconds the editor can hold.
#include "convert/convert.h"
#include "host/soundbytes/importbytes.h"
#include "program/model/state.h"
#include "program/dos/hostfile.h"
#include "program/play/playback.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace {

struct SoundFileClose {
    void operator()(SNDFILE* sound) const { sf_close(sound); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileClose>;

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
           m == "caff" || m.compare(0, 3, "ID3") == 0 || (uint8_t(m[0]) == 0xFF && (uint8_t(m[1]) & 0xE0) == 0xE0);
}

// The decoders under libsndfile (libmpg123 above all) print their own notes
// on stderr. While one runs they go to a scratch file instead: the user gets
// one line of ours, and the notes still tell what was damaged.
class DecoderNotes {
  public:
    DecoderNotes() {
        std::fflush(stderr);
        scratch_ = std::tmpfile();
        saved_ = scratch_ ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0) dup2(fileno(scratch_), STDERR_FILENO);
    }
    ~DecoderNotes() { restore(); }
    DecoderNotes(const DecoderNotes&) = delete;
    DecoderNotes& operator=(const DecoderNotes&) = delete;

    // Puts stderr back and gives what was printed meanwhile.
    std::string restore() {
        std::string text;
        if (saved_ < 0) return text;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        std::rewind(scratch_);
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, scratch_)) > 0 && text.size() < 65536;)
            text.append(block, n);
        std::fclose(scratch_);
        scratch_ = nullptr;
        return text;
    }

  private:
    std::FILE* scratch_ = nullptr;
    int saved_ = -1;
};

// What the decoder's notes say was wrong, in our words; empty when they name
// nothing we know.
std::string damageNamed(const std::string& notes) {
    size_t illegal = notes.find("Illegal Audio-MPEG-Header");
    if (illegal != std::string::npos) {
        size_t at = notes.find("at offset ", illegal);
        long long offset = at == std::string::npos ? -1 : std::atoll(notes.c_str() + at + 10);
        return "its MPEG audio is damaged" + (offset >= 0 ? " at byte " + withThousands(offset) : std::string()) +
               " (a frame header that is no MPEG frame header)";
    }
    if (notes.find("Cannot read next header") != std::string::npos || notes.find("one-frame") != std::string::npos)
        return "its MPEG audio breaks off after the first frame";
    if (notes.find("resync") != std::string::npos) return "its MPEG audio is damaged (no frame could be found again)";
    return "";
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

// A frame count the file's header really gives (a stream read from a pipe
// may not know its length).
bool framesKnown(const SF_INFO& info) { return info.frames > 0 && info.frames < SF_COUNT_MAX / 2; }

// m:ss.ss for a person, for a length of minutes or more; else seconds.
// Past a hundred hours, which no sound the editor takes lasts, in powers of
// ten: --start 1e300 has 298 digits of minutes.
std::string lengthText(double seconds) {
    if (seconds < 60) return secondsText(seconds);
    if (seconds >= 360000) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g s", seconds);
        return text;
    }
    char text[48];
    const double minutes = std::floor(seconds / 60);
    std::snprintf(text, sizeof text, "%.0f:%05.2f", minutes, seconds - minutes * 60);
    return text;
}

// What the decoder reads, for a message about its damage.
std::string streamOf(const SF_INFO& info) {
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_OGG: return "its Ogg stream";
    case SF_FORMAT_FLAC: return "its FLAC stream";
    case SF_FORMAT_MPEG: return "its MPEG audio";
    default: return "its sound data";
    }
}

// Frames a decoder may give short of its header's count without any
// damage: an MPEG stream's count is the encoder's estimate, to a frame or two.
int64_t framesShortOfCount(const SF_INFO& info) {
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ? 2 * 1152 : 0;
}

// `inputSeconds` negative: a stream that does not tell its length.
int pastTheEnd(const std::string& in, double startSeconds, double inputSeconds) {
    return failOn(in, "--start " + lengthText(startSeconds) + " is past its end" +
                          (inputSeconds < 0 ? "" : " (" + lengthText(inputSeconds) + ")"));
}

} // namespace

int importSound(const ConvertOptions& options) {
    const std::string& in = options.in;
    const bool fromStdin = in == "-";
    if (!fromStdin) {
        std::string why = whyNotReadable(in);
        // A pipe by name (a shell's <(...)) is read as the standard input.
        if (why == "is not an ordinary file")
            why +=
                " (a pipe?): import reads a stream from the standard input, as -: ... | zummarix-convert import - "
                "OUT.raw";
        if (!why.empty()) return failOn(in, why);
    }

    SF_INFO info{};
    DecoderNotes notes;
    SoundFile sound(fromStdin ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                              : sf_open(in.c_str(), SFM_READ, &info));
    if (!sound) {
        std::string reason = withoutFinalStop(sf_strerror(nullptr));
        std::string damage = damageNamed(notes.restore());
        if (!damage.empty()) return failOn(in, damage);
        if (fromStdin)
            return failOn(in,
                          "is not a sound libsndfile can read from a stream (" + reason + "): give the file's name");
        // libsndfile's answer for an MPEG stream with no frame it could decode.
        if (reason.find("possibly a pipe") != std::string::npos && looksLikeSoundFile(in))
            return failOn(in, "its header is damaged or cut short (no audio frame could be decoded)");
        if (looksLikeSoundFile(in)) return failOn(in, "its header is damaged or cut short (" + reason + ")");
        return failOn(in, "is not a sound file libsndfile can read (" + reason + ")");
    }
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
        notes.restore();
        return failOn(in, "holds no sound (0 frames)");
    }

    const double inRate = info.samplerate;
    const double outRate = byteRate(options.tuning);
    const double inputSeconds = framesKnown(info) ? double(info.frames) / inRate : -1;
    // Past the end for certain, or by the header's count: said at once,
    // without reading what comes before.
    if (options.startSeconds * inRate > 1e15 ||
        (framesKnown(info) && options.startSeconds > 0 && std::llround(options.startSeconds * inRate) >= info.frames)) {
        notes.restore();
        return pastTheEnd(in, options.startSeconds, inputSeconds);
    }
    const int64_t start = std::llround(options.startSeconds * inRate);
    // What the choice asks for (all of it when no count could be that long),
    // and what the editor can hold.
    const bool keepAll = options.keepSeconds < 0 || options.keepSeconds * inRate > 1e15;
    const int64_t wanted = keepAll ? -1 : std::llround(options.keepSeconds * inRate);

    const bool reached = skipTo(sound.get(), info, start);
    const int64_t toRead = importFramesToRead(inRate, options.tuning, wanted);
    std::vector<float> mono;
    if (reached) mono = readMono(sound.get(), info.channels, toRead);
    sound.reset();
    const std::string damage = damageNamed(notes.restore());
    if (!reached || mono.empty()) {
        if (!damage.empty()) return failOn(in, damage);
        if (start > 0 && !reached) return pastTheEnd(in, options.startSeconds, inputSeconds);
        // Frames were promised (a count, or none said): the decoder failed.
        return failOn(in, streamOf(info) + " is damaged or cut short: " +
                              (framesKnown(info) ? "nothing of the " + lengthText(inputSeconds) + " its header gives"
                                                 : std::string("no frame of it")) +
                              " could be decoded");
    }
    // The decoder gave up before the frames the header gives: what is kept
    // would end early, or be the wrong part of the sound.
    if (framesKnown(info) &&
        int64_t(mono.size()) + framesShortOfCount(info) < std::min(toRead, int64_t(info.frames) - start)) {
        const std::string at = lengthText(double(start + int64_t(mono.size())) / inRate);
        return failOn(in, (damage.empty() ? streamOf(info) + " is damaged or cut short" : damage) +
                              ": it breaks off at " + at + " of the " + lengthText(inputSeconds) + " its header gives");
    }

    ImportedBytes made = importedBytes(mono, inRate, options.tuning, wanted, options.normalize, options.dither);
    if (made.tooShort) {
        const int64_t kept = made.keptFrames;
        const std::string frames = withThousands(kept) + (kept == 1 ? " frame" : " frames");
        if (options.startSeconds == 0 && options.keepSeconds < 0)
            return failOn(in, "is too short: its " + frames + " at " + withThousands(info.samplerate) +
                                  " a second make less than one byte at tuning " + std::to_string(options.tuning));
        return failOn(in, "the part chosen (" + frames + ") is shorter than one byte at tuning " +
                              std::to_string(options.tuning));
    }
    if (!made.error.empty()) return failOn(in, made.error);
    const std::string& bytes = made.bytes;
    const size_t count = bytes.size();
    const bool cut = made.cut;

    if (!replaceFile(options.out, bytes)) return failOn(options.out, whyNotWritten(options.out));
    noteFilesLeft(options.out);
    if (!damage.empty()) noteOn(in, damage + ": the decoder skipped over it");
    if (cut) {
        double from = double(start) / inRate, keptSeconds = double(count) / outRate;
        noteOn(in, "cut at " + withThousands(slotBufferSize) + " bytes, the most the editor reads: " +
                       secondsText(keptSeconds) + " of the input kept at tuning " + std::to_string(options.tuning) +
                       " (" + secondsText(from) + " to " + secondsText(from + keptSeconds) +
                       (inputSeconds < 0 ? "" : " of " + secondsText(inputSeconds)) + ")");
    }
    return 0;
}
