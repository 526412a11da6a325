// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/headless/keyscript.h"
#include "program/dos/dostext.h"
#include <string_view>

namespace {

// A key that has a name of its own in a script. keyOfName compares names exactly, so "left" is not
// Left.
struct NamedKey {
    std::string_view name;
    bool extended; // 0 and then `code`, as an extended key arrives
    uint8_t code;
};

// F1 to F10, Ctrl+letter and the Alt keys are computed in keyOfName instead. F11 and F12 stand
// here because their codes do not follow on from F10's 0x44.
constexpr NamedKey namedKeys[] = {
    {"Left", true, 0x4B},      {"Right", true, 0x4D},      {"Up", true, 0x48},        {"Down", true, 0x50},
    {"Home", true, 0x47},      {"End", true, 0x4F},        {"PgUp", true, 0x49},      {"PgDn", true, 0x51},
    {"Ins", true, 0x52},       {"Del", true, 0x53},        {"F11", true, 0x85},       {"F12", true, 0x86},
    {"Ctrl+Left", true, 0x73}, {"Ctrl+Right", true, 0x74}, {"Ctrl+Home", true, 0x77}, {"Ctrl+End", true, 0x75},
    {"ShiftTab", true, 0x0F},  {"Enter", false, 13},       {"Ctrl+Enter", false, 10}, {"Esc", false, 27},
    {"Tab", false, 9},         {"Backspace", false, 8},    {"Space", false, 32},
};

// The letter rows of the PC keyboard and the scan code of each row's first key.
constexpr struct {
    // Left to right, each letter's scan code is one more than its neighbour's, so the order within
    // the string matters.
    std::string_view letters;
    uint8_t firstScan;
} letterRows[] = {
    {"QWERTYUIOP", 0x10},
    {"ASDFGHJKL", 0x1E},
    {"ZXCVBNM", 0x2C},
};

// The row's first code plus the letter's place in it: C is at index 2 of the third row, so 0x2C +
// 2 = 0x2E. Upper case only; anything else gives -1.
int altLetterScan(char letter) {
    for (const auto& row : letterRows) {
        size_t at = row.letters.find(letter);
        if (at != std::string_view::npos) return row.firstScan + int(at);
    }
    return -1;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A key name, or one printable character, into raw reads. False when unknown.
bool keyOfName(std::string_view token, std::vector<uint8_t>& keys) {
    // Two raw reads for one key, so it counts twice in the keysBefore of later snaps and waits.
    auto extended = [&](int scan) {
        keys.push_back(0);
        keys.push_back(uint8_t(scan));
        return true;
    };
    auto ordinary = [&](int code) {
        keys.push_back(uint8_t(code));
        return true;
    };

    // Bytes of 0x80 and up fail this range whether char is signed or not, so a non-ASCII character
    // is accepted only inside quotes.
    if (token.size() == 1 && token[0] > ' ' && token[0] < 0x7F && token[0] != '#') return ordinary(token[0]);
    for (const auto& key : namedKeys)
        if (key.name == token) return key.extended ? extended(key.code) : ordinary(key.code);

    for (int n = 1; n <= 10; ++n)
        if (token == "F" + std::to_string(n)) return extended(0x3B + n - 1);
    // Ctrl+A gives 1 and Ctrl+Z 26, so Ctrl+M is the same byte as Enter, 13.
    if (token.size() == 6 && token.starts_with("Ctrl+") && token[5] >= 'A' && token[5] <= 'Z')
        return ordinary(token[5] - 'A' + 1);
    // The digit codes run 1 to 9 and then 0: Alt+1 is 0x78, Alt+9 is 0x80 and Alt+0 is 0x81.
    if (token.size() == 5 && token.starts_with("Alt+")) {
        char c = token[4];
        if (c == '0') return extended(0x81);
        if (c >= '1' && c <= '9') return extended(0x78 + (c - '1'));
        int scan = altLetterScan(c);
        if (scan >= 0) return extended(scan);
    }
    return false;
}

// Decodes one UTF-8 character at `at`; 0xFFFFFFFF when it is malformed.
uint32_t decodeUtf8(std::string_view text, size_t& at) {
    constexpr uint32_t bad = 0xFFFFFFFF;
    // The caller makes sure that `at` is inside the text; it ends up past the bytes used.
    auto lead = uint8_t(text[at++]);
    if (lead < 0x80) return lead;
    int extra;
    // `least` is the smallest code point that needs this many bytes; a lower result is an overlong
    // form.
    uint32_t cp, least;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        least = 0x10000;
    } else return bad;
    // Each continuation byte adds six bits: C5 B0 gives 5, then 5 * 64 + 0x30 = 0x170.
    for (int k = 0; k < extra; ++k) {
        if (at >= text.size() || (uint8_t(text[at]) & 0xC0) != 0x80) return bad;
        cp = (cp << 6) | (uint8_t(text[at++]) & 0x3F);
    }
    // Also refuses surrogates and values past the end of Unicode.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return cp;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

// One pass from left to right. A snap or wait records how many raw reads are in script.keys at
// that moment: after "a Left" that is 3. On failure the script keeps what came before the bad
// token, so callers must not use it.
bool parseKeyScript(const std::string& source, KeyScript& script, KeyScriptError& error) {
    std::string_view text = source;
    script = KeyScript{};
    int line = 1;
    size_t at = 0;
    auto fail = [&](int tokenLine, std::string_view token, const char* why) {
        error = KeyScriptError{tokenLine, std::string(token), why};
        return false;
    };

    while (at < text.size()) {
        char c = text[at];
        // Must come before the isSpace test, which also accepts a line feed and would skip it
        // uncounted.
        if (c == '\n') {
            ++line;
            ++at;
            continue;
        }
        if (isSpace(c)) {
            ++at;
            continue;
        }
        if (c == '#') {
            while (at < text.size() && text[at] != '\n') ++at;
            continue;
        }
        size_t start = at;
        if (c == '"') {
            // Whichever comes first decides: a line feed before the next quote means the text is
            // not closed. There is no escape character.
            size_t close = text.find_first_of("\"\n", at + 1);
            if (close == std::string_view::npos || text[close] != '"') {
                size_t end = text.find('\n', at);
                return fail(line, text.substr(start, end == std::string_view::npos ? end : end - start),
                            "text without its closing double quote");
            }
            at = close + 1;
            // A comment may follow the closing quote directly, but "ab"c is refused and reported
            // as a whole.
            if (at < text.size() && !isSpace(text[at]) && text[at] != '#') {
                while (at < text.size() && !isSpace(text[at])) ++at;
                return fail(line, text.substr(start, at - start), "text must end at its closing double quote");
            }
            std::string_view inner = text.substr(start + 1, close - start - 1);
            // No step here, as decodeUtf8 moves k on. An empty text adds no keys.
            for (size_t k = 0; k < inner.size();) {
                uint32_t cp = decodeUtf8(inner, k);
                if (cp == 0xFFFFFFFF) return fail(line, text.substr(start, at - start), "text is not valid UTF-8");
                // 0 counts as no such character; queued as a key, it would read as the start of an
                // extended one.
                uint8_t byte = codePageByte(cp);
                if (byte == 0)
                    return fail(line, text.substr(start, at - start), "text has a character the code page lacks");
                script.keys.push_back(byte);
            }
            continue;
        }
        while (at < text.size() && !isSpace(text[at]) && text[at] != '#') ++at;
        std::string_view token = text.substr(start, at - start);

        if (token.starts_with("byte:")) {
            std::string_view digits = token.substr(5);
            int value = 0;
            bool ok = !digits.empty() && digits.size() <= 2;
            for (char d : digits) ok = ok && hexDigit(d) >= 0;
            if (!ok) return fail(line, token, "byte: needs one or two hex digits");
            // Runs only once the digits are checked, since hexDigit's -1 would spoil the sum.
            // byte:1b gives 1 * 16 + 11 = 27, the same as Esc.
            for (char d : digits) value = value * 16 + hexDigit(d);
            script.keys.push_back(uint8_t(value));
        } else if (token.starts_with("snap:")) {
            std::string_view name = token.substr(5);
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
                return fail(line, token, "snap: needs a file name without \"/\"");
            script.snaps.push_back(KeyScriptSnap{std::string(name), script.keys.size()});
        } else if (token.starts_with("wait:")) {
            std::string_view digits = token.substr(5);
            uint64_t value = 0;
            bool ok = !digits.empty() && digits.size() <= 7;
            for (char d : digits) {
                ok = ok && d >= '0' && d <= '9';
                // A character that is no digit makes this value meaningless, but `ok` is already
                // false by then and stays so.
                value = value * 10 + uint64_t(d - '0');
            }
            if (!ok || value < 1 || value > 3'600'000)
                return fail(line, token, "wait: needs a whole number of milliseconds, 1 to 3600000");
            script.waits.push_back(KeyScriptWait{uint32_t(value), script.keys.size()});
        } else if (!keyOfName(token, script.keys)) {
            return fail(line, token, "unknown key");
        }
    }
    return true;
}
