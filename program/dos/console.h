// SPDX-License-Identifier: GPL-2.0-or-later
// The text screen after graphics mode has been left: DOS code page text goes
// to standard output, turned into UTF-8 for the host's terminal.
#pragma once

void consoleWrite(const char* dosText);
