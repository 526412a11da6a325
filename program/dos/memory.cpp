// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/memory.h"
#include <cstdlib>

uint8_t* allocBlock(unsigned size) {
    // Null also answers a size of 0 or above 65535, not only exhausted memory.
    if (size == 0 || size > 65535) return nullptr;
    return static_cast<uint8_t*>(std::calloc(size, 1));
}

void releaseBlock(uint8_t* block) { std::free(block); }
