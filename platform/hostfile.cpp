#include "platform/hostfile.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct HostFile {
    std::FILE* stream = nullptr;
    bool writing = false;
    bool failed = false;     // a write went wrong: the target is left alone
    std::string target;      // where a written file goes when complete
    std::string temporary;
};

HostFile* openForReading(const char* name) {
    if (!name) return nullptr;
    struct stat info;
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    std::FILE* stream = std::fopen(name, "rb");
    if (!stream) return nullptr;
    auto* file = new HostFile;
    file->stream = stream;
    return file;
}

bool fileExists(const char* name) {
    struct stat info;
    return name && lstat(name, &info) == 0;
}

long fileSize(HostFile* file) {
    if (!file || file->writing) return 0;
    struct stat info;
    if (fstat(fileno(file->stream), &info) != 0) return 0;
    return static_cast<long>(info.st_size);
}

int readByte(HostFile* file) {
    if (!file || file->writing) return -1;
    int c = std::fgetc(file->stream);
    return c == EOF ? -1 : c;
}

HostFile* createForWriting(const char* name) {
    if (!name || !*name) return nullptr;
    // Writing through a link replaces the file it names, not the link.
    std::string target = name;
    if (char* real = realpath(name, nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat info;
    bool exists = stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) return nullptr;
    // A file that could not be opened for writing in place must not be
    // replaced by the rename either.
    if (exists && access(target.c_str(), W_OK) != 0) return nullptr;
    std::string temporary = target + ".new-" + std::to_string(getpid());
    std::FILE* stream = std::fopen(temporary.c_str(), "wb");
    if (!stream) return nullptr;
    if (exists) fchmod(fileno(stream), info.st_mode & 07777);
    auto* file = new HostFile;
    file->stream = stream;
    file->writing = true;
    file->target = target;
    file->temporary = temporary;
    return file;
}

void writeByte(HostFile* file, uint8_t value) {
    if (!file || !file->writing || file->failed) return;
    if (std::fputc(value, file->stream) == EOF) file->failed = true;
}

bool closeFile(HostFile* file) {
    if (!file) return false;
    bool ok = true;
    if (!file->writing) {
        std::fclose(file->stream);
    } else {
        ok = !file->failed && std::fflush(file->stream) == 0 && fsync(fileno(file->stream)) == 0;
        ok = (std::fclose(file->stream) == 0) && ok;
        if (ok && std::rename(file->temporary.c_str(), file->target.c_str()) != 0) ok = false;
        if (!ok) std::remove(file->temporary.c_str());
    }
    delete file;
    return ok;
}

bool replaceFile(const std::string& name, const std::string& bytes) {
    HostFile* file = createForWriting(name.c_str());
    if (!file) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file->stream) != bytes.size()) file->failed = true;
    return closeFile(file);
}
