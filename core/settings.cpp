#include "core/settings.h"
#include "core/state.h"
#include "platform/hostfile.h"
#include <cstdio>

namespace {

const char* const settingsName = "zummarix.cfg";

// The number cell beside the slider has three characters.
constexpr int16_t lowestTuning = -99;
constexpr int16_t highestTuning = 999;
constexpr std::size_t longestDirectory = 20;

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skipWhite(const std::string& text, std::size_t& at) {
    while (at < text.size() && isWhite(text[at])) ++at;
}

// One integer conversion as C's scanf does it: white space, an optional sign,
// then digits of the base (for 16 also an optional 0x/0X prefix, counted only
// when a hex digit follows it). The value is kept modulo 2^16, as the 16-bit
// variable of the original kept it. False when no digit is there.
bool scanNumber(const std::string& text, std::size_t& at, int base, uint16_t& value) {
    skipWhite(text, at);
    std::size_t p = at;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (base == 16 && p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        hexDigitValue(text[p + 2]) >= 0)
        p += 2;
    uint16_t sum = 0;
    std::size_t first = p;
    for (; p < text.size(); ++p) {
        int digit = hexDigitValue(text[p]);
        if (digit < 0 || digit >= base) break;
        sum = static_cast<uint16_t>(sum * base + digit);
    }
    if (p == first) return false;
    value = negative ? static_cast<uint16_t>(0u - sum) : sum;
    at = p;
    return true;
}

bool scanComma(const std::string& text, std::size_t& at) {
    if (at >= text.size() || text[at] != ',') return false;
    ++at;
    return true;
}

} // namespace

void scanSettings(const std::string& text, int16_t& tuning, uint16_t& outputPort, std::string& directory) {
    std::size_t at = 0;
    uint16_t value = 0;
    if (!scanNumber(text, at, 10, value)) return;
    tuning = static_cast<int16_t>(value);
    if (!scanComma(text, at)) return;
    if (!scanNumber(text, at, 16, value)) return;
    outputPort = value;
    if (!scanComma(text, at)) return;
    skipWhite(text, at);
    std::size_t end = at;
    // A NUL ends the text as it ended the original's C string.
    while (end < text.size() && !isWhite(text[end]) && text[end] != '\0') ++end;
    if (end > at) directory = text.substr(at, end - at);
}

std::string formatSettings(int16_t tuning, uint16_t outputPort, const std::string& directory) {
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "%d,%x,", tuning, static_cast<unsigned>(outputPort));
    return numbers + directory;
}

namespace {

void writeSettingsFile() {
    HostFile* file = createForWriting(settingsName);
    if (!file) return; // a protected directory: the run goes on without the file
    for (char c : formatSettings(editor.tuning, editor.outputPort, editor.sampleDirectory))
        writeByte(file, static_cast<uint8_t>(c));
    closeFile(file);
}

} // namespace

void readSettings() {
    HostFile* file = openForReading(settingsName);
    if (!file) {
        writeSettingsFile();
        return;
    }
    std::string text;
    for (int c = readByte(file); c >= 0; c = readByte(file)) text += static_cast<char>(c);
    closeFile(file);
    scanSettings(text, editor.tuning, editor.outputPort, editor.sampleDirectory);

    // A hand-edited file may hold what the screen and the fields cannot.
    if (editor.tuning < lowestTuning) editor.tuning = lowestTuning;
    if (editor.tuning > highestTuning) editor.tuning = highestTuning;
    if (editor.sampleDirectory.size() > longestDirectory) editor.sampleDirectory.resize(longestDirectory);
}

void writeSettings() { writeSettingsFile(); }
