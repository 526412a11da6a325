// export: a raw sound as a listener hears the editor play it. The port writes
// are playback's own (play/playback.h): each byte in turn to the port, after
// its counting steps, in emulated time. The emulated DAC renders them
// (machine/dac.h): the very code the editor sounds through, not a copy of it.
#include "convert/convert.h"
#include "convert/rawsound.h"
#include "machine/dac.h"
#include "model/state.h"
#include "platform/audiofile/audiofile.h"
#include "platform/timing.h"
#include "play/playback.h"
#include <cmath>
#include <span>
#include <vector>

std::vector<PortWriteRecord> playbackWrites(const SampleSlot& slot, int tuning, uint16_t port, uint64_t& clockNs) {
    std::vector<PortWriteRecord> writes;
    if (slot.loaded == 0) return writes;
    writes.reserve(size_t(slot.length) + 1);
    const uint64_t period = bytePeriodNanoseconds(tuning);
    for (int32_t i = 0; i <= slot.length; ++i) {
        clockNs += period;
        writes.push_back({clockNs, port, slot.buffer[i]});
    }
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
        uint64_t endNs = emulatedNanoseconds();
        std::vector<PortWriteRecord> writes = playbackWrites(slot, options.tuning, defaultOutputPort, endNs);
        std::vector<int16_t> samples = renderDac(writes, endNs, dacDefaultRate);
        written = writeAudioSamples(out, format, samples, dacDefaultRate, why);
    }
    if (written) return 0;
    if (out == "-") return failOn("standard output", why);
    // The file system's reason, or what stands in the way at OUT; else the writer's.
    std::string cause = whyNotWritten(out);
    if (cause == "cannot be written there" && !why.empty()) cause = "cannot be written: " + why;
    return failOn(out, cause);
}

int plainRate(int tuning) { return int(std::lround(byteRate(tuning))); }
