// Files as a DOS program uses them: buffered streams (text or binary) and
// unbuffered binary handles, with names written the DOS way.
//
// Text streams turn CR LF into LF and stop at a 1Ah byte when read, and
// store LF as CR LF when written. Names: a backslash is a path separator,
// and a name whose exact spelling does not exist resolves, component by
// component, to the one entry of its directory that matches it without
// regard to case (the command language upper-cases every name).
//
// Faults can be injected for tests (platform/testsupport/filefaults.h): a
// write that comes up short after a number of bytes (a full disk), a close
// that fails, an open that fails.
#pragma once
#include <cstddef>
#include <cstdint>

struct Stream;  // opaque buffered stream

constexpr int StreamEnd = -1;  // StreamGetc at end of input or on error

// Modes: "r" text read, "rb" binary read, "w+" text write (create or
// empty, read and write), "wb+" binary write. nullptr when it cannot open.
Stream* StreamOpen(const char* name, const char* mode);
int StreamGetc(Stream* stream);
// Writes the text (text mode: LF stored as CR LF). False on a short write.
bool StreamPuts(Stream* stream, const char* text);
bool StreamWrite(Stream* stream, const void* bytes, size_t count);
// A text stream ("w+") that replaces the named file as a whole: it writes a
// new file in the same folder (the old one's mode and owner kept), which
// takes the old one's place, in one rename, only when StreamClose succeeds.
// Nothing is ever written through a link: a name that is a symbolic link
// is itself replaced by a plain file, and the file it pointed to is left
// as it was; a file this process may not write is not replaced (EACCES). Any
// failure leaves the old file as it was and removes the new one; errno
// then tells why. nullptr when the new file cannot be made.
Stream* StreamOpenReplacement(const char* name);
// An output file of the user's (a file read from a part, a saved RAM range,
// a simulated programmer's memory) replaced whole or not at all: the bytes
// go to a new file of velm's own in the same folder, which is flushed to
// the disk and renamed over the name only when the caller commits it (for
// a stream: StreamClose succeeds). A failure anywhere, or a discard, leaves
// the old file as it was and removes the new one, and only the new one: a
// file velm did not create is never removed. An end of the program in the
// middle (a signal) removes the new file too.
//
// The name is taken whole: a name the system cannot hold is refused with
// its reason, never cut. A symbolic link is followed to its file, which is
// replaced (the link stays a link); a link that leads nowhere is refused,
// since whatever file it would create is not one the user named. A name
// that exists and is not a plain file (a FIFO, a device, a folder) is
// refused: a rename would put a plain file in its place. A file this
// process may not write is refused (EACCES). The new file keeps the old
// one's mode and, where the system lets it, its owner.
//
// nullptr / -1 when the output cannot be begun: FileProblemReason says why
// and errno holds the system's reason.
Stream* StreamOpenOutput(const char* name, bool binary);
// The checks of the name alone, before anything is made (a job checks its
// outputs before the programmer is touched); false with the reason.
bool OutputNameAcceptable(const char* name);
// An output for standard output ("-" on the command line), given whole or
// not at all as a file is: the bytes gather in memory, and only the commit
// (StreamClose, HandleCommitOutput) writes them to standard output; a
// discard writes nothing. A failed or short write there fails the commit,
// FileProblemReason saying why.
Stream* StreamOpenStandardOutput(bool binary);
int HandleOpenStandardOutput();
int HandleOpenOutput(const char* name);
// Flushes, syncs, closes and renames over the name. False (the old file
// kept, the new one removed) when any step failed; FileProblemReason says
// why.
bool HandleCommitOutput(int handle);
// Closes and removes the new file; the old one stays as it was.
void HandleDiscardOutput(int handle);
void StreamDiscard(Stream* stream);
// The folder-and-name identity of an output being written, for a check
// that no two roles of one job name the same file: true when the name is
// being replaced by this process now.
bool OutputPending(const char* name);
// The new files of outputs not committed go (an end in the middle: the
// process's exit hooks call it last); the old files stay.
void FilesRemovePendingOutputs();

// An input file read once, whole, into memory: from then on every
// StreamOpen for reading ("r", "rb") and HandleOpen (OpenForRead) of the
// same name, spelled the same, reads that copy, so a file replaced or
// changed on the disk in the middle of a job cannot change what is checked,
// programmed and read back. Only a plain file is read (a FIFO, a device
// such as /dev/zero, a folder is refused: they have no whole to read), of
// at most HeldFileMax bytes.
constexpr int64_t HeldFileMax = 64 * 1024 * 1024;
enum class HoldResult : int16_t {
    Held,        // the copy is in memory (or already was)
    CannotOpen,  // errno and FileProblemReason tell why
    NotPlain,    // not a plain file
    TooLarge,    // more than HeldFileMax bytes
    ReadFailed,  // a read failed (FileProblemReason tells why)
};
HoldResult FileHold(const char* name);
// The same, from an open descriptor (a stream such as standard input):
// read to its end, kept under name; the descriptor stays open.
HoldResult FileHoldDescriptor(const char* name, int fd);
// Standard input read to its end and kept under name ("-" on the command
// line), as FileHoldDescriptor.
HoldResult FileHoldStandardInput(const char* name);
bool FileIsHeld(const char* name);
// The file a held name was read from (device and inode); false when the
// name is not held or was not a file.
bool FileHeldIdentity(const char* name, uint64_t* device, uint64_t* inode);
void FileRelease(const char* name);
void FileReleaseAll();

// True when both names lead to one place: the same existing file, or, when
// neither exists yet, the same name in the same folder.
bool SamePlace(const char* first, const char* second);
// The device and inode a name leads to (links followed); false when it
// does not exist.
bool FileIdentity(const char* name, uint64_t* device, uint64_t* inode);

// Names as the shell passed them: exact case, a backslash an ordinary
// character (the command line). Off: the DOS rules above (the command
// file and the menus).
void FilesTakeNamesAsGiven(bool asGiven);

// Seek to the end and report the position; -1 on failure.
int32_t StreamSeekEnd(Stream* stream);
bool StreamRewind(Stream* stream);
// 0 on success, non-zero when closing (flushing) failed.
int StreamClose(Stream* stream);

// Unbuffered binary handles; -1 is no handle.
enum HandleMode { OpenForRead = 0, OpenForReadWrite = 1, OpenCreate = 2 };
// OpenCreate: read and write, created if missing and truncated, mode 0666.
int HandleOpen(const char* name, HandleMode mode);
// whence: 0 from start, 1 from current, 2 from end. Returns the new
// position, or -1 on failure.
int32_t HandleSeek(int handle, int32_t offset, int whence);
int32_t HandleRead(int handle, void* bytes, int32_t count);
int32_t HandleWrite(int handle, const void* bytes, int32_t count);
// As HandleRead and HandleWrite, at the given offset, without using or
// moving the handle's own position (another name for the same open file,
// one the system handed out again, cannot shift where they go).
int32_t HandleReadAt(int handle, void* bytes, int32_t count, int32_t offset);
int32_t HandleWriteAt(int handle, const void* bytes, int32_t count, int32_t offset);
// 0 on success.
int HandleClose(int handle);

// The one file of a folder that a running program holds for itself:
// opened for reading and writing, created if missing (mode 0666), never
// through a symbolic link, only a plain file with no other name, and
// locked for this process (another one asking gets LockedBusy) until the
// handle is closed. Its content is not touched.
enum LockedOpen {
    LockedOpened   = 0,
    LockedBusy     = 1,  // another process holds it
    LockedLink     = 2,  // the name is a symbolic link
    LockedNotPlain = 3,  // a folder, a device, or a file with another name too
    LockedFailed   = 4,  // cannot be opened or created (errno tells why)
};
int HandleOpenLocked(const char* name, LockedOpen* why);
// A plain file held by this process while a job updates it (a simulated
// programmer's memory): opened (created when missing, never through a
// link), locked, and checked to be the file its name leads to after the
// lock was won, so that a second job that waited reads what the first one
// saved. Another process holding it is waited for, up to waitMs, as long
// as giveUp (nullptr: none) says no; then LockedBusy. The holder replaces
// the file with StreamOpenOutput or HandleOpenOutput and then closes this
// handle.
int HandleOpenForUpdate(const char* name, int32_t waitMs, bool (*giveUp)(), LockedOpen* why);

// Cut the file to length 0; true on success.
bool HandleTruncate(int handle);
// A second handle on the same open file, sharing its position and its lock
// (the lock goes only when both are closed); -1 on failure.
int HandleDuplicate(int handle);

// A file with no name in any folder, in memory, for read and write; it
// goes with its last handle. -1 on failure (errno tells why).
int HandleOpenUnnamed();

// True when both names lead to one and the same existing file.
bool SameFile(const char* first, const char* second);

// Remove a plain file (a written file cut short by a failed write); true
// when it went. Anything else (a device, a link) stays.
bool FileRemove(const char* name);

// True when the name is a symbolic link (whatever it points to).
bool IsSymbolicLink(const char* name);

// Size in bytes of a named file, -1 when it does not exist.
int64_t FileSize(const char* name);

// Resolve a DOS-style name into a Linux path (see above). Names that do not
// exist keep their spelling for the parts that do not match anything.
void ResolveName(const char* name, char* out, size_t outSize);

// The Linux current directory, for example /home/user/fw; "." when it
// cannot be told (removed, or its name does not fit).
void CurrentDirectory(char* out, size_t outSize);

// Why the last file operation failed, for the line on standard error that
// names the file: an open that failed records the system's reason, the
// object-file reader the line and the fault it found. Empty when nothing
// was recorded since the last clear.
constexpr size_t FileProblemMax = 160;
void FileProblemClear();
void FileProblemSet(const char* reason);
const char* FileProblemReason();

// No injected fault any more (tests start clean).
void FilesResetFaults();
// Close every stream still open and clear the faults (tests start clean).
void FilesReset();
