// Reading the part back after programming and comparing it with the
// source, so that a run the programmer took in a way the link could not
// show (a request byte lost or garbled toward it, a block taken as
// commands of its own) never ends as a good part. The object file is read
// again record by record and the RAM range block by block; only what the
// run programmed is read back. VELM_VERIFY=0 in the environment leaves it
// out.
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
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "ui/progress.h"

VerifyRecord LastVerify = {VerifyNotRun};

void VerifyReset() { LastVerify = VerifyRecord{VerifyNotRun}; }

bool VerifyWanted() {
    const char* value = EnvironmentValue("VELM_VERIFY");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

namespace {

// Which device addresses the source gave, for the read of the rest of the
// part after a retry: one bit per byte of the largest part.
constexpr uint32_t LargestPart = 0x80000;
uint8_t Covered[LargestPart / 8];

void Cover(uint32_t address, uint32_t length, uint32_t mask) {
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t a = (address + i) & mask;
        Covered[a >> 3] = static_cast<uint8_t>(Covered[a >> 3] | (1u << (a & 7)));
    }
}

bool IsCovered(uint32_t a) { return (Covered[a >> 3] & (1u << (a & 7))) != 0; }

uint32_t PartMask(int16_t type) {
    uint32_t mask = MaskToDevice(0xFFFFFFFFu, type);
    return mask >= LargestPart ? LargestPart - 1 : mask;
}

// A compare result as programming reports it.
int16_t AsProgramResult(int16_t compared, uint32_t* programAddress) {
    switch (compared) {
        case OpDone: return ProgramDone;
        case CompareDiffer: return ProgramVerifyDiffer;
        case OpOverCurrent:
            *programAddress = ProgrammerStatus.address;
            return ProgramFailed;
        default: return ProgramLinkError;
    }
}

// Every byte of the part that the source does not give must read FFh.
int16_t VerifyRestErased(int16_t type, uint32_t* programAddress, bool* stopped) {
    uint32_t size = PartMask(type) + 1;
    if (!MoveAddress(0, type, nullptr)) return ProgramLinkError;
    int16_t result = ProgramDone;
    uint8_t device[2 + DeviceBlockSize];
    uint8_t expected[DeviceBlockSize];
    for (uint32_t at = 0; at < size && result == ProgramDone; at += DeviceBlockSize) {
        int16_t n = static_cast<int16_t>(size - at > DeviceBlockSize ? DeviceBlockSize : size - at);
        int16_t got = ReadBlockRecovering(device, n, at, type);
        if (got != OpDone) return AsProgramResult(got, programAddress);
        for (int16_t i = 0; i < n; ++i) expected[i] = IsCovered(at + static_cast<uint32_t>(i)) ? device[2 + i] : 0xFF;
        result = AsProgramResult(CompareBytes(device + 2, expected, n, at, type), programAddress);
        // The whole part, now: what the source gave and the rest, erased.
        ProgressCount(BarTitleReadBack, static_cast<int64_t>(at) + n, size);
        if (result == ProgramDone && EscPressed()) {
            *stopped = true;
            break;
        }
    }
    return result;
}

}  // namespace

int16_t VerifyFromFile(Stream* stream, int16_t kind, uint32_t start, int16_t type, int32_t records, int64_t bytes, bool wholePart,
                       uint32_t* programAddress, bool* stopped) {
    *stopped = false;
    std::memset(Covered, 0, sizeof Covered);
    ResetBinaryChunks();
    if (!StreamRewind(stream)) return ProgramFileError;
    int16_t counter = 0;
    int16_t result = ProgramDone;
    bool placed = false;
    uint32_t next = 0;
    uint8_t data[ObjectBufferSize];
    int64_t compared = 0;
    ProgressBegin();
    ProgressCount(BarTitleReadBack, 0, bytes);
    for (int32_t record = 0; record < records && result == ProgramDone && !*stopped; ++record) {
        ProgressStep(BarTarget(record, records), &counter);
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
            // At a gap, with one resynchronisation as programming does.
            if (!MoveAddress(start + address, type, nullptr)) {
                result = ProgramLinkError;
                break;
            }
            placed = true;
        }
        for (int16_t offset = 0; offset < count && result == ProgramDone && !*stopped;) {
            int16_t n = static_cast<int16_t>(count - offset > DeviceBlockSize ? DeviceBlockSize : count - offset);
            result = AsProgramResult(
                CompareBlock(data + offset, n, start + address + static_cast<uint32_t>(offset), type),
                programAddress);
            offset = static_cast<int16_t>(offset + n);
            if (result == ProgramDone && EscPressed()) *stopped = true;
        }
        Cover(start + address, static_cast<uint32_t>(count), PartMask(type));
        compared += count;
        ProgressCount(BarTitleReadBack, compared, bytes);
        next = address + static_cast<uint32_t>(count);
    }
    if (result == ProgramDone && wholePart && !*stopped) result = VerifyRestErased(type, programAddress, stopped);
    ProgressEnd(&counter);
    return result;
}

int16_t VerifyFromRam(uint32_t start, uint32_t base, uint32_t length, int16_t type, bool wholePart,
                      uint32_t* programAddress, bool* stopped) {
    *stopped = false;
    std::memset(Covered, 0, sizeof Covered);
    Cover(start, length, PartMask(type));
    if (length == 0 && !wholePart) return ProgramDone;
    if (!RamImageSeek(base)) return ProgramFileError;
    if (!MoveAddress(start, type, nullptr)) return ProgramLinkError;
    int16_t counter = 0;
    int16_t result = ProgramDone;
    uint8_t image[DeviceBlockSize];
    ProgressBegin();
    ProgressCount(BarTitleReadBack, 0, length);
    for (uint32_t done = 0; done < length && result == ProgramDone && !*stopped;) {
        ProgressStep(BarTarget(done, length), &counter);
        uint32_t remaining = length - done;
        int16_t n = static_cast<int16_t>(remaining > DeviceBlockSize ? DeviceBlockSize : remaining);
        if (RamImageRead(image, n) != n) {
            result = ProgramFileError;
            break;
        }
        result = AsProgramResult(CompareBlock(image, n, start + done, type), programAddress);
        done += static_cast<uint32_t>(n);
        ProgressCount(BarTitleReadBack, done, length);
        if (result == ProgramDone && EscPressed()) *stopped = true;
    }
    if (result == ProgramDone && wholePart && !*stopped) result = VerifyRestErased(type, programAddress, stopped);
    ProgressEnd(&counter);
    return result;
}
