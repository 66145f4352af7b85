// The part check's override, handed to the link's check; the part check
// on its own, the look at a part that is not blank before programming,
// and the count of differences after a compare. The part is read into the
// RAM image from 0 (its range from there is overwritten) and the file read
// again record by record, each byte held against the part's.
#include "ops/partcheck.h"

#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/setup.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "link/framing.h"
#include "ops/programmer.h"
#include "platform/files.h"

namespace {

constexpr uint32_t ImageBase = 0;  // where in the RAM image the part is read

OpResult Fresh(Outcome outcome) {
    OpResult r{};
    r.outcome = outcome;
    return r;
}

// What failed and how, with the reason the failed file operation recorded
// (the front end words the fault when there is none).
void NameProblem(OpResult* r, const char* what, FileFault fault) {
    std::snprintf(r->reason, sizeof r->reason, "%s", FileProblemReason());
    FileProblemClear();
    r->what = what;
    r->fault = fault;
}

// Bytes of the part from start to its end.
int32_t LengthFrom(uint32_t start, int16_t type) {
    uint32_t size = PartMemorySize(type);
    return static_cast<int32_t>(size - (start < size ? start : size));
}

// The file's bytes against the part as read into the RAM image from
// ImageBase (length bytes from the device address start): the bytes that
// differ, and those that cannot be programmed any more, the first of them
// with both bytes; the first max differing addresses into differing.
// f->outcome is Holds, or FileProblem with the problem.
void HoldFileAgainstImage(const char* fileName, int16_t kind, uint32_t start, int32_t length, FitResult* f,
                          uint32_t* differing, int max) {
    FileProblemClear();
    Stream* stream = ObjectFileOpen(fileName, kind);
    if (stream == nullptr) {
        f->outcome = FitOutcome::FileProblem;
        f->problem = Fresh(Outcome::NoData);
        NameProblem(&f->problem, fileName, FileFault::OpenFailed);
        return;
    }
    ResetBinaryChunks();
    f->outcome = FitOutcome::Holds;
    uint8_t data[ObjectBufferSize];
    uint8_t held[ObjectBufferSize];
    for (;;) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t recordType = RecordEnd;
        if (!ReadCheckedRecord(stream, kind, &count, &address, &recordType, data)) {
            f->outcome = FitOutcome::FileProblem;
            f->problem = Fresh(Outcome::Syntax);
            NameProblem(&f->problem, fileName, FileFault::Syntax);
            break;
        }
        if (recordType == RecordEnd) break;
        // The file was checked to lie within the part from start.
        if (count <= 0 || static_cast<uint64_t>(address) + static_cast<uint64_t>(count) > static_cast<uint64_t>(length))
            continue;
        if (!RamImageSeek((ImageBase + address) & (RamImageSize - 1)) || RamImageRead(held, count) != count) {
            f->outcome = FitOutcome::FileProblem;
            f->problem = Fresh(Outcome::RamImageProblem);
            f->problem.what = RamImageFileName;
            break;
        }
        for (int16_t i = 0; i < count; ++i) {
            if (held[i] == data[i]) continue;
            if (differing != nullptr && f->differ < static_cast<uint32_t>(max))
                differing[f->differ] = start + address + static_cast<uint32_t>(i);
            f->differ++;
            if ((held[i] & data[i]) == data[i]) continue;
            if (f->cannot++ == 0) {
                f->address = start + address + static_cast<uint32_t>(i);
                f->fileByte = data[i];
                f->partByte = held[i];
            }
        }
    }
    StreamClose(stream);
}

}  // namespace

void PartCheckOverride(bool force, const char* name) {
    PartCheck.force = force;
    PartCheck.overrideName = name;
}

OpResult CheckPartInSocket(uint32_t address, int16_t type, uint8_t* signature) {
    OpResult r = Fresh(Outcome::LinkLost);
    if (Setup.Connected == 0) return Fresh(Outcome::NotConnected);
    if (!SelectDevice(address, type, &LinkBusy)) return r;
    DeviceCode code = CheckPart(address, type, true);
    // A type the table gives no signature for was not read: read it now,
    // for whoever names what is in the socket.
    if (code == OpDone && !LastSignature.whole && !ReadSignatureQuietly()) return r;
    if (code == OpLinkError || !LastSignature.whole) return r;
    std::memcpy(signature, LastSignature.bytes, sizeof LastSignature.bytes);
    r.outcome = code == OpWrongPart ? Outcome::WrongPart : Outcome::Done;
    return r;
}

FitResult CheckImageFits(const char* fileName, int16_t kind, uint32_t start, int16_t type) {
    FitResult f{};
    f.problem = Fresh(Outcome::Done);
    uint8_t signature[4] = {};
    OpResult part = CheckPartInSocket(start, type, signature);
    if (part.outcome != Outcome::Done) {
        f.outcome = part.outcome == Outcome::WrongPart ? FitOutcome::WrongPart : FitOutcome::LinkLost;
        f.problem = part;
        return f;
    }
    OpResult blank = BlankCheckPart(type);
    if (blank.outcome == Outcome::Done) {
        f.outcome = FitOutcome::Blank;
        return f;
    }
    BlankRecovery recovery = RecoverBlankCheck(blank, start, type);
    if (blank.outcome != Outcome::NotBlank) {
        f.outcome = recovery.overCurrent ? FitOutcome::OverCurrent : FitOutcome::LinkLost;
        f.problem = blank;
        return f;
    }
    int32_t length = LengthFrom(start, type);
    OpResult read = ReadPart("", true, start, length, type, ImageBase);
    if (read.outcome != Outcome::Done) {
        f.outcome = read.outcome == Outcome::Stopped       ? FitOutcome::Stopped
                    : read.outcome == Outcome::OverCurrent ? FitOutcome::OverCurrent
                    : read.outcome == Outcome::WrongPart   ? FitOutcome::WrongPart
                                                           : FitOutcome::LinkLost;
        f.problem = read;
        return f;
    }
    HoldFileAgainstImage(fileName, kind, start, length, &f, nullptr, 0);
    if (f.outcome == FitOutcome::Holds && f.cannot > 0) f.outcome = FitOutcome::CannotTake;
    else if (f.outcome == FitOutcome::Holds && f.differ > 0) f.outcome = FitOutcome::Fits;
    return f;
}

OpResult CountDifferences(const char* fileName, int16_t kind, uint32_t start, int16_t type, uint32_t* count,
                          uint32_t* addresses, int max) {
    *count = 0;
    int32_t length = LengthFrom(start, type);
    OpResult read = ReadPart("", true, start, length, type, ImageBase);
    if (read.outcome != Outcome::Done) return read;
    FitResult f{};
    HoldFileAgainstImage(fileName, kind, start, length, &f, addresses, max);
    if (f.outcome == FitOutcome::FileProblem) return f.problem;
    *count = f.differ;
    return Fresh(f.differ > 0 ? Outcome::Differs : Outcome::Done);
}

