// The RAM image store: the programmer's 512 KB of RAM mirrored in "ram.tmp"
// in the current directory. The file is created full of FFh at start-up,
// held open on one handle for the whole run and emptied at shutdown; every
// other part reaches the image through these operations only.
//
// The file is the run's own: it is never opened through a symbolic link,
// and it stays locked from start-up to shutdown, so a second velm started
// in the same folder is refused before it changes a byte of it. It is
// emptied through the locked handle itself: closing it first and opening
// it again would let another velm take the folder in between.
//
// The position is shared state between the sequential operations. It is
// ours alone: every transfer reads or writes at an explicit offset, so
// nothing else that writes through the same open file (a descriptor the
// system handed out twice) can move it. A seek beyond the end is refused and
// a write is cut at the end of the image, so the file never grows however a
// caller computes addresses.
#include "data/ramimage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/timer.h"

namespace {

constexpr int32_t FillBlockSize = 0x2000;
constexpr int FillBlockCount = static_cast<int>(RamImageSize / FillBlockSize);

constexpr const char* MessageCannotCreate = "Impossibile allocare il file temporaneo!\n";
constexpr const char* MessageCannotClose = "Problemi di chiusura del file temporaneo\n";
constexpr const char* MessageCannotEmpty = "Problemi di cancellazione del file temporaneon\n";

uint8_t RamFillBlock[FillBlockSize];
int RamHandle = -1;
int LockHandle = -1;  // keeps the folder locked once the image is emptied
uint32_t RamPosition = 0;

[[noreturn]] void Fatal(const char* message) {
    StdoutWrite(message);
    Terminate(1);
}

void SayFailed(const char* message, const char* what) {
    char reason[160];
    std::snprintf(reason, sizeof reason, "%s (%s)", what, std::strerror(errno));
    ReportProblem(RamImageFileName, reason);
    StdoutWrite(message);
}

// Empty the image through its handle and close it; the file stays in the
// folder, only its length goes to zero. False, said on both outputs, when
// that failed.
bool EmptyAndClose(int handle) {
    if (!HandleTruncate(handle)) {
        SayFailed(MessageCannotEmpty, "non svuotato");
        HandleClose(handle);
        return false;
    }
    if (HandleClose(handle) != 0) {
        SayFailed(MessageCannotClose, "chiusura non riuscita");
        return false;
    }
    return true;
}

// A program that ends at once (a second ending signal) still leaves the
// image empty: cut through the locked handle, which is all a signal
// handler may safely do.
void EmptyAtOnce() {
    if (RamHandle >= 0) HandleTruncate(RamHandle);
}

void RefuseOpen(LockedOpen why) {
    const char* reason = nullptr;
    switch (why) {
        case LockedBusy: reason = "un altro velm sta lavorando in questa cartella"; break;
        case LockedLink: reason = "e' un collegamento simbolico: non viene seguito"; break;
        case LockedNotPlain: reason = "non e' un file normale, o ha anche un altro nome"; break;
        default: reason = std::strerror(errno); break;
    }
    ReportProblem(RamImageFileName, reason);
    Fatal(MessageCannotCreate);
}

bool WriteFillBlocks() {
    for (int i = 0; i < FillBlockCount; i++) {
        int32_t written = HandleWriteAt(RamHandle, RamFillBlock, FillBlockSize, static_cast<int32_t>(RamPosition));
        if (written > 0) RamPosition += static_cast<uint32_t>(written);
        if (written != FillBlockSize) return false;
    }
    return true;
}

}  // namespace

void RamImageCreate() {
    RamImageRelease();
    memset(RamFillBlock, 0xFF, sizeof RamFillBlock);
    LockedOpen why = LockedFailed;
    RamHandle = HandleOpenLocked(RamImageFileName, &why);
    if (RamHandle < 0) RefuseOpen(why);
    AtTerminate(EmptyAtOnce);
    RamPosition = 0;
    // An image left longer by something else would keep bytes past 7FFFFh.
    errno = 0;
    if (!HandleTruncate(RamHandle) || !WriteFillBlocks()) {
        // A short write sets no errno: a full disk, as a rule.
        char reason[160];
        std::snprintf(reason, sizeof reason, "scrittura non riuscita (%s)",
                      errno != 0 ? std::strerror(errno) : "disco pieno?");
        ReportProblem(RamImageFileName, reason);
        StdoutWrite(MessageCannotCreate);
        int handle = RamHandle;
        RamHandle = -1;
        // A half-written image would look like a valid one to the next run.
        EmptyAndClose(handle);
        Terminate(1);
    }
    WaitMs(500);
}

bool RamImageCreateUnnamed() {
    RamImageRelease();
    memset(RamFillBlock, 0xFF, sizeof RamFillBlock);
    RamHandle = HandleOpenUnnamed();
    RamPosition = 0;
    errno = 0;
    if (RamHandle >= 0 && WriteFillBlocks()) return true;
    ReportProblem("immagine della RAM", errno != 0 ? std::strerror(errno) : "memoria esaurita?");
    if (RamHandle >= 0) HandleClose(RamHandle);
    RamHandle = -1;
    return false;
}

bool RamImageSeek(uint32_t address) {
    if (RamHandle < 0 || address > RamImageSize) return false;
    RamPosition = address;
    return true;
}

bool RamImageReadPage(uint32_t address, uint8_t* buffer) {
    // Addresses from 80000h up must fail rather than alias a lower page.
    if (address >= RamImageSize) return false;
    if (!RamImageSeek(address)) return false;
    return RamImageRead(buffer, static_cast<int32_t>(RamPageSize)) == static_cast<int32_t>(RamPageSize);
}

bool RamImageWritePage(uint32_t address, const uint8_t* buffer) {
    if (!RamImageSeek(address)) return false;
    return RamImageWrite(buffer, static_cast<int32_t>(RamPageSize)) == static_cast<int32_t>(RamPageSize);
}

int32_t RamImageRead(uint8_t* buffer, int32_t n) {
    if (RamHandle < 0 || n <= 0) return 0;
    int32_t got = HandleReadAt(RamHandle, buffer, n, static_cast<int32_t>(RamPosition));
    if (got <= 0) return 0;
    RamPosition += static_cast<uint32_t>(got);
    return got;
}

int32_t RamImageWrite(const uint8_t* buffer, int32_t n) {
    if (RamHandle < 0 || n <= 0 || RamPosition >= RamImageSize) return 0;
    uint32_t room = RamImageSize - RamPosition;
    if (static_cast<uint32_t>(n) > room) n = static_cast<int32_t>(room);
    int32_t written = HandleWriteAt(RamHandle, buffer, n, static_cast<int32_t>(RamPosition));
    if (written <= 0) return 0;
    RamPosition += static_cast<uint32_t>(written);
    return written;
}

int16_t RamImageClear() {
    if (!RamImageSeek(0)) return 1;
    if (!WriteFillBlocks()) return 2;
    return 0;
}

bool RamImageDiscard() {
    int handle = RamHandle;
    RamHandle = -1;
    if (handle < 0) return true;
    // The lock belongs to the open file, not to this handle: a duplicate
    // keeps it while the image itself is emptied and closed.
    if (LockHandle < 0) LockHandle = HandleDuplicate(handle);
    return EmptyAndClose(handle);
}

void RamImageRelease() {
    if (LockHandle >= 0) HandleClose(LockHandle);
    LockHandle = -1;
}

void RamImageReset() {
    if (RamHandle >= 0) HandleClose(RamHandle);
    RamHandle = -1;
    RamImageRelease();
    RamPosition = 0;
}
