// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/core/settings.h"
#include "program/model/state.h"
#include "program/dos/hosterror.h"
#include "program/dos/hostfile.h"
#include <cstdio>

namespace {

const char* const settingsName = "zummarix.cfg";

// ---- The scan ------------------------------------------------------------------

// The characters under the scan, taken one at a time as the C library takes
// them from a file: nothing past the template's last match is read, so a huge
// file costs no more than a small one.
constexpr int notLookedAt = -2;
struct ScanInput {
    HostFile* file = nullptr;          // read from the file, or
    const std::string* text = nullptr; // from a text
    std::size_t at = 0;
    int next = notLookedAt; // looked at but not taken; -1 at the end
};

int peekChar(ScanInput& in) {
    if (in.next == notLookedAt) {
        if (in.file) in.next = readByte(in.file);
        else in.next = in.at < in.text->size() ? static_cast<uint8_t>((*in.text)[in.at++]) : -1;
    }
    return in.next;
}

void takeChar(ScanInput& in) { in.next = notLookedAt; }

bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hexDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skipWhite(ScanInput& in) {
    while (isWhite(peekChar(in))) takeChar(in);
}

// One integer conversion as C's scanf does it: white space, an optional sign,
// then digits of the base (for 16 also an optional 0x/0X prefix, counted only
// when a hex digit follows it). The value is kept modulo 2^16, as the 16-bit
// variable of the original kept it. False when no digit is there
// (docs/FAITHFUL.md, "The port in the settings file is read as C's %x reads it").
bool scanNumber(ScanInput& in, int base, uint16_t& value) {
    skipWhite(in);
    bool negative = false;
    if (peekChar(in) == '+' || peekChar(in) == '-') {
        negative = peekChar(in) == '-';
        takeChar(in);
    }
    uint16_t sum = 0;
    bool anyDigit = false;
    if (base == 16 && peekChar(in) == '0') {
        takeChar(in);
        anyDigit = true;
        if (peekChar(in) == 'x' || peekChar(in) == 'X') {
            takeChar(in);
            if (hexDigitValue(peekChar(in)) < 0) {
                // No prefix after all: the number is that 0 and the scan stands
                // at the x, which no later part of the template can match.
                in.next = 'x';
                value = 0;
                return true;
            }
        }
    }
    for (int digit = hexDigitValue(peekChar(in)); digit >= 0 && digit < base; digit = hexDigitValue(peekChar(in))) {
        sum = static_cast<uint16_t>(sum * base + digit);
        anyDigit = true;
        takeChar(in);
    }
    if (!anyDigit) return false;
    value = negative ? static_cast<uint16_t>(0u - sum) : sum;
    return true;
}

bool scanComma(ScanInput& in) {
    if (peekChar(in) != ',') return false;
    takeChar(in);
    return true;
}

void scanTemplate(ScanInput& in, int16_t& tuning, uint16_t& outputPort, std::string& directory) {
    uint16_t value = 0;
    if (!scanNumber(in, 10, value)) return;
    tuning = static_cast<int16_t>(value);
    if (!scanComma(in)) return;
    if (!scanNumber(in, 16, value)) return;
    outputPort = value;
    if (!scanComma(in)) return;
    skipWhite(in);
    // A NUL ends the text as it ended the original's C string. Past the
    // longest directory the program holds nothing more is needed.
    std::string found;
    for (int c = peekChar(in); c > 0 && !isWhite(c) && found.size() < maxDirectoryChars; c = peekChar(in)) {
        found += static_cast<char>(c);
        takeChar(in);
    }
    if (!found.empty()) directory = found;
}

} // namespace

void scanSettings(const std::string& text, int16_t& tuning, uint16_t& outputPort, std::string& directory) {
    ScanInput in;
    in.text = &text;
    scanTemplate(in, tuning, outputPort, directory);
}

std::string formatSettings(int16_t tuning, uint16_t outputPort, const std::string& directory) {
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "%d,%x,", tuning, static_cast<unsigned>(outputPort));
    return numbers + directory;
}

// ---- The file --------------------------------------------------------------------

namespace {

// False when the file could not be written; it then holds what it held.
bool writeSettingsFile() {
    HostFile* file = createForWriting(settingsName);
    if (!file) return false;
    for (char c : formatSettings(editor.tuning, editor.outputPort, editor.sampleDirectory))
        writeByte(file, static_cast<uint8_t>(c));
    return closeFile(file);
}

} // namespace

void readSettings() {
    HostFile* file = openForReading(settingsName);
    if (!file) {
        // An existing file is never replaced at start-up, even one we may not
        // read. A first write that fails is not told: the one at the end of
        // the run fails too and says so, and until then nothing is lost.
        if (!fileExists(settingsName)) writeSettingsFile();
        return;
    }
    ScanInput in;
    in.file = file;
    scanTemplate(in, editor.tuning, editor.outputPort, editor.sampleDirectory);
    closeFile(file);

    // A hand-edited file may hold what the number cell cannot show.
    if (editor.tuning < lowestTuning) editor.tuning = lowestTuning;
    if (editor.tuning > highestTuning) editor.tuning = highestTuning;
}

// After the farewell, on standard error, so the farewell stays as it always
// was (docs/FAITHFUL.md, "A settings write that fails at the end of the run
// says so").
void writeSettings() {
    if (writeSettingsFile()) return;
    std::fprintf(stderr, "zummarix: %s: cannot be written: %s\n", settingsName,
                 hostErrorText(lastHostFileError()).c_str());
}
