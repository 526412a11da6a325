// Files of the host, opened by the name the program gives (relative names are
// relative to the current directory), raw bytes, no line-end translation.
// - openForReading gives nullptr when the file is missing, is a directory or
//   cannot be read.
// - createForWriting writes into a new file beside the target; closeFile puts
//   it in the target's place only when every byte got written, so a failure
//   never leaves a half-written or emptied file. nullptr when it cannot be
//   created, and also for an existing file that may not be written (a
//   read-only file is never replaced); nothing is ever written through
//   nullptr (the calls ignore it). A link is written through to the file it
//   names, and a replaced file keeps its permission bits.
#pragma once
#include <cstdint>
#include <string>

struct HostFile;

HostFile* openForReading(const char* name);
bool fileExists(const char* name);    // anything by that name, readable or not
long fileSize(HostFile* file);        // bytes, of a file open for reading
int readByte(HostFile* file);         // next byte 0..255, or -1 past the end
HostFile* createForWriting(const char* name);
void writeByte(HostFile* file, uint8_t value);
// Also completes a written file; false when it could not be put in place
// (the target is then as it was).
bool closeFile(HostFile* file);

// The whole file at once, by the same safe replacement: false when it could
// not be written, and then the old file is as it was.
bool replaceFile(const std::string& name, const std::string& bytes);
