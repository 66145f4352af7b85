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
