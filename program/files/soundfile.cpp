// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/files/soundfile.h"

#include <algorithm>

#include "program/dos/hostfile.h"

bool readSoundFile(SampleSlot& slot, const char* path) {
    if (!slot.buffer || !path) return false;
    HostFile* file = openForReading(path);
    if (!file) return false;
    long size = fileSize(file);
    auto n = static_cast<int32_t>(size >= slotBufferSize ? maxLength : (size < 0 ? 0 : size));
    // One read more than a short file holds: the end-of-file value's low
    // 8 bits, 255, become the sound's last byte, as they always did.
    for (int32_t i = 0; i <= n; ++i) slot.buffer[i] = static_cast<uint8_t>(readByte(file) & 0xFF);
    slot.length = n;
    // Past the end lies silence, not the bytes of a longer sound loaded before.
    std::fill(slot.buffer + n + 1, slot.buffer + slotBufferSize, silenceByte);
    closeFile(file);
    return true;
}

bool writeSoundFile(const SampleSlot& slot, const char* path) {
    if (!slot.buffer || !path) return false;
    HostFile* file = createForWriting(path);
    if (!file) return false;
    int32_t last = slot.length > maxLength ? maxLength : slot.length;
    for (int32_t i = 0; i <= last; ++i) writeByte(file, slot.buffer[i]);
    return closeFile(file);
}

bool saveWouldCut(const SampleSlot& slot, const char* path) {
    if (!path) return false;
    HostFile* file = openForReading(path);
    if (!file) return false;
    const long size = fileSize(file);
    closeFile(file);
    return size > slotBufferSize && size > static_cast<long>(slot.length) + 1;
}
