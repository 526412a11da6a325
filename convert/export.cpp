// SPDX-License-Identifier: GPL-2.0-or-later
// export: a raw sound as a listener hears the editor play it. The port writes
// are playback's own (program/play/playback.h): each byte in turn to the port, after
// its counting steps, in emulated time. The emulated DAC renders them
// (host/machine/dac.h): the very code the editor sounds through, not a copy of it.
#include "convert/convert.h"
#include "convert/rawsound.h"
#include "host/machine/dac.h"
#include "program/model/state.h"
#include "host/audiofile/audiofile.h"
#include "program/dos/timing.h"
#include "program/play/playback.h"
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

void appendPlaybackWrites(const SampleSlot& slot, int tuning, uint16_t port, int32_t first, int32_t count,
                          uint64_t& clockNs, std::vector<PortWriteRecord>& writes) {
    const uint64_t period = bytePeriodNanoseconds(tuning);
    for (int32_t i = first; i < first + count; ++i) {
        clockNs += period;
        writes.push_back({clockNs, port, slot.buffer[i]});
    }
}

std::vector<PortWriteRecord> playbackWrites(const SampleSlot& slot, int tuning, uint16_t port, uint64_t& clockNs) {
    std::vector<PortWriteRecord> writes;
    if (slot.loaded == 0) return writes;
    writes.reserve(size_t(slot.length) + 1);
    appendPlaybackWrites(slot, tuning, port, 0, slot.length + 1, clockNs, writes);
    return writes;
}

int exportSound(const ConvertOptions& options) {
    AudioFileFormat format;
    if (!audioFormatOfName(options.out, format)) return 2; // the command line made sure of it
    const std::string& out = options.out;

    int64_t fileBytes = 0;
    if (int status = loadRawSound(options.in, options.raw, fileBytes); status != 0) return status;
    const SampleSlot& slot = editor.slots[0];

    std::string why;
    bool written;
    if (options.plain) {
        // The file's own bytes at the tuning's byte rate, to the nearest whole
        // rate a file header can hold.
        std::span<const uint8_t> bytes(slot.buffer, size_t(heldFileBytes(fileBytes)));
        written = writeAudioBytes(out, format, bytes, plainRate(options.tuning), why);
    } else {
        // Playback's writes a block at a time, straight into the render: the
        // whole run's would fill a megabyte for nothing.
        uint64_t clockNs = emulatedNanoseconds();
        const int32_t writeCount = slot.loaded ? slot.length + 1 : 0;
        DacRun run;
        dacRunStart(run, clockNs + uint64_t(writeCount) * bytePeriodNanoseconds(options.tuning), options.rate);
        std::vector<PortWriteRecord> block;
        block.reserve(4096);
        for (int32_t first = 0; first < writeCount; first += int32_t(block.size())) {
            block.clear();
            appendPlaybackWrites(slot, options.tuning, defaultOutputPort, first,
                                 std::min<int32_t>(4096, writeCount - first), clockNs, block);
            dacRunWrites(run, block.data(), block.size());
        }
        std::vector<int16_t> samples = dacRunFinish(run, clockNs);
        written = writeAudioSamples(out, format, samples, options.rate, why);
    }
    if (written) {
        if (out != "-") noteFilesLeft(out);
        return 0;
    }
    if (out == "-")
        return failOn("standard output",
                      why.empty() ? "cannot be written: " + causeOfError(standardOutputError()) : why);
    // The file system's reason, or what stands in the way at OUT; else the writer's.
    std::string cause = whyNotWritten(out);
    if (cause == "cannot be written there" && !why.empty()) cause = "cannot be written: " + why;
    return failOn(out, cause);
}

int plainRate(int tuning) { return int(std::lround(byteRate(tuning))); }
