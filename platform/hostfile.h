// Files of the host, opened by the name the program gives (relative names are
// relative to the current directory), raw bytes, no line-end translation.
//
// Names. The program holds and shows names in the DOS code page; the host
// names its files in UTF-8. Every name given to openForReading, fileExists and
// createForWriting is code-page text and stands for the host file whose name
// is that text in UTF-8 (0x82 "é" opens "é"), except for the names taken from
// the host by nameFromHost: those keep standing for the host bytes they came
// from, also at the end of a longer name (after a "/").
//
// Reading.
// - openForReading gives nullptr when the file is missing, is not a regular
//   file or cannot be read.
//
// Writing never leaves a file half-written, and keeps what the user has:
// - createForWriting gives nullptr when nothing can be written under the name:
//   no folder of that name, not a regular file, an existing file that may not
//   be written (a read-only file is never replaced), a name that stands for
//   two host files (see nameFromHost). Nothing is ever written
//   through nullptr (the calls ignore it). A link is written through to the
//   file it names.
// - The bytes are kept until closeFile, which puts them in place by one of two
//   ways. A new file is written beside the target and renamed over it when
//   that keeps everything: the folder takes a new file, the target has a
//   single link, and its owner, group, mode and extended attributes can be
//   given to the new file; a write that fails there leaves the target as it
//   was. Otherwise the file is written in place: its old content is read into
//   memory first, then it is emptied, written and synced, and on any failure
//   the old content is written back.
// - The file beside the target is never one someone else could have named:
//   an unnamed file linked in when complete, or one of an unpredictable name
//   created exclusively, never through a link. After a rename the folder is
//   synced too, so the new name survives a power loss.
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
// Also completes a written file: false when its bytes could not be put in
// place, and then the target holds what it held before.
bool closeFile(HostFile* file);

// The whole file at once, by the same safe writing, for the platform's own
// files (logs, pictures): `name` is a host name, used as it is.
bool replaceFile(const std::string& name, const std::string& bytes);

// errno of the last host-file call that failed (0 before any), for a message
// that names the cause: ENOSPC for a full disk, ENAMETOOLONG, EIO.
int lastHostFileError();

// ---- Names between the host and the program ------------------------------------

// The program's text for a name the host gives (a command-line argument): UTF-8
// turned into the code page, "?" for a character the code page lacks; a name
// that is not valid UTF-8 is kept byte for byte. When that text does not stand
// for the same host name (it has a "?" or kept bytes), the pair is remembered
// for the rest of the run, so the text keeps opening and saving the file it
// came from. If two host names give the same text, that text is ambiguous:
// reading takes the latest, writing under it is refused rather than guessed.
std::string nameFromHost(const char* hostName);

// The host name that the program's `name` stands for.
std::string hostNameFor(const std::string& name);

// ---- For tests only: injected failures -------------------------------------------
// The program never calls these. Tests of the safe writing (and of a full disk)
// make the file layer's own writes fail. Counting starts when the faults are
// set; every write(2) the layer makes to a file counts as one: the new file
// beside the target, the target written in place, the old content written back.
// The layer hands a file's bytes over in one write and writes again only the
// rest of a short one, so "the n-th write" is normally the n-th file written.
// Every fsync of a file counts likewise (the folder's after a rename does not).
// Which writes a save makes: beside the target, one write and one sync, and a
// failure there ends the save with the target untouched; in place, one write
// and one sync, and after a failure one more of each to put the old bytes back.
// A faults set stays until the counts run out or another set replaces it.
struct HostWriteFaults {
    int failingWrite = 0;  // this write (1: the next one) fails with EIO; 0: none
    long roomLeft = -1;    // bytes the disk still takes: a write past them is cut
                           // short, the next fails with ENOSPC; emptying or
                           // removing a file gives its bytes back; -1: no limit
    int failingSync = 0;   // this fsync of a written file fails with EIO; 0: none
};
void setHostWriteFaults(const HostWriteFaults& faults); // HostWriteFaults{} ends them

// Forgets the names nameFromHost remembered, as at the start of a run.
void forgetHostNames();
