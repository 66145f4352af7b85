// Reading the part back after programming and comparing it with the
// source, so that a run the programmer took in a way the link could not
// show (a request byte lost or garbled toward it, a block taken as
// commands of its own) never ends as a good part. The object file is read
// again record by record and the RAM range block by block; only what the
// run programmed is read back, in checked runs as a read goes (the status
// after each run must show the programmer's pointer where the run should
// have left it). VELM_VERIFY=0 in the environment leaves it out.
//
// A run that failed has had a programmer out of step, which may have put
// bytes anywhere in the part; the run that follows cannot take them back.
// After a retry the read-back therefore covers the whole part: outside
// what the source gives, every byte must still be erased.
//
// The keyboard is polled once per block, as the read operation does: at
// 9600 baud a whole part takes minutes, and Esc (or an ending signal, which
// the keyboard answers as Esc) must be able to stop it. A stopped read-back
// leaves the part unverified, neither passed nor failed.
#include <cstring>

#include "common/devicetypes.h"
#include "common/frontend.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "platform/files.h"

namespace {

// Which device addresses the source gave, for the read of the rest of the
// part after a retry: one bit per byte of the largest part.
uint8_t Covered[LargestPartSize / 8];

void Cover(uint32_t address, uint32_t length, uint32_t mask) {
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t a = (address + i) & mask;
        Covered[a >> 3] = static_cast<uint8_t>(Covered[a >> 3] | (1u << (a & 7)));
    }
}

bool IsCovered(uint32_t a) { return (Covered[a >> 3] & (1u << (a & 7))) != 0; }

// The part's addresses run from 0 to this. A code that names no part has no
// memory of its own: the bits then stand for the largest part's.
uint32_t PartMask(int16_t type) {
    uint32_t size = PartMemorySize(type);
    return (size != 0 ? size : LargestPartSize) - 1u;
}

// A compare result as programming reports it.
ProgramCode AsProgramResult(DeviceCode compared, uint32_t* programAddress) {
    switch (compared) {
        case OpDone: return ProgramDone;
        case CompareDiffer: return ProgramVerifyDiffer;
        case OpLineFault: return ProgramLineFault;
        case OpStrayWrite: return ProgramStrayWrite;
        case OpOverCurrent:
            *programAddress = ProgrammerStatus.address;
            return ProgramFailed;
        default: return ProgramLinkError;
    }
}

// The bytes the source gives for the stretch of the device being read
// back, held until they fill a checked run or the stretch ends: then read
// as one run, whose status shows that they came from where they were
// asked for, and compared. A read-back of the wrong place, or of bytes
// garbled on their way, can then no more pass for a good part than the
// reading or the compare can.
struct PendingRunRecord {
    uint32_t address;  // device address of the first byte held
    int32_t length;
    int64_t readBack;  // bytes read back before them, for the bar
    uint8_t expected[RunBytes];
    uint8_t device[RunBytes];
};
PendingRunRecord Pending;

void StartRun(uint32_t address) {
    Pending.address = address;
    Pending.length = 0;
}

void StartReadBack(uint32_t address) {
    StartRun(address);
    Pending.readBack = 0;
}

// The held bytes read back as one checked run and compared; the next run
// follows on from them.
ProgramCode FlushRun(int16_t type, BlockProgress* progress, uint32_t* programAddress, bool* stopped) {
    int32_t n = Pending.length;
    uint32_t at = Pending.address;
    StartRun(at + static_cast<uint32_t>(n));
    if (n == 0) return ProgramDone;
    progress->done = Pending.readBack;
    Pending.readBack += n;
    int32_t got = 0;
    bool ended = false;
    DeviceCode read = ReadCheckedRun(Pending.device, at, n, type, progress, &got, &ended);
    if (read != OpDone) return AsProgramResult(read, programAddress);
    ProgramCode result = AsProgramResult(
        CompareBytes(Pending.device, Pending.expected, static_cast<int16_t>(got), at, type), programAddress);
    if (ended) *stopped = true;
    return result;
}

// Holds n bytes from data, reading back each run as it fills.
ProgramCode HoldBytes(const uint8_t* data, int32_t n, int16_t type, BlockProgress* progress,
                      uint32_t* programAddress, bool* stopped) {
    ProgramCode result = ProgramDone;
    for (int32_t i = 0; i < n && result == ProgramDone && !*stopped;) {
        int32_t room = RunBytes - Pending.length;
        int32_t take = n - i < room ? n - i : room;
        std::memcpy(Pending.expected + Pending.length, data + i, static_cast<size_t>(take));
        Pending.length += take;
        i += take;
        if (Pending.length == RunBytes) result = FlushRun(type, progress, programAddress, stopped);
    }
    return result;
}

// Every byte of the part that the source does not give must read FFh: a
// request garbled into a WriteBlock during the run may have burnt bytes
// anywhere the pointer went. One that does not, read once more and still
// not, names the stretch of such bytes in its run.
ProgramCode VerifyRestErased(int16_t type, uint32_t* programAddress, bool* stopped) {
    uint32_t size = PartMask(type) + 1;
    if (!MoveAddress(0, type, nullptr)) return ProgramLinkError;
    // The whole part, now: what the source gave and the rest, erased.
    BlockProgress progress = {0, static_cast<int64_t>(size), RunCounted::ReadBack};
    for (uint32_t at = 0; at < size && !*stopped; at += RunBytes) {
        int32_t n = static_cast<int32_t>(size - at > static_cast<uint32_t>(RunBytes) ? RunBytes : size - at);
        int32_t got = 0;
        progress.done = at;
        DeviceCode read = ReadCheckedRun(Pending.device, at, n, type, &progress, &got, stopped);
        if (read != OpDone) return AsProgramResult(read, programAddress);
        int32_t first = -1;
        for (int32_t i = 0; i < got && first < 0; ++i)
            if (!IsCovered(at + static_cast<uint32_t>(i)) && Pending.device[i] != 0xFF) first = i;
        if (first < 0) continue;
        int32_t again = 0;
        bool ignored = false;
        if (!MoveAddress(at, type, nullptr)) return ProgramLinkError;
        read = ReadCheckedRun(Pending.expected, at, got, type, nullptr, &again, &ignored);
        if (read != OpDone) return AsProgramResult(read, programAddress);
        int32_t last = -1;
        for (int32_t i = 0; i < again; ++i) {
            if (IsCovered(at + static_cast<uint32_t>(i)) || Pending.expected[i] == 0xFF) continue;
            if (last < 0) first = i;
            last = i;
        }
        if (last < 0) {
            LineFaultAt = at + static_cast<uint32_t>(first);
            return ProgramLineFault;
        }
        StrayFound = StrayFoundRecord{true, false, at + static_cast<uint32_t>(first), at + static_cast<uint32_t>(last)};
        return ProgramStrayWrite;
    }
    return ProgramDone;
}

}  // namespace

ProgramCode VerifyFromFile(Stream* stream, int16_t kind, uint32_t start, int16_t type, int32_t records,
                           int64_t bytes, bool wholePart, uint32_t* programAddress, bool* stopped) {
    *stopped = false;
    std::memset(Covered, 0, sizeof Covered);
    ResetBinaryChunks();
    if (!StreamRewind(stream)) return ProgramFileError;
    ProgramCode result = ProgramDone;
    bool placed = false;
    uint32_t next = 0;
    uint8_t data[ObjectBufferSize];
    // The bar and the count go by the bytes read back, block by block.
    BlockProgress progress = {0, bytes, RunCounted::ReadBack};
    FrontProgress(ProgressPhase::Begin, 0, bytes);
    FrontCount(RunCounted::ReadBack, 0, bytes);
    StartReadBack(start);
    for (int32_t record = 0; record < records && result == ProgramDone && !*stopped; ++record) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t recordType = RecordEnd;
        if (!ReadCheckedRecord(stream, kind, &count, &address, &recordType, data)) {
            result = ProgramSyntax;
            break;
        }
        if (recordType == RecordEnd) break;
        if (count == 0) continue;
        if (!placed || address != next) {
            // At a gap: what is held is read back first, then the address
            // moves, with one resynchronisation as programming does.
            result = FlushRun(type, &progress, programAddress, stopped);
            if (result != ProgramDone || *stopped) break;
            if (!MoveAddress(start + address, type, nullptr)) {
                result = ProgramLinkError;
                break;
            }
            StartRun(start + address);
            placed = true;
        }
        result = HoldBytes(data, count, type, &progress, programAddress, stopped);
        Cover(start + address, static_cast<uint32_t>(count), PartMask(type));
        next = address + static_cast<uint32_t>(count);
    }
    if (result == ProgramDone && !*stopped) result = FlushRun(type, &progress, programAddress, stopped);
    if (result == ProgramDone && wholePart && !*stopped) result = VerifyRestErased(type, programAddress, stopped);
    FrontProgress(ProgressPhase::End, 0, 0);
    return result;
}

ProgramCode VerifyFromRam(uint32_t start, uint32_t base, uint32_t length, int16_t type, bool wholePart,
                          uint32_t* programAddress, bool* stopped) {
    *stopped = false;
    std::memset(Covered, 0, sizeof Covered);
    Cover(start, length, PartMask(type));
    if (length == 0 && !wholePart) return ProgramDone;
    if (!RamImageSeek(base)) return ProgramFileError;
    if (!MoveAddress(start, type, nullptr)) return ProgramLinkError;
    ProgramCode result = ProgramDone;
    uint8_t image[RunBytes];
    FrontProgress(ProgressPhase::Begin, 0, length);
    FrontCount(RunCounted::ReadBack, 0, length);
    BlockProgress progress = {0, static_cast<int64_t>(length), RunCounted::ReadBack};
    StartReadBack(start);
    for (uint32_t done = 0; done < length && result == ProgramDone && !*stopped;) {
        uint32_t remaining = length - done;
        int32_t n = static_cast<int32_t>(remaining > static_cast<uint32_t>(RunBytes) ? RunBytes : remaining);
        if (RamImageRead(image, n) != n) {
            result = ProgramFileError;
            break;
        }
        // Each run is read, checked and compared as it fills; the bar and
        // the keyboard go block by block inside it.
        result = HoldBytes(image, n, type, &progress, programAddress, stopped);
        done += static_cast<uint32_t>(n);
    }
    if (result == ProgramDone && !*stopped) result = FlushRun(type, &progress, programAddress, stopped);
    if (result == ProgramDone && wholePart && !*stopped) result = VerifyRestErased(type, programAddress, stopped);
    FrontProgress(ProgressPhase::End, 0, 0);
    return result;
}
