// Pieces shared by programming, reading and comparing: the Esc poll, the
// address messages, the address move and the read of one block with their
// one recovery, and the checked record read. A
// failed block must not be retried blindly: an over-current status ends the
// read at once, since another attempt only stresses the part again.
#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/frontend.h"
#include "common/hextext.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/guard.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "platform/keyboard.h"
#include "platform/problems.h"

PartCheckRecord PartCheck = {false, "VELM_FORCE=1"};

void PartCheckReset() { PartCheck = PartCheckRecord{false, "VELM_FORCE=1"}; }

StrayFoundRecord StrayFound = {false, false, 0, 0};
uint32_t LineFaultAt = 0;

bool EscPressed() {
    if (!KeyHit()) return false;
    int key = KeyGet();
    if (key == KeyExtended) {
        if (KeyHit()) KeyGet();
        return false;
    }
    return key == KeyEsc;
}

void AddressMessage(char* out, const char* text, uint32_t address, int16_t type) {
    char digits[8];
    HexToText(static_cast<int32_t>(MaskToDevice(address, type)), digits, 5);
    size_t used = std::strlen(text);
    if (used > 56) used = 56;
    std::memcpy(out, text, used);
    std::memcpy(out + used, digits, 6);
}

static bool ShowBoth() {
    bool signature = ReadSignature();
    bool info = ReadInfo();
    return signature && info;
}

// Resynchronise, then the address and type again.
static bool Reselect(uint32_t address, int16_t type) {
    Resynchronise();
    return SetAddress(address) && SetType(type);
}

// After a re-selection in the middle of an operation: the part still
// answers as its type. A type byte garbled on its way would otherwise have
// the rest programmed or read as another type. Quiet: the caller's failure
// is what gets told; the override lets anything through.
static bool StillThePart(int16_t type) {
    char expected[9];
    if (PartCheck.force || !TypeSignatureText(type, expected)) return true;
    if (!ReadSignatureQuietly() || !LastSignature.whole) return false;
    return !SignatureIsEmpty(LastSignature.bytes) && SignatureMatchesType(type, LastSignature.bytes);
}

bool ResynchroniseAt(uint32_t address, int16_t type) { return Reselect(address, type) && StillThePart(type); }

bool MoveAddress(uint32_t address, int16_t type, bool* resynchronised) {
    if (SetAddress(address)) return true;
    if (resynchronised != nullptr) *resynchronised = true;
    return ResynchroniseAt(address, type);
}

bool ReadCheckedRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                       uint8_t* data) {
    if (ReadObjectRecord(stream, kind, count, address, recordType, data) != 0) return false;
    return *count >= 0 && *count <= ObjectBufferSize;
}

bool ShowKeepingSelection(uint32_t address, int16_t type) {
    if (ShowBoth()) return true;
    // The part itself is looked at by the caller, with its own message.
    return Reselect(address, type);
}

bool SelectAndShow(uint32_t address, int16_t type, int16_t* busy) {
    if (!SelectDevice(address, type, busy)) {
        ShowBoth();
        return false;
    }
    return ShowKeepingSelection(address, type);
}

bool StatusInStep(uint32_t end, int16_t type, bool lookAtErrors) {
    if (MaskToDevice(ProgrammerStatus.address, type) != MaskToDevice(end, type)) return false;
    return !lookAtErrors || (ProgrammerStatus.flags & StatusLinkErrors) == 0;
}

DeviceCode ReadBlockRecovering(uint8_t* buffer, int16_t n, uint32_t address, int16_t type) {
    if (ReadBlock(buffer, n)) return OpDone;
    if (ReadStatus() && (ProgrammerStatus.flags & StatusOverCurrent) != 0) return OpOverCurrent;
    if (!ResynchroniseAt(address, type)) return OpLinkError;
    if (!ReadBlock(buffer, n)) return OpLinkError;
    return OpDone;
}

bool RamRangeFits(uint32_t base, int32_t length) {
    int64_t end = static_cast<int64_t>(base) + (length > 0 ? length : 0);
    return base <= RamImageSize && end <= static_cast<int64_t>(RamImageSize);
}

namespace {

int16_t FirstDifference(const uint8_t* device, const uint8_t* expected, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (device[i] != expected[i]) return static_cast<int16_t>(i);
    return -1;
}

}  // namespace

DeviceCode CompareBytes(const uint8_t* device, const uint8_t* expected, int16_t n, uint32_t address,
                        int16_t type) {
    int16_t i = FirstDifference(device, expected, n);
    if (i < 0) return OpDone;
    // Read once more: a byte garbled on its way (a line without parity, two
    // bits flipped) does not come back the same, a byte of the part does.
    static uint8_t again[RunBytes];
    int32_t got = 0;
    bool ignored = false;
    if (!MoveAddress(address, type, nullptr)) return OpLinkError;
    DeviceCode read = ReadCheckedRun(again, address, n, type, nullptr, &got, &ignored);
    if (read != OpDone) return read;
    if (got < n || again[i] == expected[i]) {
        LineFaultAt = address + static_cast<uint32_t>(i);
        return OpLineFault;
    }
    // A difference where a garbled request may have written is velm's own
    // doing, not the part's: named as such.
    uint32_t at = (address + static_cast<uint32_t>(i)) & Guard.mask;
    for (int k = 0; k < Guard.stretchCount; ++k) {
        const GuardStretch& stretch = Guard.stretches[k];
        if (at < stretch.first || at >= stretch.end) continue;
        StrayFound = StrayFoundRecord{true, false, stretch.first, stretch.end - 1};
        return OpStrayWrite;
    }
    char text[64];
    AddressMessage(text, FrontWords().compareDiffersAt, address + static_cast<uint32_t>(i), type);
    FrontMessage(text);
    return CompareDiffer;
}

namespace {

// A stretch the guard holds, read back: every byte must read FFh (a write
// only clears bits, so a cell that reads FFh was not changed) or what the
// operation had read there before. A byte that is neither is read once
// more, and only one that repeats counts. OpDone, OpStrayWrite, or the
// read's own failure.
DeviceCode CheckStretch(const GuardStretch& stretch, int16_t type) {
    int32_t n = static_cast<int32_t>(stretch.end - stretch.first);
    if (n <= 0) return OpDone;
    if (n > RunBytes) n = RunBytes;
    static uint8_t device[RunBytes];
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t got = 0;
        bool ignored = false;
        if (!MoveAddress(stretch.first, type, nullptr)) return OpStrayWrite;
        DeviceCode read = ReadCheckedRun(device, stretch.first, n, type, nullptr, &got, &ignored);
        if (read == OpOverCurrent) return read;
        if (read != OpDone || got < n) return OpStrayWrite;
        bool same = true;
        for (int32_t i = 0; i < n && same; ++i) {
            uint8_t held = 0;
            uint32_t at = stretch.first + static_cast<uint32_t>(i);
            same = device[i] == 0xFF || (KnownValue(at, &held) && held == device[i]);
        }
        if (same) return OpDone;
    }
    return OpStrayWrite;
}

}  // namespace

DeviceCode CheckStretches(int16_t type) {
    StrayFound = StrayFoundRecord{false, false, 0, 0};
    // Reading back may fail in turn and add stretches of its own: each is
    // checked as it comes, the list bounded.
    for (int i = 0; i < Guard.stretchCount; ++i) {
        GuardStretch stretch = Guard.stretches[i];
        DeviceCode result = CheckStretch(stretch, type);
        if (result == OpDone) continue;
        if (result == OpStrayWrite) StrayFound = StrayFoundRecord{true, false, stretch.first, stretch.end - 1};
        return result;
    }
    if (Guard.unknown) {
        StrayFound = StrayFoundRecord{true, true, 0, 0};
        return OpStrayWrite;
    }
    return OpDone;
}

namespace {

// Reads the status after a run that should have left the pointer at end:
// OpDone when it did, OpOverCurrent, or OpLinkError for a status that did
// not come, a pointer elsewhere, or (lookAtErrors) the programmer's
// receive/transmit error bits. After a resynchronisation those bits may
// tell of its own garbled bytes, so a run read again is judged by its
// pointer alone.
DeviceCode CheckReadRun(uint32_t end, int16_t type, bool lookAtErrors) {
    if (!ReadStatus()) return OpLinkError;
    if ((ProgrammerStatus.flags & StatusOverCurrent) != 0) return OpOverCurrent;
    return StatusInStep(end, type, lookAtErrors) ? OpDone : OpLinkError;
}

// length bytes from address in blocks; the bar and the keyboard only when
// progress is given (the first reading of a run).
DeviceCode ReadRunBlocks(uint8_t* data, uint32_t address, int32_t length, int16_t type,
                         BlockProgress* progress, int32_t* got, bool* stopped) {
    *got = 0;
    uint8_t buffer[2 + DeviceBlockSize];
    while (*got < length) {
        if (progress != nullptr) FrontProgress(ProgressPhase::Step, progress->done, progress->total);
        int16_t n = static_cast<int16_t>(length - *got >= DeviceBlockSize ? DeviceBlockSize : length - *got);
        DeviceCode result = ReadBlockRecovering(buffer, n, address + static_cast<uint32_t>(*got), type);
        if (result != OpDone) return result;
        std::memcpy(data + *got, buffer + 2, static_cast<size_t>(n));
        *got += n;
        if (progress == nullptr) continue;
        progress->done += DeviceBlockSize;
        FrontCount(progress->run, progress->done < progress->total ? progress->done : progress->total, progress->total);
        if (EscPressed()) {
            *stopped = true;
            break;
        }
    }
    return OpDone;
}

}  // namespace

DeviceCode ReadCheckedRun(uint8_t* data, uint32_t address, int32_t length, int16_t type,
                          BlockProgress* progress, int32_t* got, bool* stopped) {
    if (length > RunBytes) length = RunBytes;
    DeviceCode result = ReadRunBlocks(data, address, length, type, progress, got, stopped);
    if (result != OpDone) return result;
    result = CheckReadRun(address + static_cast<uint32_t>(*got), type, true);
    if (result == OpDone) KnownLearn(address, data, *got);
    if (result != OpLinkError) return result;
    // Read from somewhere else, or not in step: once more from the start
    // of the run, the same bytes.
    int32_t again = 0;
    bool ignored = false;
    if (!ResynchroniseAt(address, type)) return OpLinkError;
    result = ReadRunBlocks(data, address, *got, type, nullptr, &again, &ignored);
    if (result != OpDone) return result;
    result = CheckReadRun(address + static_cast<uint32_t>(again), type, false);
    if (result == OpDone) KnownLearn(address, data, again);
    return result;
}

DeviceCode CheckPart(uint32_t address, int16_t type, bool readAgain) {
    // A code the table gives no signature for is taken as it is: there is
    // nothing to hold the part to.
    char expected[9];
    if (!TypeSignatureText(type, expected)) return OpDone;
    if (readAgain || !LastSignature.whole) {
        if (!ReadSignatureQuietly() && !(Reselect(address, type) && ReadSignatureQuietly())) return OpLinkError;
        if (!LastSignature.whole) return OpLinkError;
    }
    const uint8_t* got = LastSignature.bytes;
    bool empty = SignatureIsEmpty(got);
    if (!empty && SignatureMatchesType(type, got)) return OpDone;

    char read[9];
    snprintf(read, sizeof read, "%02x%02x%02x%02x", got[0], got[1], got[2], got[3]);
    char what[32];
    const LinkWords& words = FrontWords();
    snprintf(what, sizeof what, words.partWhat, static_cast<unsigned>(type));
    char reason[160];
    char verdict[64];
    snprintf(verdict, sizeof verdict, PartCheck.force ? words.overrideGoesOn : words.overrideRefused,
             PartCheck.overrideName);
    snprintf(reason, sizeof reason, empty ? words.emptySocketLine : words.otherPartLine, read, expected, verdict);
    ReportProblem(what, reason);
    if (PartCheck.force) return OpDone;
    char text[80];
    snprintf(text, sizeof text, empty ? words.emptySocketMessage : words.otherPartMessage, read, expected);
    FrontMessage(text);
    return OpWrongPart;
}
