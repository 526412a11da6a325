#include "convert/convert.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

int failOn(const std::string& file, const std::string& cause) {
    std::fprintf(stderr, "zummarix-convert: %s: %s\n", file.c_str(), cause.c_str());
    return 1;
}

void noteOn(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "zummarix-convert: %s: %s\n", file.c_str(), what.c_str());
}

std::string whyNotReadable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "no such file" : std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
    if (!S_ISREG(info.st_mode)) return "is not an ordinary file";
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) return std::string("cannot be read: ") + std::strerror(errno);
    std::fclose(probe);
    if (info.st_size == 0) return "is empty";
    return "";
}

std::string whyNotWritten(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "cannot be written: it is a directory";
        if (!S_ISREG(info.st_mode)) return "cannot be written: it is not an ordinary file";
        if (access(path.c_str(), W_OK) != 0) return "cannot be written: it is write-protected";
    }
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "cannot be written: no such folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "cannot be written: the folder is write-protected";
    return "cannot be written there";
}

std::string withThousands(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

std::string secondsText(double seconds) {
    char text[32];
    if (seconds > 0 && seconds < 0.1) std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
    else if (seconds < 1e6) std::snprintf(text, sizeof text, "%.2f s", seconds);
    else std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
