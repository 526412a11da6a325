// export: a raw sound as a listener hears the editor play it. Playback itself
// runs (play/playback.h) on the emulated processor, its port writes go to the
// headless back end's log, and the emulated DAC renders them (machine/dac.h):
// the very code the editor sounds through, not a copy of it.
#include "convert/convert.h"
#include "convert/rawsound.h"
#include "machine/dac.h"
#include "model/state.h"
#include "platform/audiofile/audiofile.h"
#include "platform/headless/headless.h"
#include "platform/timing.h"
#include "play/playback.h"
#include <cmath>
#include <vector>

int exportSound(const ConvertOptions& options) {
    AudioFileFormat format;
    if (!audioFormatOfName(options.out, format)) return 2; // the command line made sure of it

    int64_t fileBytes = 0;
    if (int status = loadRawSound(options.in, fileBytes); status != 0) return status;
    const SampleSlot& slot = editor.slots[0];

    std::string why;
    bool written;
    if (options.plain) {
        // The file's own bytes at the tuning's byte rate, to the nearest whole
        // rate a file header can hold.
        std::vector<uint8_t> bytes(slot.buffer, slot.buffer + heldFileBytes(fileBytes));
        written = writeAudioBytes(options.out, format, bytes, int(std::lround(byteRate(options.tuning))), why);
    } else {
        editor.tuning = int16_t(options.tuning);
        editor.outputPort = defaultOutputPort;
        playSound();
        std::vector<int16_t> samples = renderDac(headlessPortLog(), emulatedNanoseconds(), dacDefaultRate);
        written = writeAudioSamples(options.out, format, samples, dacDefaultRate, why);
    }
    if (!written) {
        // What stands in the way at OUT says more than the writer's reason.
        std::string cause = whyNotWritten(options.out);
        if (cause == "cannot be written there" && !why.empty()) cause = "cannot be written: " + why;
        return failOn(options.out, cause);
    }
    return 0;
}
