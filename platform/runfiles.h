// The files a production run keeps beside the parts it programs: a counter
// file that holds the next serial number, replaced whole again and again
// while the run holds it locked, and a log that grows by whole lines. Names
// are taken as the shell passed them (exact case, a backslash an ordinary
// character), as on the rest of the command line.
#pragma once
#include <cstddef>
#include <cstdint>

enum class KeptOpen : int16_t {
    Opened,    // held and locked; its content read
    Busy,      // another run holds it
    Link,      // the name is a symbolic link: replacing it would cut the link
    NotPlain,  // a folder, a device, a FIFO
    TooLarge,  // more than the caller's buffer: not a counter file
    Failed,    // cannot be opened, created or read (errno tells why)
};

// Opens the file (created empty when missing), locks it against every
// other run and reads its content (at most size - 1 bytes) into content,
// ended by a zero. A file replaced by another run between the open and the
// lock is opened again, so the lock is always on the file the name leads
// to. A new file that a crash left behind in the middle of a replacement
// (".NAME.velm-XXXXXX" beside it) is removed. -1 and why when it is not
// held.
int KeptFileOpen(const char* name, char* content, size_t size, KeptOpen* why);
// Replaces the file's content with bytes: a new file in the same folder,
// written, flushed to the disk and locked, renamed over the name, and the
// folder flushed, so that a crash at any moment leaves the old content or
// the new one, whole, and the lock never leaves the name. False, with the
// old file as it was and errno set, on any failure.
bool KeptFileReplace(int kept, const char* bytes, size_t count);
// Gives the file (and its lock) back.
void KeptFileClose(int kept);
// Every counter file given back (tests start clean).
void RunFilesReset();

// A log opened for appending, created (mode 0666 less the umask) when
// missing; created says whether it was empty, so that the caller writes
// its header. Never through a symbolic link that leads nowhere; only a
// plain file. -1 with errno on failure.
int LogFileOpen(const char* name, bool* empty);
// One line, written in one call at the end of the file and flushed to the
// disk before it returns: a reader (or a crash) sees the line whole or not
// at all. False with errno on failure.
bool LogFileAppend(int log, const char* line);
void LogFileClose(int log);

// The local time now as ISO 8601 with the offset from UTC:
// 2027-01-02T16:05:09+01:00 (at least 26 bytes).
void LocalTimeStamp(char* out, size_t size);
