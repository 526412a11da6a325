#include "convert/rawsound.h"
#include "convert/convert.h"
#include "files/soundfile.h"
#include "model/state.h"
#include <sys/stat.h>

namespace {
uint8_t slotBuffer[slotBufferSize]; // the one buffer a converter run needs
}

int loadRawSound(const std::string& path, int64_t& fileBytes) {
    if (std::string why = whyNotReadable(path); !why.empty()) return failOn(path, why);
    struct stat info;
    fileBytes = stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
    SampleSlot& slot = editor.slots[0];
    slot.buffer = slotBuffer;
    if (!readSoundFile(slot, path.c_str())) return failOn(path, "cannot be read");
    slot.loaded = 1;
    editor.currentSlot = 1;
    if (fileBytes > slotBufferSize)
        noteOn(path, "only its first " + withThousands(slotBufferSize) + " bytes are used, as the editor reads no more");
    return 0;
}

int64_t heldFileBytes(int64_t fileBytes) { return fileBytes < slotBufferSize ? fileBytes : slotBufferSize; }
