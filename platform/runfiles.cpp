// Counter and log files of a production run. The counter's lock is the
// one of a file held for update (files.h): a flock on the file itself,
// which whoever opens the name checks after winning it still leads to the
// file it locked; since every update renames a new file over the name, the
// new file is locked before the rename.
#include "platform/runfiles.h"

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// clang-format off
constexpr int KeptMax          = 4;
constexpr size_t PathMax       = PATH_MAX;
// clang-format on

struct Kept {
    bool used;
    int fd;
    char path[PathMax];
    char folder[PathMax];
};

Kept KeptFiles[KeptMax];

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder part of a path ("." for a bare name).
bool FolderOf(const char* path, char* out, size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return std::snprintf(out, size, ".") < static_cast<int>(size);
    size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (n >= size) return false;
    std::memcpy(out, path, n);
    out[n] = '\0';
    return true;
}

bool WriteWhole(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool SyncFolder(const char* folder) {
    int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

// The base name of a path.
const char* BaseOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The new file of a replacement: ".NAME.velm-XXXXXX" beside the name, so
// that a replacement a crash left behind is known as this name's own.
bool TemporaryName(const Kept* k, char* out, size_t size) {
    return std::snprintf(out, size, "%s/.%s.velm-XXXXXX", k->folder, BaseOf(k->path)) < static_cast<int>(size);
}

// Removes the new files of replacements that a crash cut short. Only the
// holder of the lock makes them, so none of them is in use.
void RemoveLeftovers(const Kept* k) {
    char prefix[PathMax];
    if (std::snprintf(prefix, sizeof prefix, ".%s.velm-", BaseOf(k->path)) >= static_cast<int>(sizeof prefix)) return;
    size_t n = std::strlen(prefix);
    DIR* dir = opendir(k->folder);
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix, n) != 0 || std::strlen(entry->d_name) != n + 6) continue;
        char path[PathMax];
        if (std::snprintf(path, sizeof path, "%s/%s", k->folder, entry->d_name) >= static_cast<int>(sizeof path)) continue;
        struct stat info {};
        if (lstat(path, &info) == 0 && S_ISREG(info.st_mode)) unlink(path);
    }
    closedir(dir);
}

}  // namespace

int KeptFileOpen(const char* name, char* content, size_t size, KeptOpen* why) {
    *why = KeptOpen::Failed;
    int slot = 0;
    while (slot < KeptMax && KeptFiles[slot].used) ++slot;
    size_t length = std::strlen(name);
    if (slot == KeptMax || length == 0 || length >= PathMax) {
        errno = length >= PathMax ? ENAMETOOLONG : EMFILE;
        return -1;
    }
    Kept* k = &KeptFiles[slot];
    std::memcpy(k->path, name, length + 1);
    if (!FolderOf(k->path, k->folder, sizeof k->folder)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Opened and locked as every file held for update is: a run that
    // replaced the name between the open and the lock is seen there.
    LockedOpen locked;
    int fd = HandleOpenForUpdate(k->path, 0, nullptr, &locked);
    if (fd < 0) {
        if (locked == LockedBusy) *why = KeptOpen::Busy;
        if (locked == LockedLink) *why = KeptOpen::Link;
        if (locked == LockedNotPlain) *why = KeptOpen::NotPlain;
        return -1;
    }
    size_t used = 0;
    for (;;) {
        ssize_t n = read(fd, content + used, size - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
        if (used == size - 1) {
            char extra;
            if (read(fd, &extra, 1) > 0) {
                close(fd);
                *why = KeptOpen::TooLarge;
                errno = EFBIG;
                return -1;
            }
            break;
        }
    }
    content[used] = '\0';
    RemoveLeftovers(k);
    k->fd = fd;
    k->used = true;
    *why = KeptOpen::Opened;
    return slot;
}

bool KeptFileReplace(int kept, const char* bytes, size_t count) {
    if (kept < 0 || kept >= KeptMax || !KeptFiles[kept].used) {
        errno = EBADF;
        return false;
    }
    Kept* k = &KeptFiles[kept];
    char temporary[PathMax];
    if (!TemporaryName(k, temporary, sizeof temporary)) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old {};
    if (fstat(k->fd, &old) == 0) fchmod(fd, old.st_mode & 07777);
    bool ok = WriteWhole(fd, bytes, count) && fsync(fd) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              rename(temporary, k->path) == 0;
    if (!ok) {
        int error = errno;
        unlink(temporary);
        close(fd);
        errno = error;
        return false;
    }
    close(k->fd);
    k->fd = fd;
    // The rename itself reaches the disk only with the folder.
    if (!SyncFolder(k->folder)) return false;
    return true;
}

void KeptFileClose(int kept) {
    if (kept < 0 || kept >= KeptMax || !KeptFiles[kept].used) return;
    close(KeptFiles[kept].fd);
    KeptFiles[kept].used = false;
}

void RunFilesReset() {
    for (int i = 0; i < KeptMax; ++i) KeptFileClose(i);
}

int LogFileOpen(const char* name, bool* empty) {
    *empty = false;
    int fd = OpenRetrying(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *empty = info.st_size == 0;
    return fd;
}

bool LogFileAppend(int log, const char* line) {
    size_t n = std::strlen(line);
    ssize_t written;
    do {
        written = write(log, line, n);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(n)) {
        if (written >= 0) errno = ENOSPC;
        return false;
    }
    return fdatasync(log) == 0 || errno == EINVAL;
}

void LogFileClose(int log) {
    if (log >= 0) close(log);
}

void LocalTimeStamp(char* out, size_t size) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    char zone[8];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    strftime(zone, sizeof zone, "%z", &local);  // +0100
    std::snprintf(out, size, "%s%.3s:%.2s", stamp, zone, zone + 3);
}
