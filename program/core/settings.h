// SPDX-License-Identifier: GPL-2.0-or-later
// "zummarix.cfg" in the current directory: "%d,%x,%s" of tuning, outputPort
// and sampleDirectory, no line end.
#pragma once
#include <cstdint>
#include <string>

void readSettings();  // start-up: read it, or create it with the defaults
void writeSettings(); // exit path: the values of that moment; one line on stderr when that fails

// The scan itself, over the file's text; values not matched keep what they hold,
// and a directory is taken to its first 20 characters, the most the program holds.
void scanSettings(const std::string& text, int16_t& tuning, uint16_t& outputPort, std::string& directory);
std::string formatSettings(int16_t tuning, uint16_t outputPort, const std::string& directory);
