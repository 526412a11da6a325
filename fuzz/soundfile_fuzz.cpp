// SPDX-License-Identifier: GPL-2.0-or-later
// A sound file of any content and size loads by the one rule: its first
// 65,535 bytes at most, the read past a short file's end stored as 255.
#include "program/files/soundfile.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/zummarix-fuzz-sound-" + std::to_string(getpid()) + ".raw";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    // Exactly a slot's buffer, so the sanitizer sees a read or write past it.
    SampleSlot slot;
    slot.buffer = static_cast<uint8_t*>(std::malloc(slotBufferSize));
    std::memset(slot.buffer, silenceByte, slotBufferSize);
    if (!readSoundFile(slot, path.c_str())) __builtin_trap();

    const auto expected = static_cast<int32_t>(size >= size_t(slotBufferSize) ? maxLength : size);
    if (slot.length != expected) __builtin_trap();
    if (std::memcmp(slot.buffer, data, size_t(std::min<int32_t>(expected + 1, int32_t(size)))) != 0) __builtin_trap();
    if (size < size_t(slotBufferSize) && slot.buffer[size] != 255) __builtin_trap();
    std::free(slot.buffer);
    return 0;
}
