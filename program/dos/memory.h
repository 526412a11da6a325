// SPDX-License-Identifier: GPL-2.0-or-later
// Memory: blocks of up to 65,535 bytes, zero-filled. allocBlock gives nullptr
// when the host has no memory left; releaseBlock(nullptr) does nothing.
#pragma once
#include <cstdint>

uint8_t* allocBlock(unsigned size);
void releaseBlock(uint8_t* block);
