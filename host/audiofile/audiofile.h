// SPDX-License-Identifier: GPL-2.0-or-later
// Audio files for everyone else's players: mono sound written through
// libsndfile, never left half-written. The whole file is encoded in memory
// first and then put in place by replaceFile (hostfile.h), so a failure leaves
// an existing file as it was and nothing beside it.
// Kept apart from the program: only the headless runner (--wav) and the
// converter link it; the program itself needs no audio library.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/machine/dac.h"
#include "program/dos/port.h"

// The containers written, each with its usual encoding.
enum AudioFileFormat : uint8_t {
    wavFormat,  // RIFF WAVE, PCM (16-bit, or 8-bit unsigned for bytes)
    flacFormat, // FLAC, lossless (16-bit, or 8-bit for bytes)
    oggFormat,  // Ogg Vorbis, lossy
};

// The format a file name's extension asks for, compared without case: .wav,
// .flac, .ogg (also .oga). A name with no extension is WAV. False for any
// other extension: its owner wants something this writer does not make.
bool audioFormatOfName(const std::string& path, AudioFileFormat& format);

// Mono 16-bit samples at `rate` a second, as `format`; `path` "-" is the
// standard output. False when it could not be written, with libsndfile's
// reason in `why`, or `why` empty when the file system refused
// (lastHostFileError(), hostfile.h, says why) or the standard output did
// (standardOutputError()).
bool writeAudioSamples(const std::string& path, AudioFileFormat format, const std::vector<int16_t>& samples, int rate,
                       std::string& why);

// The errno of the last write to the standard output that failed (a closed
// pipe: EPIPE, with SIGPIPE ignored); 0 when none did.
int standardOutputError();

// Whether writeAudioBytes keeps every byte exactly at `rate` a second: WAV at
// any rate, FLAC at the rates its frame headers can give, Ogg Vorbis
// (lossy) never.
bool holdsBytesExactly(AudioFileFormat format, int rate);

// 8-bit unsigned bytes (silence at 128) stored as they are, one a frame, at
// `rate` a second: WAV and FLAC keep every byte exactly.
bool writeAudioBytes(const std::string& path, AudioFileFormat format, std::span<const uint8_t> bytes, int rate,
                     std::string& why);

// renderDac (dac.h) of a whole run written as a WAV file (PCM, mono, 16-bit).
// False when it could not be written, or when the run is longer than a WAV
// can hold (about 12 hours at 48 kHz); nothing is rendered then.
bool writeDacWav(const std::string& path, const std::vector<PortWriteRecord>& writes, uint64_t endNs,
                 int rate = dacDefaultRate);
