// SPDX-License-Identifier: GPL-2.0-or-later
// Names between the host and the program: the code page's text and the
// host's UTF-8 bytes (program/dos/hostfile.h says what each call promises).
#include "host/files/hostnames.h"
#include "program/dos/hostfile.h"
#include "program/dos/dostext.h"
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct RememberedName {
    std::string shown; // the program's text
    std::string host;  // the host name it came from (the latest, when ambiguous)
    bool ambiguous = false;
};
std::vector<RememberedName> rememberedNames;

// Each code-page character as the host writes it, in UTF-8.
std::string plainHostName(const std::string& name) {
    std::string host;
    for (unsigned char c : name) {
        uint32_t cp = codePointOf(c);
        if (cp < 0x80) {
            host += static_cast<char>(cp);
        } else if (cp < 0x800) {
            host += static_cast<char>(0xC0 | (cp >> 6));
            host += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            host += static_cast<char>(0xE0 | (cp >> 12));
            host += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            host += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return host;
}

// The code point of the well-formed UTF-8 character at `p` and its length in
// `size`; -1 for anything else (stray, cut short, overlong, surrogate).
long decodeUtf8(const unsigned char* p, int& size) {
    unsigned char lead = p[0];
    if (lead < 0x80) {
        size = 1;
        return lead;
    }
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) size = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) size = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) size = 4;
    else return -1;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    long cp = lead & (0x7F >> size);
    for (int k = 1; k < size; ++k) {
        unsigned char c = p[k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return -1;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

} // namespace

bool hostNameOf(const std::string& name, bool forWriting, std::string& host) {
    const RememberedName* best = nullptr;
    for (const RememberedName& r : rememberedNames) {
        if (r.shown.size() > name.size() || (best && r.shown.size() <= best->shown.size())) continue;
        std::size_t start = name.size() - r.shown.size();
        if (name.compare(start, std::string::npos, r.shown) != 0) continue;
        if (start > 0 && name[start - 1] != '/') continue;
        best = &r;
    }
    if (!best) {
        host = plainHostName(name);
        return true;
    }
    if (forWriting && best->ambiguous) return false;
    host = plainHostName(name.substr(0, name.size() - best->shown.size())) + best->host;
    return true;
}

std::string nameFromHost(const char* hostName) {
    if (!hostName) return {};
    std::string shown;
    const auto* bytes = reinterpret_cast<const unsigned char*>(hostName);
    for (const unsigned char* p = bytes; *p;) {
        int size = 0;
        long cp = decodeUtf8(p, size);
        if (cp < 0) {
            shown = hostName;
            break;
        }
        uint8_t dosByte = codePageByte(static_cast<uint32_t>(cp));
        shown += dosByte ? static_cast<char>(dosByte) : '?';
        p += size;
    }
    if (shown.empty()) return shown;
    for (RememberedName& r : rememberedNames) {
        if (r.shown != shown) continue;
        if (r.host != hostName) {
            r.ambiguous = true;
            r.host = hostName;
        }
        return shown;
    }
    rememberedNames.push_back({shown, hostName, false});
    return shown;
}

std::string hostNameFor(const std::string& name) {
    std::string host;
    hostNameOf(name, false, host);
    return host;
}

void forgetHostNames() { rememberedNames.clear(); }
