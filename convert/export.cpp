// export: a raw sound as a listener hears the editor play it. Playback itself
// runs (play/playback.h) on the emulated processor, its port writes go to the
// headless back end's log, and the emulated DAC renders them (platform/dac.h):
// the very code the editor sounds through, not a copy of it.
#include "convert/convert.h"
#include "convert/rawsound.h"
#include "core/state.h"
#include "platform/audiofile/audiofile.h"
#include "platform/dac.h"
#include "platform/headless/headless.h"
#include "platform/timing.h"
#include "play/playback.h"
#include <cmath>
#include <vector>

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
        std::vector<uint8_t> bytes(slot.buffer, slot.buffer + heldFileBytes(fileBytes));
        written = writeAudioBytes(out, format, bytes, plainRate(options.tuning), why);
    } else {
        editor.tuning = int16_t(options.tuning);
        editor.outputPort = 0x378;
        playSound();
        std::vector<int16_t> samples = renderDac(headlessPortLog(), emulatedNanoseconds(), dacDefaultRate);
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
