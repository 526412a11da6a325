// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/audiofile/audiofile.h"
#include "host/machine/dac.h"
#include "program/dos/hostfile.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sndfile.h>
#include <unistd.h>
#include <utility>

namespace {

// ---- a file in memory, for libsndfile's virtual I/O -------------------------

struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? sf_count_t(file->bytes.size()) : 0;
    if (base + offset < 0) return -1;
    file->position = base + offset;
    return file->position;
}

sf_count_t memoryRead(void* to, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t size = sf_count_t(file->bytes.size());
    sf_count_t n = std::clamp<sf_count_t>(size - file->position, 0, count);
    if (n > 0) std::memcpy(to, file->bytes.data() + file->position, size_t(n));
    file->position += n;
    return n;
}

sf_count_t memoryWrite(const void* from, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    size_t end = size_t(file->position + count);
    if (size_t(file->position) == file->bytes.size()) {
        file->bytes.append(static_cast<const char*>(from), size_t(count)); // the usual case: no zeros written first
    } else {
        if (end > file->bytes.size()) file->bytes.resize(end); // a seek past the end leaves zeros between
        std::memcpy(file->bytes.data() + file->position, from, size_t(count));
    }
    file->position += count;
    return count;
}

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// The encoders get a block at a time: one that is handed a whole long sound
// at once may put a buffer of that size on the stack (libvorbis does).
constexpr size_t blockFrames = 4096;

bool writeBlocks(SNDFILE* sound, const std::vector<int16_t>& samples) {
    for (size_t at = 0; at < samples.size(); at += blockFrames) {
        sf_count_t n = sf_count_t(std::min(blockFrames, samples.size() - at));
        if (sf_writef_short(sound, samples.data() + at, n) != n) return false;
    }
    return true;
}

int standardOutputErrno = 0;

bool writeStandardOutput(const std::string& bytes, std::string& why) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            standardOutputErrno = n < 0 ? errno : EIO;
            why.clear();
            return false;
        }
        done += size_t(n);
    }
    return true;
}

int containerOf(AudioFileFormat format) {
    return format == flacFormat ? SF_FORMAT_FLAC : format == oggFormat ? SF_FORMAT_OGG : SF_FORMAT_WAV;
}

// Encodes `frames` mono frames that `put` writes into an open SNDFILE, then
// puts the file in place. `mostBytes`: what the PCM encoding of the frames
// takes, room made at once rather than grown and copied over and over.
template <typename Put>
bool writeEncoded(const std::string& path, int sfFormat, int rate, size_t mostBytes, std::string& why, Put put) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = sfFormat;
    if (!sf_format_check(&info)) {
        why = "libsndfile cannot write this format at " + std::to_string(rate) + " samples a second";
        return false;
    }
    MemoryFile memory;
    memory.bytes.reserve(mostBytes + 4096); // and a header
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    // Mostly an encoder that refuses the rate (Vorbis far above 48 kHz); some
    // only find out at the first write.
    auto refused = [&](SNDFILE* at) {
        why = "libsndfile cannot encode it at " + std::to_string(rate) + " samples a second (" + sf_strerror(at) + ")";
    };
    if (!sound) {
        refused(nullptr);
        return false;
    }
    bool complete = put(sound);
    if (!complete) refused(sound);
    if (sf_close(sound) != 0 && complete) {
        why = "libsndfile could not finish the file";
        complete = false;
    }
    if (!complete) return false;
    if (path == "-") return writeStandardOutput(memory.bytes, why);
    why.clear();                                       // the file system's reason: lastHostFileError()
    return replaceFile(path, std::move(memory.bytes)); // half a megabyte not copied again
}

} // namespace

int standardOutputError() { return standardOutputErrno; }

bool audioFormatOfName(const std::string& path, AudioFileFormat& format) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) {
        format = wavFormat;
        return true;
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "wav") format = wavFormat;
    else if (extension == "flac") format = flacFormat;
    else if (extension == "ogg" || extension == "oga") format = oggFormat;
    else return false;
    return true;
}

bool holdsBytesExactly(AudioFileFormat format, int rate) {
    if (format == oggFormat || rate <= 0) return false;
    // A FLAC frame header gives the rate in Hz up to 65,535, above that in
    // tens of Hz; the encoder refuses any other.
    return format == wavFormat || rate <= 65535 || (rate % 10 == 0 && rate <= 655350);
}

bool writeAudioSamples(const std::string& path, AudioFileFormat format, const std::vector<int16_t>& samples, int rate,
                       std::string& why) {
    int encoding = format == oggFormat ? SF_FORMAT_VORBIS : SF_FORMAT_PCM_16;
    return writeEncoded(path, containerOf(format) | encoding, rate, 2 * samples.size(), why,
                        [&](SNDFILE* sound) { return writeBlocks(sound, samples); });
}

bool writeAudioBytes(const std::string& path, AudioFileFormat format, std::span<const uint8_t> bytes, int rate,
                     std::string& why) {
    if (format == wavFormat) {
        // WAV stores 8-bit samples unsigned: the bytes are the file's own
        // encoding already, and go in as they are.
        return writeEncoded(path, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, rate, bytes.size(), why, [&](SNDFILE* sound) {
            for (size_t at = 0; at < bytes.size(); at += blockFrames) {
                sf_count_t n = sf_count_t(std::min(blockFrames, bytes.size() - at));
                if (sf_write_raw(sound, bytes.data() + at, n) != n) return false;
            }
            return true;
        });
    }
    // FLAC stores them signed: libsndfile gets 16-bit values whose high byte
    // is the sample.
    int encoding = format == oggFormat ? SF_FORMAT_VORBIS : SF_FORMAT_PCM_S8;
    std::vector<int16_t> samples(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) samples[i] = int16_t((int(bytes[i]) - 128) * 256);
    return writeEncoded(path, containerOf(format) | encoding, rate, bytes.size(), why,
                        [&](SNDFILE* sound) { return writeBlocks(sound, samples); });
}

bool writeDacWav(const std::string& path, const std::vector<PortWriteRecord>& writes, uint64_t endNs, int rate) {
    DacOutput probe;
    dacStart(probe, rate);                                       // the rate the samples really have
    constexpr uint64_t wavMaxSamples = (0xFFFFFFFFull - 44) / 2; // what the header's 32-bit sizes can count
    // Refused before rendering: a run too long for a WAV (half a day at 48 kHz)
    // would otherwise first fill gigabytes of memory.
    uint64_t endOfRun = writes.empty() ? endNs : std::max(endNs, writes.back().timeNs);
    double seconds = (double(endOfRun) + double(dacTailNs)) * 1e-9;
    if (seconds * probe.rate > double(wavMaxSamples)) return false;
    std::vector<int16_t> samples = renderDac(writes, endNs, probe.rate);
    if (samples.size() > wavMaxSamples) return false;
    std::string why;
    return writeAudioSamples(path, wavFormat, samples, probe.rate, why);
}
