// SPDX-License-Identifier: GPL-2.0-or-later
// zummarix-convert: the bridge between the editor's raw sounds (8-bit
// unsigned bytes, no header, no rate: the speed is the tuning's) and the audio
// files everyone else plays.
//
//   import IN OUT.raw   any file libsndfile reads -> mono, resampled (libsoxr,
//                       high quality) to the byte rate of the tuning, dithered,
//                       8-bit with silence at 128, at most 65,535 bytes;
//                       IN "-" is the standard input
//   export IN.raw OUT   the sound as playback sends it to the emulated DAC,
//                       rendered by the same code as the editor's own sound;
//                       OUT "-" is a WAV on the standard output
//   info FILE.raw       length, durations, peak and centre of a raw sound
//
// Every command returns the exit status: 0 done, 1 a file could not be read
// or written (one line on stderr naming the file and the cause; nothing is
// written then, and an existing OUT stays as it was), 2 a wrong command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "program/model/state.h"
#include "program/dos/port.h"

// What the command line asked for.
struct ConvertOptions {
    std::string command;        // "import", "export" or "info"
    std::string in;             // the file read
    std::string out;            // the file written (import, export)
    int tuning = defaultTuning; // the tuning whose byte rate the raw sound has
    bool tuningGiven = false;   // on the command line, not the default
    bool normalize = false;     // import: scale the peak to the full 8-bit range
    bool dither = true;         // import: TPDF dither before rounding to 8 bits
    double startSeconds = 0;    // import: where in the input the kept part begins
    double keepSeconds = -1;    // import: how much of it to keep; negative: all that fits
    bool plain = false;         // export: the bytes themselves, not the DAC's output
    int rate = 48000;           // export: the DAC's output samples a second
    bool raw = false;           // export, info: IN is raw even if it looks like an audio file
};

int importSound(const ConvertOptions& options);
int exportSound(const ConvertOptions& options);
int showInfo(const ConvertOptions& options);

// export --plain: the tuning's byte rate as a whole number of frames a second.
int plainRate(int tuning);
// export --rate: the output rates the DAC renders at.
constexpr int lowestExportRate = 8000, highestExportRate = 192000;

// The writes playSound() makes of `slot` at `tuning` to `port`, as the back
// end gets them, starting from the emulated time `clockNs`, which ends where
// playback would leave the clock. Playback steps its counting loop one
// emulated step at a time, over 4 M calls for a long sound at a slow tuning;
// export needs only where the steps lead (a test holds the two equal).
std::vector<PortWriteRecord> playbackWrites(const SampleSlot& slot, int tuning, uint16_t port, uint64_t& clockNs);
// The same for the bytes from `first` on, `count` of them, appended to `writes`.
void appendPlaybackWrites(const SampleSlot& slot, int tuning, uint16_t port, int32_t first, int32_t count,
                          uint64_t& clockNs, std::vector<PortWriteRecord>& writes);

// ---- shared by the commands (report.cpp) --------------------------------------

// "zummarix-convert: FILE: CAUSE" on stderr; returns 1, the status for it.
int failOn(const std::string& file, const std::string& cause);
// A note of the same form that is no failure.
void noteOn(const std::string& file, const std::string& what);
// A file as the messages name it ("-" is "standard input"), through shownText.
std::string shownName(const std::string& file);
// A name or value from the command line as a message shows it: as it is, or
// quoted with C's escapes when it holds a newline or another control character.
std::string shownText(const std::string& text);

// An errno as a person reads it: "no space left on the device".
std::string causeOfError(int error);
// Why `path` cannot be read as an input ("no such file", "is a directory",
// "cannot be read: Permission denied", "is empty", a dangling link, a name
// too long); empty when it can.
std::string whyNotReadable(const std::string& path);
// Why `path` could not be written, after a failed write: what the write ran
// into (a full disk), else what is there now (a directory, a write-protected
// file, a missing folder, a dangling link).
std::string whyNotWritten(const std::string& path);
// After a good write: a note for each file the save could not remove after
// it (a side file or a rescue copy), named with the cause.
void noteFilesLeft(const std::string& path);
// Both names lead to the same file, as the kernel resolves them ("-": the
// standard input).
bool sameFile(const std::string& a, const std::string& b);
// Flushes and closes the standard output: `status`, or 1 after a message when
// what was written to it was lost.
int finishStandardOutput(int status);

// 65535 as "65,535".
std::string withThousands(int64_t value);
// Seconds for a person: "5.96 s", "0.45 ms".
std::string secondsText(double seconds);
