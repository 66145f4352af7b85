// Files the DOS way on Linux: buffered streams with the text-mode
// translation of CR LF and the 1Ah end mark, raw binary handles, names
// written with backslashes and in any case, and injected faults for tests.
//
// Streams live in a fixed table, as the DOS C library kept its FILE
// records; each has one buffer used either for reading or for writing.
#include "platform/files.h"
#include "platform/filefaultstate.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int StreamSlots = 20;  // FOPEN_MAX of the DOS library
constexpr size_t StreamBufferSize = 4096;
constexpr size_t NameMax = 4096;  // PATH_MAX on Linux

enum BufferUse { BufferIdle = 0, BufferReading = 1, BufferWriting = 2 };

struct Stream {
    bool inUse;
    int fd;
    bool text;
    bool canRead;
    bool canWrite;
    bool atEnd;   // end of file, a 1Ah mark or a read error
    bool failed;  // a write came up short
    BufferUse use;
    size_t length;    // bytes in the buffer (reading) or waiting (writing)
    size_t position;  // next byte to hand out (reading)
    unsigned char buffer[StreamBufferSize];
};

FileFaults FilesFaults = {-1, 0, 0, false, {0}};

namespace {

Stream Streams[StreamSlots];

// Why the last file operation failed, for the caller's line on standard
// error; the system's own text for a refused open or a failed write.
char Problem[FileProblemMax];

// A write that came up short: the system's reason when it gave one, else
// a full disk (a short count with no error is how a full disk shows).
void NoteWriteProblem(bool systemSaid, int error) {
    std::snprintf(Problem, sizeof Problem, "scrittura non riuscita (%s)", std::strerror(systemSaid ? error : ENOSPC));
}

// The one stream that replaces a file (the saved configuration): the new
// file's name and the name it takes at the close.
struct ReplacementRecord {
    Stream* stream;
    char newPath[NameMax];
    char target[NameMax];
};

ReplacementRecord Replacement = {nullptr, {0}, {0}};

bool OpenIsRefused(const char* name) {
    return FilesFaults.failOpens && std::strstr(name, FilesFaults.openFragment) != nullptr;
}

// How many of count bytes the injected full disk still lets through.
size_t WriteAllowance(size_t count) {
    if (FilesFaults.writeBudget < 0) return count;
    if (static_cast<uint64_t>(FilesFaults.writeBudget) >= count) {
        FilesFaults.writeBudget -= static_cast<int64_t>(count);
        return count;
    }
    size_t allowed = static_cast<size_t>(FilesFaults.writeBudget);
    FilesFaults.writeBudget = 0;
    return allowed;
}

// Writes everything or reports how much went out; a short count is noted
// with its reason. wanted: what the caller asked for (more than count when
// the injected full disk let only count through). offset: where, from 0,
// without moving the position; -1 at the position.
size_t WriteAll(int fd, const unsigned char* bytes, size_t count, size_t wanted, int64_t offset = -1) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = offset < 0 ? write(fd, bytes + done, count - done)
                               : pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            NoteWriteProblem(true, errno);
            return done;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (done < wanted) NoteWriteProblem(false, 0);
    return done;
}

bool IsDirectoryFd(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const char* path) {
    struct stat info {};
    return lstat(path, &info) == 0;
}

// Appends text to out (of size outSize, holding used bytes); false when it
// does not fit.
bool Append(char* out, size_t outSize, size_t& used, const char* text, size_t count) {
    if (used + count + 1 > outSize) return false;
    std::memcpy(out + used, text, count);
    used += count;
    out[used] = '\0';
    return true;
}

// The one entry of directory dir whose name equals component without regard
// to case; false when there is none or more than one.
bool FindCaseless(const char* dir, const char* component, char* found, size_t foundSize) {
    DIR* handle = opendir(dir[0] != '\0' ? dir : ".");
    if (handle == nullptr) return false;
    int matches = 0;
    while (dirent* entry = readdir(handle)) {
        if (strcasecmp(entry->d_name, component) != 0) continue;
        if (++matches == 1) {
            size_t length = std::strlen(entry->d_name);
            if (length + 1 > foundSize)
                matches = 2;
            else
                std::memcpy(found, entry->d_name, length + 1);
        }
    }
    closedir(handle);
    return matches == 1;
}

bool FlushWrites(Stream* stream) {
    if (stream->use != BufferWriting) return !stream->failed;
    size_t allowed = WriteAllowance(stream->length);
    size_t done = WriteAll(stream->fd, stream->buffer, allowed, stream->length);
    if (done != stream->length) stream->failed = true;
    stream->length = 0;
    stream->use = BufferIdle;
    return !stream->failed;
}

// Give back read-ahead so that the file position is the stream's position.
void DropReadAhead(Stream* stream) {
    if (stream->use != BufferReading) return;
    off_t unread = static_cast<off_t>(stream->length - stream->position);
    if (unread > 0) lseek(stream->fd, -unread, SEEK_CUR);
    stream->length = 0;
    stream->position = 0;
    stream->use = BufferIdle;
}

// Next raw byte of the file, or StreamEnd.
int RawGet(Stream* stream) {
    if (stream->use != BufferReading) {
        if (!FlushWrites(stream)) return StreamEnd;
        stream->use = BufferReading;
        stream->length = 0;
        stream->position = 0;
    }
    if (stream->position == stream->length) {
        ssize_t n;
        do {
            n = read(stream->fd, stream->buffer, StreamBufferSize);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return StreamEnd;
        stream->length = static_cast<size_t>(n);
        stream->position = 0;
    }
    return stream->buffer[stream->position++];
}

// Peek at the next raw byte without taking it.
int RawPeek(Stream* stream) {
    int byte = RawGet(stream);
    if (byte != StreamEnd) stream->position--;
    return byte;
}

bool BufferByte(Stream* stream, unsigned char byte) {
    if (stream->use != BufferWriting) {
        DropReadAhead(stream);
        stream->use = BufferWriting;
        stream->length = 0;
    }
    if (stream->length == StreamBufferSize && !FlushWrites(stream)) return false;
    if (stream->use != BufferWriting) {
        stream->use = BufferWriting;
        stream->length = 0;
    }
    stream->buffer[stream->length++] = byte;
    return true;
}

void NoteOpenProblem(int error) {
    std::snprintf(Problem, sizeof Problem, "%s", std::strerror(error));
}

Stream* FreeSlot() {
    for (Stream& slot : Streams) {
        if (!slot.inUse) return &slot;
    }
    return nullptr;
}

void StartStream(Stream* stream, int fd, const char* mode, bool plus, bool binary) {
    stream->inUse = true;
    stream->fd = fd;
    stream->text = !binary;
    stream->canRead = mode[0] == 'r' || plus;
    stream->canWrite = mode[0] != 'r' || plus;
    stream->atEnd = false;
    stream->failed = false;
    stream->use = BufferIdle;
    stream->length = 0;
    stream->position = 0;
}

// The new file takes the old one's place, or goes away leaving it whole.
bool CommitReplacement(bool written) {
    Replacement.stream = nullptr;
    if (written && rename(Replacement.newPath, Replacement.target) == 0) return true;
    int why = errno;
    unlink(Replacement.newPath);
    errno = why;
    return false;
}

}  // namespace

void FileProblemClear() {
    Problem[0] = '\0';
}

void FileProblemSet(const char* reason) {
    std::snprintf(Problem, sizeof Problem, "%s", reason != nullptr ? reason : "");
}

const char* FileProblemReason() {
    return Problem;
}

Stream* StreamOpen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr || OpenIsRefused(name)) return nullptr;
    bool plus = std::strchr(mode, '+') != nullptr;
    bool binary = std::strchr(mode, 'b') != nullptr;
    int flags;
    switch (mode[0]) {
        case 'r':
            flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            return nullptr;
    }
    Stream* stream = FreeSlot();
    if (stream == nullptr) return nullptr;
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    if (path[0] == '\0') return nullptr;
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        NoteOpenProblem(errno);
        return nullptr;
    }
    if (IsDirectoryFd(fd)) {
        close(fd);
        NoteOpenProblem(EISDIR);
        return nullptr;
    }
    StartStream(stream, fd, mode, plus, binary);
    return stream;
}

Stream* StreamOpenReplacement(const char* name) {
    if (name == nullptr || OpenIsRefused(name) || Replacement.stream != nullptr) return nullptr;
    Stream* stream = FreeSlot();
    if (stream == nullptr) return nullptr;
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    if (path[0] == '\0') return nullptr;
    // Never written through a link: a link named so is itself replaced by
    // the new file, in its own folder, and what it pointed to stays as it
    // was (it may be anybody's file: a start-up script, a shell's settings).
    struct stat old {};
    bool exists = lstat(path, &old) == 0;
    bool link = exists && S_ISLNK(old.st_mode);
    if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    // A file the user made read-only stays as it is, as a write in place
    // would have left it: the rename would not ask.
    if (exists && !link && access(path, W_OK) != 0) return nullptr;
    if (link) exists = false;  // the new file is a file of our own
    std::memcpy(Replacement.target, path, std::strlen(path) + 1);
    int n = std::snprintf(Replacement.newPath, sizeof Replacement.newPath, "%s.XXXXXX", Replacement.target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof Replacement.newPath) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = mkostemp(Replacement.newPath, O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (exists) {
        // Whoever made the old file keeps it; a failure here (not the
        // owner's right to give) still keeps its permissions.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not ours to give: the new file stays the saver's.
        }
        fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    StartStream(stream, fd, "w+", true, false);
    Replacement.stream = stream;
    return stream;
}

int StreamGetc(Stream* stream) {
    if (stream == nullptr || !stream->inUse || !stream->canRead || stream->atEnd) return StreamEnd;
    int byte = RawGet(stream);
    if (byte == StreamEnd) {
        stream->atEnd = true;
        return StreamEnd;
    }
    if (!stream->text) return byte;
    if (byte == 0x1A) {
        // The DOS end-of-file mark: what follows it is not text.
        stream->atEnd = true;
        return StreamEnd;
    }
    if (byte == '\r' && RawPeek(stream) == '\n') return RawGet(stream);
    return byte;
}

bool StreamWrite(Stream* stream, const void* bytes, size_t count) {
    if (stream == nullptr || !stream->inUse || !stream->canWrite) return false;
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; i++) {
        if (stream->text && data[i] == '\n' && !BufferByte(stream, '\r')) return false;
        if (!BufferByte(stream, data[i])) return false;
    }
    // A write that the injected full disk cut short must say so at once,
    // not only when the buffer is flushed at close.
    if (FilesFaults.writeBudget >= 0 && !FlushWrites(stream)) return false;
    return !stream->failed;
}

bool StreamPuts(Stream* stream, const char* text) {
    if (text == nullptr) return false;
    return StreamWrite(stream, text, std::strlen(text));
}

int32_t StreamSeekEnd(Stream* stream) {
    if (stream == nullptr || !stream->inUse) return -1;
    if (!FlushWrites(stream)) return -1;
    DropReadAhead(stream);
    off_t end = lseek(stream->fd, 0, SEEK_END);
    if (end < 0 || end > INT32_MAX) return -1;
    stream->atEnd = false;
    return static_cast<int32_t>(end);
}

bool StreamRewind(Stream* stream) {
    if (stream == nullptr || !stream->inUse) return false;
    bool flushed = FlushWrites(stream);
    stream->use = BufferIdle;
    stream->length = 0;
    stream->position = 0;
    stream->atEnd = false;
    return lseek(stream->fd, 0, SEEK_SET) == 0 && flushed;
}

int StreamClose(Stream* stream) {
    if (stream == nullptr || !stream->inUse) return -1;
    bool flushed = FlushWrites(stream);
    int why = errno;
    bool replacing = stream == Replacement.stream;
    // A replacement must be on the disk before its name says it is there.
    if (replacing && flushed && fsync(stream->fd) != 0) {
        flushed = false;
        why = errno;
    }
    int closed = close(stream->fd);
    if (closed != 0) why = errno;
    stream->inUse = false;
    stream->fd = -1;
    bool failed = !flushed || closed != 0;
    if (FilesFaults.closeFailures > 0) {
        FilesFaults.closeFailures--;
        failed = true;
        why = EIO;
    }
    if (!failed) why = 0;
    if (replacing && !CommitReplacement(!failed)) failed = true;
    if (failed && why != 0) errno = why;
    if (failed && stream->failed && why == 0) errno = ENOSPC;
    if (failed && !stream->failed) NoteWriteProblem(true, errno);
    return failed ? -1 : 0;
}

int HandleOpen(const char* name, HandleMode mode) {
    if (name == nullptr || OpenIsRefused(name)) return -1;
    int flags;
    switch (mode) {
        case OpenForRead:
            flags = O_RDONLY;
            break;
        case OpenForReadWrite:
            flags = O_RDWR;
            break;
        case OpenCreate:
            flags = O_RDWR | O_CREAT | O_TRUNC;
            break;
        default:
            return -1;
    }
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    if (path[0] == '\0') return -1;
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        NoteOpenProblem(errno);
        return -1;
    }
    if (IsDirectoryFd(fd)) {
        close(fd);
        NoteOpenProblem(EISDIR);
        return -1;
    }
    return fd;
}

int32_t HandleSeek(int handle, int32_t offset, int whence) {
    int how;
    switch (whence) {
        case 0:
            how = SEEK_SET;
            break;
        case 1:
            how = SEEK_CUR;
            break;
        case 2:
            how = SEEK_END;
            break;
        default:
            return -1;
    }
    off_t at = lseek(handle, offset, how);
    if (at < 0 || at > INT32_MAX) return -1;
    return static_cast<int32_t>(at);
}

namespace {

// The read and write loops of the handles: at the handle's position, or
// at an offset (from 0) without moving it.
ssize_t ReadSome(int handle, unsigned char* bytes, size_t count, int64_t offset) {
    return offset < 0 ? read(handle, bytes, count) : pread(handle, bytes, count, static_cast<off_t>(offset));
}

int32_t ReadLoop(int handle, void* bytes, int32_t count, int64_t offset) {
    if (count < 0 || (bytes == nullptr && count > 0)) return -1;
    unsigned char* data = static_cast<unsigned char*>(bytes);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ReadSome(handle, data + done, static_cast<size_t>(count - done), offset < 0 ? -1 : offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t WriteLoop(int handle, const void* bytes, int32_t count, int64_t offset) {
    if (count < 0 || (bytes == nullptr && count > 0)) return -1;
    if (handle < 0) return -1;
    size_t allowed = WriteAllowance(static_cast<size_t>(count));
    size_t done = WriteAll(handle, static_cast<const unsigned char*>(bytes), allowed, static_cast<size_t>(count), offset);
    if (done == 0 && count > 0 && allowed > 0) return -1;
    return static_cast<int32_t>(done);
}

}  // namespace

int32_t HandleRead(int handle, void* bytes, int32_t count) { return ReadLoop(handle, bytes, count, -1); }

int32_t HandleWrite(int handle, const void* bytes, int32_t count) { return WriteLoop(handle, bytes, count, -1); }

int32_t HandleReadAt(int handle, void* bytes, int32_t count, int32_t offset) {
    return offset < 0 ? -1 : ReadLoop(handle, bytes, count, offset);
}

int32_t HandleWriteAt(int handle, const void* bytes, int32_t count, int32_t offset) {
    return offset < 0 ? -1 : WriteLoop(handle, bytes, count, offset);
}

int HandleClose(int handle) {
    int closed = close(handle);
    if (closed != 0) NoteWriteProblem(true, errno);
    if (closed == 0 && FilesFaults.closeFailures > 0) {
        FilesFaults.closeFailures--;
        NoteWriteProblem(true, EIO);
        return -1;
    }
    return closed == 0 ? 0 : -1;
}

bool FileRemove(const char* name) {
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    // Only a plain file: a name such as /dev/full must never go.
    struct stat info {};
    if (path[0] == '\0' || lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return unlink(path) == 0;
}

int HandleOpenLocked(const char* name, LockedOpen* why) {
    LockedOpen dummy;
    if (why == nullptr) why = &dummy;
    *why = LockedFailed;
    if (name == nullptr || OpenIsRefused(name)) {
        errno = EACCES;
        return -1;
    }
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    if (path[0] == '\0') {
        errno = ENAMETOOLONG;
        return -1;
    }
    // O_NONBLOCK: a FIFO put there must not hang the open.
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) *why = LockedLink;
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
        close(fd);
        *why = LockedNotPlain;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) *why = LockedBusy;
        errno = error;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *why = LockedOpened;
    return fd;
}

bool HandleTruncate(int handle) {
    if (FilesFaults.truncateFailures > 0) {
        FilesFaults.truncateFailures--;
        errno = EIO;
        return false;
    }
    return ftruncate(handle, 0) == 0;
}

int HandleOpenUnnamed() {
    return memfd_create("velm-image", MFD_CLOEXEC);
}

int HandleDuplicate(int handle) {
    return fcntl(handle, F_DUPFD_CLOEXEC, 0);
}

bool SameFile(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    char a[NameMax];
    char b[NameMax];
    ResolveName(first, a, sizeof a);
    ResolveName(second, b, sizeof b);
    struct stat one {}, two {};
    if (a[0] == '\0' || b[0] == '\0' || stat(a, &one) != 0 || stat(b, &two) != 0) return false;
    return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

bool IsSymbolicLink(const char* name) {
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    struct stat info {};
    return path[0] != '\0' && lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

int64_t FileSize(const char* name) {
    if (name == nullptr) return -1;
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    struct stat info {};
    if (path[0] == '\0' || stat(path, &info) != 0 || S_ISDIR(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

void ResolveName(const char* name, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return;
    out[0] = '\0';
    if (name == nullptr) return;
    size_t length = std::strlen(name);
    if (length + 1 > NameMax) return;
    char spelled[NameMax];
    for (size_t i = 0; i <= length; i++) spelled[i] = name[i] == '\\' ? '/' : name[i];

    char result[NameMax];
    size_t used = 0;
    result[0] = '\0';
    if (spelled[0] == '\0' || Exists(spelled)) {
        if (!Append(result, sizeof result, used, spelled, length)) return;
    } else {
        // Component by component: once one matches nothing, the rest cannot
        // be looked up and keep the spelling they were given.
        bool lookUp = true;
        size_t at = 0;
        if (spelled[0] == '/') {
            Append(result, sizeof result, used, "/", 1);
            while (spelled[at] == '/') at++;
        }
        while (spelled[at] != '\0') {
            size_t end = at;
            while (spelled[end] != '\0' && spelled[end] != '/') end++;
            char component[NameMax];
            std::memcpy(component, spelled + at, end - at);
            component[end - at] = '\0';
            const char* chosen = component;
            char found[NameMax];
            if (lookUp && std::strcmp(component, ".") != 0 && std::strcmp(component, "..") != 0) {
                char probe[NameMax];
                size_t probeUsed = used;
                std::memcpy(probe, result, used + 1);
                if (!Append(probe, sizeof probe, probeUsed, component, end - at)) return;
                if (!Exists(probe)) {
                    if (FindCaseless(result, component, found, sizeof found))
                        chosen = found;
                    else
                        lookUp = false;
                }
            }
            if (!Append(result, sizeof result, used, chosen, std::strlen(chosen))) return;
            at = end;
            if (spelled[at] == '/') {
                if (!Append(result, sizeof result, used, "/", 1)) return;
                while (spelled[at] == '/') at++;
            }
        }
    }
    // A name cut short could open some other file: give nothing instead.
    if (used + 1 > outSize) return;
    std::memcpy(out, result, used + 1);
}

void CurrentDirectory(char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return;
    if (getcwd(out, outSize) != nullptr) return;
    // The directory was removed or its name does not fit: "." still names it.
    if (outSize >= 2)
        std::memcpy(out, ".", 2);
    else
        out[0] = '\0';
}

void FilesResetFaults() {
    FilesFaults.writeBudget = -1;
    FilesFaults.closeFailures = 0;
    FilesFaults.truncateFailures = 0;
    FilesFaults.failOpens = false;
    FilesFaults.openFragment[0] = '\0';
}

void FilesReset() {
    for (Stream& slot : Streams) {
        if (slot.inUse) close(slot.fd);
        slot.inUse = false;
        slot.fd = -1;
    }
    if (Replacement.stream != nullptr) unlink(Replacement.newPath);
    Replacement.stream = nullptr;
    FilesResetFaults();
    FileProblemClear();
}
