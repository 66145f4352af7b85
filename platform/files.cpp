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
#include <time.h>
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
    // A held input (FileHold): the bytes come from the copy in memory,
    // there is no descriptor.
    const unsigned char* memory;
    size_t memorySize;
    size_t memoryAt;
    unsigned char buffer[StreamBufferSize];
};

FileFaults FilesFaults = {-1, 0, 0, false, {0}, 0};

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

// Outputs being written to a new file of our own, until they take their
// name or go: the new file's name and the name it takes at the commit.
constexpr int PendingSlots = 8;

struct PendingOutput {
    bool inUse;
    int fd;
    Stream* stream;  // nullptr for a handle
    // A descriptor the bytes go to at the commit (standard output), -1 for
    // a named file: they gather in a memory file until then.
    int sendTo;
    char newPath[NameMax];
    char target[NameMax];
};

PendingOutput Pending[PendingSlots];

// Held inputs: a copy of each file's bytes as it was read once.
constexpr int HeldSlots = 64;  // as many files as one job can name

struct HeldInput {
    bool inUse;
    char name[NameMax];
    unsigned char* bytes;
    size_t size;
    bool identified;
    uint64_t device;
    uint64_t inode;
};

HeldInput Held[HeldSlots];

// The command line's names are the shell's: no DOS rules.
bool NamesAsGiven = false;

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
    if (stream->memory != nullptr)
        stream->memoryAt -= static_cast<size_t>(unread);
    else if (unread > 0)
        lseek(stream->fd, -unread, SEEK_CUR);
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
    if (stream->position == stream->length && stream->memory != nullptr) {
        size_t left = stream->memorySize - stream->memoryAt;
        size_t n = left < StreamBufferSize ? left : StreamBufferSize;
        if (n == 0) return StreamEnd;
        std::memcpy(stream->buffer, stream->memory + stream->memoryAt, n);
        stream->memoryAt += n;
        stream->length = n;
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
    stream->memory = nullptr;
    stream->memorySize = 0;
    stream->memoryAt = 0;
}

PendingOutput* PendingOf(int fd, const Stream* stream) {
    for (PendingOutput& slot : Pending)
        if (slot.inUse && (stream != nullptr ? slot.stream == stream : slot.stream == nullptr && slot.fd == fd))
            return &slot;
    return nullptr;
}

// The new file takes the old one's place, or goes away leaving it whole.
bool CommitPending(PendingOutput* slot, bool written) {
    slot->inUse = false;
    if (slot->sendTo >= 0) return written;  // sent, or never sent
    if (written && FilesFaults.renameFailures > 0) {
        FilesFaults.renameFailures--;
        written = false;
        errno = EIO;
    }
    if (written && rename(slot->newPath, slot->target) == 0) return true;
    int why = errno;
    unlink(slot->newPath);
    errno = why;
    return false;
}


PendingOutput* FreePending() {
    for (PendingOutput& slot : Pending)
        if (!slot.inUse) return &slot;
    return nullptr;
}

HeldInput* HeldOf(const char* name) {
    if (name == nullptr) return nullptr;
    for (HeldInput& slot : Held)
        if (slot.inUse && std::strcmp(slot.name, name) == 0) return &slot;
    return nullptr;
}

void RefuseOutput(const char* reason, int error) {
    std::snprintf(Problem, sizeof Problem, "%s", reason);
    errno = error;
}

// Where a new output file goes: target is the file the name leads to (a
// link followed, when follow), folder its folder. old and exists tell of
// the file there now. False, with the reason, when the name must not be
// written.
bool PrepareOutput(const char* name, bool follow, char* target, struct stat* old, bool* exists) {
    if (name == nullptr || name[0] == '\0') {
        RefuseOutput("nome vuoto", ENOENT);
        return false;
    }
    if (std::strlen(name) + 1 > NameMax) {
        RefuseOutput(std::strerror(ENAMETOOLONG), ENAMETOOLONG);
        return false;
    }
    ResolveName(name, target, NameMax);
    if (target[0] == '\0') {
        RefuseOutput(std::strerror(ENAMETOOLONG), ENAMETOOLONG);
        return false;
    }
    *exists = lstat(target, old) == 0;
    if (*exists && S_ISLNK(old->st_mode) && follow) {
        char real[PATH_MAX];
        if (realpath(target, real) == nullptr) {
            RefuseOutput("collegamento simbolico che non porta a un file: rifiutato", ENOENT);
            return false;
        }
        std::snprintf(target, NameMax, "%s", real);
        *exists = lstat(target, old) == 0;
    }
    if (*exists && S_ISDIR(old->st_mode)) {
        RefuseOutput(std::strerror(EISDIR), EISDIR);
        return false;
    }
    if (*exists && follow && !S_ISREG(old->st_mode)) {
        RefuseOutput("non e' un file normale: rifiutato, nulla scritto", EINVAL);
        return false;
    }
    if (*exists && !S_ISLNK(old->st_mode) && access(target, W_OK) != 0) {
        RefuseOutput(std::strerror(errno), errno);
        return false;
    }
    // Each name component must fit the system as it is: a name that does
    // not is refused here, before anything is made.
    const char* base = std::strrchr(target, '/');
    base = base != nullptr ? base + 1 : target;
    if (std::strlen(base) > NAME_MAX) {
        RefuseOutput(std::strerror(ENAMETOOLONG), ENAMETOOLONG);
        return false;
    }
    return true;
}

// A new file in the target's folder, with the old one's mode and owner.
int MakePending(PendingOutput* slot, const char* target, const struct stat* old, bool exists) {
    std::snprintf(slot->target, sizeof slot->target, "%s", target);
    const char* slash = std::strrchr(target, '/');
    int folder = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
    int n = std::snprintf(slot->newPath, sizeof slot->newPath, "%.*s.velm-XXXXXX", folder, target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof slot->newPath) {
        RefuseOutput(std::strerror(ENAMETOOLONG), ENAMETOOLONG);
        return -1;
    }
    int fd = mkostemp(slot->newPath, O_CLOEXEC);
    if (fd < 0) {
        NoteOpenProblem(errno);
        return -1;
    }
    if (exists) {
        // Whoever made the old file keeps it; a failure here (not the
        // owner's right to give) still keeps its permissions.
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not ours to give: the new file stays the writer's.
        }
        fchmod(fd, old->st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    slot->inUse = true;
    slot->fd = fd;
    slot->stream = nullptr;
    slot->sendTo = -1;
    return fd;
}

// An output bound for an open descriptor: its bytes gather in a memory
// file, so that a job that fails half way sends nothing at all.
int BeginSentOutput(int sendTo, PendingOutput** slotOut) {
    PendingOutput* slot = FreePending();
    if (slot == nullptr) {
        RefuseOutput(std::strerror(EMFILE), EMFILE);
        return -1;
    }
    int fd = memfd_create("velm-output", MFD_CLOEXEC);
    if (fd < 0) {
        NoteOpenProblem(errno);
        return -1;
    }
    slot->inUse = true;
    slot->fd = fd;
    slot->stream = nullptr;
    slot->sendTo = sendTo;
    slot->newPath[0] = '\0';
    slot->target[0] = '\0';
    *slotOut = slot;
    return fd;
}

// The gathered bytes go out whole to the slot's descriptor; false (the
// reason noted) when a read or a write failed or came up short.
bool SendGathered(const PendingOutput* slot) {
    if (lseek(slot->fd, 0, SEEK_SET) != 0) {
        NoteWriteProblem(true, errno);
        return false;
    }
    unsigned char block[StreamBufferSize];
    for (;;) {
        ssize_t n = read(slot->fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            NoteWriteProblem(true, errno);
            return false;
        }
        if (n == 0) return true;
        size_t wanted = static_cast<size_t>(n);
        if (WriteAll(slot->sendTo, block, WriteAllowance(wanted), wanted) != wanted) return false;
    }
}

int BeginOutput(const char* name, bool follow, PendingOutput** slotOut) {
    if (name == nullptr || OpenIsRefused(name)) {
        RefuseOutput(std::strerror(EACCES), EACCES);
        return -1;
    }
    PendingOutput* slot = FreePending();
    if (slot == nullptr) {
        RefuseOutput(std::strerror(EMFILE), EMFILE);
        return -1;
    }
    char target[NameMax];
    struct stat old {};
    bool exists = false;
    if (!PrepareOutput(name, follow, target, &old, &exists)) return -1;
    // Not following: a link is itself replaced by the new file.
    if (exists && S_ISLNK(old.st_mode)) exists = false;
    int fd = MakePending(slot, target, &old, exists);
    if (fd >= 0) *slotOut = slot;
    return fd;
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
    if (const HeldInput* held = mode[0] == 'r' && !plus ? HeldOf(name) : nullptr) {
        StartStream(stream, -1, mode, plus, binary);
        stream->memory = held->bytes != nullptr ? held->bytes : reinterpret_cast<const unsigned char*>("");
        stream->memorySize = held->size;
        return stream;
    }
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
    // Never written through a link: a link named so is itself replaced by
    // the new file, in its own folder, and what it pointed to stays as it
    // was (it may be anybody's file: a start-up script, a shell's settings).
    Stream* stream = FreeSlot();
    if (stream == nullptr) return nullptr;
    PendingOutput* slot = nullptr;
    int fd = BeginOutput(name, false, &slot);
    if (fd < 0) return nullptr;
    StartStream(stream, fd, "w+", true, false);
    slot->stream = stream;
    return stream;
}

Stream* StreamOpenOutput(const char* name, bool binary) {
    Stream* stream = FreeSlot();
    if (stream == nullptr) {
        RefuseOutput(std::strerror(EMFILE), EMFILE);
        return nullptr;
    }
    PendingOutput* slot = nullptr;
    int fd = BeginOutput(name, true, &slot);
    if (fd < 0) return nullptr;
    StartStream(stream, fd, binary ? "wb+" : "w+", true, binary);
    slot->stream = stream;
    return stream;
}

Stream* StreamOpenStandardOutput(bool binary) {
    Stream* stream = FreeSlot();
    if (stream == nullptr) {
        RefuseOutput(std::strerror(EMFILE), EMFILE);
        return nullptr;
    }
    PendingOutput* slot = nullptr;
    int fd = BeginSentOutput(STDOUT_FILENO, &slot);
    if (fd < 0) return nullptr;
    StartStream(stream, fd, binary ? "wb+" : "w+", true, binary);
    slot->stream = stream;
    return stream;
}

int HandleOpenStandardOutput() {
    PendingOutput* slot = nullptr;
    return BeginSentOutput(STDOUT_FILENO, &slot);
}

bool OutputNameAcceptable(const char* name) {
    char target[NameMax];
    struct stat old {};
    bool exists = false;
    return PrepareOutput(name, true, target, &old, &exists);
}

int HandleOpenOutput(const char* name) {
    PendingOutput* slot = nullptr;
    return BeginOutput(name, true, &slot);
}

bool HandleCommitOutput(int handle) {
    PendingOutput* slot = PendingOf(handle, nullptr);
    if (slot == nullptr) return false;
    if (slot->sendTo >= 0) {
        bool sent = SendGathered(slot);
        close(handle);
        slot->inUse = false;
        return sent;
    }
    bool ok = fsync(handle) == 0;
    int why = errno;
    if (close(handle) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && FilesFaults.closeFailures > 0) {
        FilesFaults.closeFailures--;
        ok = false;
        why = EIO;
    }
    errno = why;
    if (!CommitPending(slot, ok)) {
        NoteWriteProblem(true, errno);
        return false;
    }
    return true;
}

void HandleDiscardOutput(int handle) {
    PendingOutput* slot = PendingOf(handle, nullptr);
    if (slot == nullptr) return;
    int why = errno;
    close(handle);
    CommitPending(slot, false);
    errno = why;
}

void StreamDiscard(Stream* stream) {
    if (stream == nullptr || !stream->inUse) return;
    PendingOutput* slot = PendingOf(-1, stream);
    int why = errno;
    if (stream->memory == nullptr) close(stream->fd);
    stream->inUse = false;
    stream->fd = -1;
    if (slot != nullptr) CommitPending(slot, false);
    errno = why;
}

bool OutputPending(const char* name) {
    if (name == nullptr) return false;
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    for (const PendingOutput& slot : Pending)
        if (slot.inUse && std::strcmp(slot.target, path) == 0) return true;
    return false;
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
    if (stream->memory != nullptr) {
        stream->memoryAt = stream->memorySize;
        stream->atEnd = false;
        return stream->memorySize > INT32_MAX ? -1 : static_cast<int32_t>(stream->memorySize);
    }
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
    if (stream->memory != nullptr) {
        stream->memoryAt = 0;
        return true;
    }
    return lseek(stream->fd, 0, SEEK_SET) == 0 && flushed;
}

int StreamClose(Stream* stream) {
    if (stream == nullptr || !stream->inUse) return -1;
    if (stream->memory != nullptr) {
        stream->inUse = false;
        stream->memory = nullptr;
        return 0;
    }
    bool flushed = FlushWrites(stream);
    int why = errno;
    PendingOutput* slot = PendingOf(-1, stream);
    if (slot != nullptr && slot->sendTo >= 0) {
        bool sent = flushed && SendGathered(slot);
        close(stream->fd);
        stream->inUse = false;
        stream->fd = -1;
        slot->inUse = false;
        if (!flushed && !stream->failed) NoteWriteProblem(true, why);
        return sent ? 0 : -1;
    }
    // A replacement must be on the disk before its name says it is there.
    if (slot != nullptr && flushed && fsync(stream->fd) != 0) {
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
    if (slot != nullptr && !CommitPending(slot, !failed)) {
        failed = true;
        if (why == 0) why = errno;
    }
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
    if (const HeldInput* held = mode == OpenForRead ? HeldOf(name) : nullptr) {
        // The copy, as a file of its own in memory, read from its start.
        int copy = memfd_create("velm-input", MFD_CLOEXEC);
        if (copy < 0) {
            NoteOpenProblem(errno);
            return -1;
        }
        if (held->size > 0 && WriteAll(copy, held->bytes, held->size, held->size, 0) != held->size) {
            close(copy);
            return -1;
        }
        return copy;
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

namespace {

// The first steps of both locked opens: the name refused or resolved into
// path (false, errno set, when it cannot be).
bool ResolveForLock(const char* name, char* path, size_t size) {
    if (name == nullptr || OpenIsRefused(name)) {
        errno = EACCES;
        return false;
    }
    ResolveName(name, path, size);
    if (path[0] == '\0') {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// path opened (created) for reading and writing, never through a link: -1
// with errno, why LockedLink for a link. O_NONBLOCK: a FIFO put there must
// not hang the open.
int OpenToLock(const char* path, LockedOpen* why) {
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP) *why = LockedLink;
    return fd;
}

}  // namespace

int HandleOpenLocked(const char* name, LockedOpen* why) {
    LockedOpen dummy;
    if (why == nullptr) why = &dummy;
    *why = LockedFailed;
    char path[NameMax];
    if (!ResolveForLock(name, path, sizeof path)) return -1;
    int fd = OpenToLock(path, why);
    if (fd < 0) return -1;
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
    uint64_t d1 = 0, i1 = 0, d2 = 0, i2 = 0;
    return FileIdentity(first, &d1, &i1) && FileIdentity(second, &d2, &i2) && d1 == d2 && i1 == i2;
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
    if (NamesAsGiven) {
        // A name cut short could open some other file: give nothing instead.
        if (length + 1 <= outSize) std::memcpy(out, name, length + 1);
        return;
    }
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
    FilesFaults.renameFailures = 0;
}

void FilesReset() {
    for (Stream& slot : Streams) {
        if (slot.inUse) close(slot.fd);
        slot.inUse = false;
        slot.fd = -1;
    }
    FilesRemovePendingOutputs();
    FileReleaseAll();
    NamesAsGiven = false;
    FilesResetFaults();
    FileProblemClear();
}

void FilesRemovePendingOutputs() {
    for (PendingOutput& slot : Pending) {
        if (!slot.inUse) continue;
        slot.inUse = false;
        if (slot.sendTo < 0) unlink(slot.newPath);
    }
}

namespace {

// Reads fd to its end into a new copy; false with the reason.
HoldResult ReadWhole(int fd, unsigned char** bytes, size_t* size) {
    size_t capacity = 0;
    size_t used = 0;
    unsigned char* data = nullptr;
    for (;;) {
        if (used == capacity) {
            if (capacity >= static_cast<size_t>(HeldFileMax)) {
                std::free(data);
                return HoldResult::TooLarge;
            }
            size_t grown = capacity == 0 ? 65536 : capacity * 2;
            if (grown > static_cast<size_t>(HeldFileMax) + 1) grown = static_cast<size_t>(HeldFileMax) + 1;
            auto* more = static_cast<unsigned char*>(std::realloc(data, grown));
            if (more == nullptr) {
                std::free(data);
                NoteOpenProblem(ENOMEM);
                return HoldResult::ReadFailed;
            }
            data = more;
            capacity = grown;
        }
        ssize_t n = read(fd, data + used, capacity - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            NoteOpenProblem(errno);
            std::free(data);
            return HoldResult::ReadFailed;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
        if (used > static_cast<size_t>(HeldFileMax)) {
            std::free(data);
            return HoldResult::TooLarge;
        }
    }
    *bytes = data;
    *size = used;
    return HoldResult::Held;
}

HoldResult Keep(const char* name, int fd, bool identify) {
    if (HeldOf(name) != nullptr) return HoldResult::Held;
    HeldInput* slot = nullptr;
    for (HeldInput& each : Held)
        if (!each.inUse) {
            slot = &each;
            break;
        }
    if (slot == nullptr || std::strlen(name) + 1 > NameMax) {
        NoteOpenProblem(slot == nullptr ? EMFILE : ENAMETOOLONG);
        return HoldResult::CannotOpen;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        NoteOpenProblem(errno);
        return HoldResult::CannotOpen;
    }
    if (info.st_size > HeldFileMax) {
        std::snprintf(Problem, sizeof Problem, "piu' di %lld byte: non e' un file da programmare",
                      static_cast<long long>(HeldFileMax));
        return HoldResult::TooLarge;
    }
    unsigned char* bytes = nullptr;
    size_t size = 0;
    HoldResult read = ReadWhole(fd, &bytes, &size);
    if (read == HoldResult::TooLarge)
        std::snprintf(Problem, sizeof Problem, "piu' di %lld byte: non e' un file da programmare",
                      static_cast<long long>(HeldFileMax));
    if (read != HoldResult::Held) return read;
    slot->inUse = true;
    std::memcpy(slot->name, name, std::strlen(name) + 1);
    slot->bytes = bytes;
    slot->size = size;
    slot->identified = identify;
    slot->device = static_cast<uint64_t>(info.st_dev);
    slot->inode = static_cast<uint64_t>(info.st_ino);
    return HoldResult::Held;
}

}  // namespace

HoldResult FileHold(const char* name) {
    if (name == nullptr || OpenIsRefused(name)) {
        NoteOpenProblem(EACCES);
        return HoldResult::CannotOpen;
    }
    if (HeldOf(name) != nullptr) return HoldResult::Held;
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    if (path[0] == '\0') {
        NoteOpenProblem(ENAMETOOLONG);
        return HoldResult::CannotOpen;
    }
    // O_NONBLOCK: a FIFO with no writer must not hang the open.
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        NoteOpenProblem(errno);
        return HoldResult::CannotOpen;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        bool folder = S_ISDIR(info.st_mode);
        close(fd);
        if (folder) {
            NoteOpenProblem(EISDIR);
            return HoldResult::CannotOpen;
        }
        std::snprintf(Problem, sizeof Problem, "non e' un file normale: rifiutato");
        return HoldResult::NotPlain;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    HoldResult result = Keep(name, fd, true);
    close(fd);
    return result;
}

HoldResult FileHoldStandardInput(const char* name) { return FileHoldDescriptor(name, STDIN_FILENO); }

HoldResult FileHoldDescriptor(const char* name, int fd) {
    if (name == nullptr || fd < 0) return HoldResult::CannotOpen;
    struct stat info {};
    bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    return Keep(name, fd, plain);
}

bool FileIsHeld(const char* name) { return HeldOf(name) != nullptr; }

bool FileHeldIdentity(const char* name, uint64_t* device, uint64_t* inode) {
    const HeldInput* held = HeldOf(name);
    if (held == nullptr || !held->identified) return false;
    *device = held->device;
    *inode = held->inode;
    return true;
}

void FileRelease(const char* name) {
    HeldInput* held = HeldOf(name);
    if (held == nullptr) return;
    std::free(held->bytes);
    held->bytes = nullptr;
    held->inUse = false;
}

void FileReleaseAll() {
    for (HeldInput& slot : Held) {
        if (!slot.inUse) continue;
        std::free(slot.bytes);
        slot.bytes = nullptr;
        slot.inUse = false;
    }
}

bool FileIdentity(const char* name, uint64_t* device, uint64_t* inode) {
    if (name == nullptr) return false;
    char path[NameMax];
    ResolveName(name, path, sizeof path);
    struct stat info {};
    if (path[0] == '\0' || stat(path, &info) != 0) return false;
    *device = static_cast<uint64_t>(info.st_dev);
    *inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool SamePlace(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    uint64_t d1 = 0, i1 = 0, d2 = 0, i2 = 0;
    bool one = FileIdentity(first, &d1, &i1);
    bool two = FileIdentity(second, &d2, &i2);
    if (one && two) return d1 == d2 && i1 == i2;
    if (one || two) return false;
    // Neither is there yet: the same folder and the same last name.
    char a[NameMax];
    char b[NameMax];
    ResolveName(first, a, sizeof a);
    ResolveName(second, b, sizeof b);
    if (a[0] == '\0' || b[0] == '\0') return false;
    const char* slashA = std::strrchr(a, '/');
    const char* slashB = std::strrchr(b, '/');
    const char* baseA = slashA != nullptr ? slashA + 1 : a;
    const char* baseB = slashB != nullptr ? slashB + 1 : b;
    if (std::strcmp(baseA, baseB) != 0) return false;
    char folderA[NameMax];
    char folderB[NameMax];
    std::snprintf(folderA, sizeof folderA, "%.*s", slashA != nullptr ? static_cast<int>(slashA - a + 1) : 1,
                  slashA != nullptr ? a : ".");
    std::snprintf(folderB, sizeof folderB, "%.*s", slashB != nullptr ? static_cast<int>(slashB - b + 1) : 1,
                  slashB != nullptr ? b : ".");
    struct stat fa {}, fb {};
    return stat(folderA, &fa) == 0 && stat(folderB, &fb) == 0 && fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

int HandleOpenForUpdate(const char* name, int32_t waitMs, bool (*giveUp)(), LockedOpen* why) {
    LockedOpen dummy;
    if (why == nullptr) why = &dummy;
    *why = LockedFailed;
    char path[NameMax];
    if (!ResolveForLock(name, path, sizeof path)) return -1;
    int32_t waited = 0;
    constexpr int32_t StepMs = 20;
    for (;;) {
        int fd = OpenToLock(path, why);
        if (fd < 0) {
            NoteOpenProblem(errno);
            return -1;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            *why = LockedNotPlain;
            errno = EINVAL;
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd);
            if (error != EWOULDBLOCK) {
                errno = error;
                return -1;
            }
            if (waited >= waitMs || (giveUp != nullptr && giveUp())) {
                *why = LockedBusy;
                errno = error;
                return -1;
            }
            timespec step{0, StepMs * 1000000L};
            nanosleep(&step, nullptr);
            waited += StepMs;
            continue;
        }
        // The one who held it may have put a new file under the name: the
        // lock won on the old one says nothing about it.
        struct stat now {};
        if (stat(path, &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
            int flags = fcntl(fd, F_GETFL);
            if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            *why = LockedOpened;
            return fd;
        }
        close(fd);
    }
}

void FilesTakeNamesAsGiven(bool asGiven) { NamesAsGiven = asGiven; }
