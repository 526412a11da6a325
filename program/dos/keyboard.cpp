// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/keyboard.h"

int16_t readKey() {
    while (!keyWaiting()) {}
    int code = readRawKey();
    if (code == 0) code = readRawKey();
    // Bytes from 128 up come back negative: 130 gives -126, 80 stays 80.
    return static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(code)));
}
