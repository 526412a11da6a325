// SPDX-License-Identifier: GPL-2.0-or-later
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
// The kernel resolves every name, and its protections hold: a link is
// followed only as an open(2) by the same user would follow it
// (fs.protected_symlinks), and a file someone else made in a shared sticky
// folder is written only where the kernel lets an O_CREAT open write it
// (fs.protected_regular). Only regular files on a real file system are read
// or written: never a folder, FIFO, socket or device, nor a file of /proc,
// /sys or a like pseudo file system.
//
// Reading.
// - openForReading gives nullptr when the file is missing, is not such a
//   regular file or cannot be read.
//
// Writing never leaves a file half-written, and keeps what the user has:
// - createForWriting gives nullptr when nothing can be written under the name:
//   no folder of that name, not a regular file, a file the kernel would not
//   open for writing (a read-only file is never replaced), a name that stands
//   for two host files (see nameFromHost). Nothing is ever written through
//   nullptr (the calls ignore it).
// - The folder is opened once, and the target is found and put in place
//   relative to it, so a folder or target swapped under the save ends it
//   with nothing written (closeFile says false).
// - The bytes are kept until closeFile, which puts them in place by one of two
//   ways. A plain file that is not a link is replaced: the new bytes go to an
//   unnamed file beside it, which gets the old file's owner, group, mode
//   (set-id bits too) and extended attributes after its bytes, and takes the
//   old one's name by one rename once complete and synced. That is done only
//   when it keeps everything: a file of one link in a folder that takes a new
//   file, whose owner, mode and attributes can all be given and checked.
//   Otherwise (a link, hard links, a file of someone else's, a locked folder)
//   the file is written in place: its old content is read into memory and
//   copied into the rescue folder and synced, room for the new content is
//   reserved, the new bytes overwrite the old from the start, the file is cut
//   to its new length and synced, its mode and attributes are put back and
//   checked, and only then is the rescue copy removed. On a failure the old
//   content is written back from memory; only if the program is killed in the
//   middle is the rescue copy what holds it.
// - The rescue folder is $XDG_STATE_HOME/zummarix/rescue, or, without that
//   variable, ~/.local/state/zummarix/rescue (made mode 700; a home is never
//   made), when every folder on the way from the home down is the user's or
//   root's and writable by no one else; else $XDG_RUNTIME_DIR/zummarix/rescue,
//   else zummarix-UID/rescue in $TMPDIR or /tmp, private; with none, the old
//   bytes are held in memory only. A copy is named after the file, the time
//   and a few random letters, with NAME.path beside it holding the file's
//   whole name; both appear under their names only once complete.
// - The target is followed link by link and opened as the descriptor that
//   was checked (never a device or FIFO, even one flipped in meanwhile),
//   with the kernel's rules for shared sticky folders applied as an open by
//   name would. A replacement keeps the inode flags a user may set (chattr),
//   else the file is written in place. Written in place, set-id bits that the
//   write cleared and the user may not set again stay cleared, as after any
//   plain overwrite.
// - A new file is created with mode 0666, so the umask and the folder's
//   default ACL give it what a plain create would.
// - Every failed write or sync (the folder's too) makes closeFile false. Then
//   the target holds what it held before, unless only the folder's sync
//   failed after a replacement that could not be undone.
// - A kill during a replacement may leave one complete side file named
//   ".zummarix-" and 12 letters beside the target; never an empty one.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct HostFile;

HostFile* openForReading(const char* name);
bool fileExists(const char* name); // anything by that name, readable or not
long fileSize(HostFile* file);     // bytes, of a file open for reading
int readByte(HostFile* file);      // next byte 0..255, or -1 past the end
HostFile* createForWriting(const char* name);
void writeByte(HostFile* file, uint8_t value);
// Also completes a written file: false when its bytes could not be put in
// place (or made to last), and then the target holds what it held before.
bool closeFile(HostFile* file);

// The whole file at once, by the same safe writing, for the platform's own
// files (logs, pictures): `name` is a host name, used as it is. (Pass the
// bytes moved, if they are not needed after: they are not copied then.)
bool replaceFile(const std::string& name, std::string bytes);

// The errno of the last host-file call that failed (openForReading or
// createForWriting giving nullptr, closeFile or replaceFile giving false), for
// messages. Beside the kernel's own: EISDIR a folder; EINVAL no regular file
// of a real file system (FIFO, socket, device, /proc); ENOTUNIQ a name that
// stands for two host files; EAGAIN the folder or the file was changed under
// the save. 0 before any failure.
int lastHostFileError();

// The rescue folder, when the last failure was that its copy of the old
// bytes could not be made there (the target then holds what it held);
// empty for any other failure.
std::string lastHostFileRescue();

// The files a save that succeeded could not remove after it, each tried
// twice (the side file that held the old bytes, a rescue copy or its
// record), with the errno: for the converter to tell. Empty as a rule.
std::vector<std::pair<std::string, int>> hostFilesLeft();

// One line for the user when rescue copies are left from saves that were cut
// off (where they are, how to take one back); empty when there are none.
std::string rescueCopiesNotice();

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

// Forgets the names nameFromHost remembered, as at the start of a run.
void forgetHostNames();
