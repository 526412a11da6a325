// SPDX-License-Identifier: GPL-2.0-or-later
// Words for why a host file could not be read or written, for the one-line
// messages on standard error: the values lastHostFileError gives
// (program/dos/hostfile.h), its own meanings included.
#pragma once
#include <string>

std::string hostErrorText(int error);
