// The user's operations over the link, the RAM image and the files. Each
// one checks that a programmer is there where it needs one, runs the
// device or file operation, and turns its result code into an Outcome; the
// file operations' reasons are taken while they are fresh, so a front end
// can name the file and the system's reason on standard error.
//
// A part counts as good only when its programming reached the end and the
// read-back (unless turned off) found it as the source: only then the
// success beeps. A run or read-back that Esc stopped is never good.
#include "ops/operations.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/frontend.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "data/transfer.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "link/framing.h"
#include "link/guard.h"
#include "platform/timer.h"

// Turns the codes of the link and file layers into results a front end can word. Each result
// travels by value in an OpResult: Fresh gives it a starting outcome, which stands on an early
// return unless a helper replaced it, and later steps overwrite it. Details of a failure are
// copied out of shared records such as ProgrammerStatus, StrayFound and LineFaultAt. Work on an
// object file runs between a hold and its release, and Ops.beeps decides whether the beeps sound.
OpsRecord Ops = {true};

void OpsReset() { Ops = OpsRecord{true}; }

namespace {

// clang-format off
constexpr int32_t GoodPartBeepGapMs = 100;  // between the one beep and the three
constexpr int32_t IdentifyBeepGapMs = 200;
constexpr uint32_t FiveDigitLimit   = 0xFFFFF;
// clang-format on

OpResult Fresh(Outcome outcome) {
    // The neutral values matter to readers of the result: a null what means there is no file or
    // source to name, which Tell tests before it reports a problem.
    OpResult r;
    r.outcome = outcome;
    r.address = 0;
    r.flags = 0;
    r.what = nullptr;
    r.fault = FileFault::None;
    r.reason[0] = '\0';
    r.lastAddress = 0;
    r.unknownStretch = false;
    return r;
}

// The stretch the guard found written, or where the line garbled a byte.
void NameStray(OpResult* r) {
    // Both ends are kept as full addresses; StretchMessage reduces them to addresses within the
    // part when it builds the text.
    r->outcome = Outcome::StrayWrite;
    r->address = StrayFound.first;
    r->lastAddress = StrayFound.last;
    r->unknownStretch = StrayFound.unknown;
}

void NameLineFault(OpResult* r) {
    r->outcome = Outcome::LineFault;
    r->address = LineFaultAt;
}

// What failed and how, with the reason the failed file operation recorded
// (if any); the record is cleared, so the next operation starts without it.
void NameProblem(OpResult* r, const char* what, FileFault fault) {
    // The copy must come before the clear, which drops the recorded reason. A reason longer than
    // the field is cut to fit.
    std::snprintf(r->reason, sizeof r->reason, "%s", FileProblemReason());
    FileProblemClear();
    // Only the pointer is kept, so the name must outlive the result, while the reason is the
    // result's own copy.
    r->what = what;
    r->fault = fault;
}

void ShowReadBack(VerifyOutcome outcome, bool fromFile) {
    switch (outcome) {
        // A run that never reached its read-back has nothing to show.
        case VerifyNotRun: break;
        case VerifyOff: FrontReadBack(ReadBackShown::Off, fromFile); break;
        case VerifyPass: FrontReadBack(ReadBackShown::Passed, fromFile); break;
        case VerifyFail: FrontReadBack(ReadBackShown::Failed, fromFile); break;
        case VerifyStopped: FrontReadBack(ReadBackShown::RunStopped, fromFile); break;
        case VerifyReadBackStopped: FrontReadBack(ReadBackShown::ReadBackStopped, fromFile); break;
    }
}

// The object file read once, whole, for the operation: its check, its run
// and its read-back all see the same bytes, whatever happens to the file
// meanwhile. A front end that holds it already (a job, for all its
// operations) keeps it; otherwise it goes at the operation's end. False,
// with r filled, when it cannot be read.
bool HoldForOperation(const char* name, OpResult* r, bool* mine) {
    *mine = false;
    // A null name is let through with nothing held. In both cases mine stays false, so the later
    // release does nothing.
    if (name == nullptr || FileIsHeld(name)) return true;
    HoldResult held = FileHold(name);
    if (held != HoldResult::Held) {
        // This replaces the caller's starting outcome, so the device operations can return r just
        // as it is.
        r->outcome = Outcome::NoData;
        NameProblem(r, name, FileFault::ReadFailed);
        return false;
    }
    *mine = true;
    return true;
}

void ReleaseAfterOperation(const char* name, bool mine) {
    if (mine) FileRelease(name);
}

void GoodPartBeeps() {
    if (!Ops.beeps) return;
    // The first beep also tests the link: if it fails, the three are not tried, though the gap is
    // still waited out.
    bool beeped = BenchBeeps(1);
    WaitMs(GoodPartBeepGapMs);
    if (beeped) BenchBeeps(3);
}

}  // namespace

void StretchMessage(char* out, size_t size, const char* text, const char* unknownText, const OpResult& r,
                    int16_t type) {
    if (r.unknownStretch) {
        std::snprintf(out, size, "%s%s", text, unknownText);
        return;
    }
    // Room for five digits and the terminator.
    char first[8];
    char last[8];
    HexToText(static_cast<int32_t>(MaskToDevice(r.address, type)), first, 5);
    HexToText(static_cast<int32_t>(MaskToDevice(r.lastAddress, type)), last, 5);
    // The full addresses are compared, not the masked ones: a single byte prints one address,
    // while two addresses that mask to the same value still print as a range.
    if (r.address == r.lastAddress)
        std::snprintf(out, size, "%s%s", text, first);
    else
        std::snprintf(out, size, "%s%s-%s", text, first, last);
}

// 0xFFFFF is the last address that fits five hex digits; 0x100000 is the first to be shown with
// eight.
int16_t SourceAddressDigits(uint32_t address) { return address > FiveDigitLimit ? 8 : 5; }

// No size is passed, so out must have room for 63 bytes: at most 54 of text, eight digits and the
// terminator. Tell gives it 64.
void SourceAddressMessage(char* out, const char* text, uint32_t address) {
    size_t used = std::strlen(text);
    if (used > 54) used = 54;
    std::memcpy(out, text, used);
    HexToText(static_cast<int32_t>(address), out + used, SourceAddressDigits(address));
}

// Front ends pass SourceRamImage, while ProgramPart tests for SourceRam. If the two differed, a
// run from the RAM image would be taken for one from a file.
static_assert(SourceRamImage == SourceRam);

int16_t ProgramSourceOf(const char* fileName) { return ReadKindOf(fileName); }

// The address in the result is the start on an early return, and afterwards whatever ProgramEprom
// left in its address argument. The eprom menu copies it into Setup.ProgramAddress either way.
OpResult ProgramPart(const char* fileName, int16_t source, uint32_t start, int16_t type, bool verify) {
    OpResult r = Fresh(Outcome::NotConnected);
    r.address = start;
    if (Setup.Connected == 0) return r;
    FileProblemClear();
    bool mine = false;
    // Only a file is held. For the RAM image mine stays false and the release below does nothing.
    if (source != SourceRam && !HoldForOperation(fileName, &r, &mine)) return r;
    uint32_t address = start;
    VerifyOutcome readBack = VerifyNotRun;
    ProgramCode code = ProgramEprom(fileName, source, &address, type, &LinkBusy, verify, &readBack);
    ReleaseAfterOperation(fileName, mine);
    r.address = address;
    ShowReadBack(readBack, source != SourceRam);
    // Programming and its read-back share some codes, and this flag tells them apart:
    // ProgramFailed becomes ReadBackFailed when the read-back failed, and stays ProgramFailed
    // otherwise.
    bool readBackFailed = readBack == VerifyFail;
    switch (code) {
        case ProgramDone:
            // The code is ProgramDone for a stopped run too, so the read-back's outcome has to be
            // looked at before any beep.
            if (readBack == VerifyStopped || readBack == VerifyReadBackStopped) {
                r.outcome = Outcome::Stopped;
            } else {
                GoodPartBeeps();
                // A part whose read-back was turned off gets the same beeps, but an outcome of its
                // own, so that the front end can say it was not verified.
                r.outcome = readBack == VerifyOff ? Outcome::DoneNotReadBack : Outcome::Done;
            }
            break;
        case ProgramFileError:
            r.outcome = Outcome::NoData;
            NameProblem(&r, fileName, FileFault::NoData);
            break;
        case ProgramSyntax:
            r.outcome = Outcome::Syntax;
            NameProblem(&r, fileName, FileFault::Syntax);
            break;
        case ProgramLinkError: r.outcome = readBackFailed ? Outcome::ReadBackLinkLost : Outcome::LinkLost; break;
        case ProgramFailed:
            r.outcome = readBackFailed ? Outcome::ReadBackFailed : Outcome::ProgramFailed;
            // Copied now, because the shared status record changes with a later status read.
            r.flags = ProgrammerStatus.flags;
            break;
        case ProgramVerifyDiffer: r.outcome = Outcome::ReadBackDiffers; break;
        case ProgramWrongPart: r.outcome = Outcome::WrongPart; break;
        case ProgramStrayWrite: NameStray(&r); break;
        case ProgramLineFault: NameLineFault(&r); break;
        case ProgramBeyondPart:
            r.outcome = Outcome::BeyondPart;
            // NameProblem is not used here, since no file operation failed and there is no system
            // reason to take. The source is named directly, also when it is the RAM image.
            r.what = source == SourceRam ? "RAM" : fileName;
            r.fault = FileFault::BeyondPart;
            break;
    }
    return r;
}

OpResult ReadPart(const char* fileName, bool intoRam, uint32_t address, int32_t length, int16_t type,
                  uint32_t ramBase) {
    OpResult r = Fresh(Outcome::NotConnected);
    if (Setup.Connected == 0) return r;
    FileProblemClear();
    bool stopped = false;
    switch (ReadEprom(fileName, intoRam ? 1 : 0, address, length, type, &LinkBusy, ramBase, &stopped)) {
        case OpDone:
            // OpDone covers a read that was stopped as well; only the flag separates a whole read
            // from a partial one.
            r.outcome = stopped ? Outcome::Stopped : Outcome::Done;
            break;
        case OpFileError:
            r.outcome = Outcome::FileProblem;
            // When reading into RAM the file that failed is the image's own, so that one is named
            // and not fileName.
            NameProblem(&r, intoRam ? RamImageFileName : fileName, FileFault::WriteFailed);
            break;
        case OpOverCurrent: r.outcome = Outcome::OverCurrent; break;
        case OpWrongPart: r.outcome = Outcome::WrongPart; break;
        case OpStrayWrite: NameStray(&r); break;
        case OpLineFault: NameLineFault(&r); break;
        case OpLinkError:
        // A read has no difference to report, so this code is treated like a lost link.
        case CompareDiffer:
            r.outcome = Outcome::LinkLost;
            break;
    }
    return r;
}

OpResult ComparePart(uint32_t address, int32_t length, int16_t type) {
    OpResult r = Fresh(Outcome::NotConnected);
    BenchBeeps(1);
    if (Setup.Connected == 0) return r;
    bool stopped = false;
    switch (CompareEprom(address, length, type, &LinkBusy, &stopped)) {
        case OpDone:
            // The two beeps mark the end of the compare, stopped or not.
            BenchBeeps(2);
            r.outcome = stopped ? Outcome::Stopped : Outcome::Done;
            break;
        // A compare that could not use the RAM image must not pass for one
        // that found nothing.
        case OpFileError: r.outcome = Outcome::RamImageProblem; break;
        case OpOverCurrent: r.outcome = Outcome::OverCurrent; break;
        // Tell has no entry for this outcome of a compare, so the menus add no words of their own.
        case CompareDiffer: r.outcome = Outcome::Differs; break;
        case OpWrongPart: r.outcome = Outcome::WrongPart; break;
        case OpStrayWrite: NameStray(&r); break;
        case OpLineFault: NameLineFault(&r); break;
        case OpLinkError:
            r.outcome = Outcome::LinkLost;
            break;
    }
    return r;
}

OpResult CompareFilePart(const char* fileName, int16_t kind, uint32_t start, int16_t type, int64_t bytes) {
    OpResult r = Fresh(Outcome::NotConnected);
    if (Setup.Connected == 0) return r;
    FileProblemClear();
    bool mine = false;
    if (!HoldForOperation(fileName, &r, &mine)) return r;
    Stream* stream = ObjectFileOpen(fileName, kind);
    if (stream == nullptr) {
        // The hold taken above has to be given back on this way out too.
        ReleaseAfterOperation(fileName, mine);
        r.outcome = Outcome::NoData;
        NameProblem(&r, fileName, FileFault::OpenFailed);
        return r;
    }
    // The starting code covers the paths that set none: a failed selection, or a part check that
    // ends in anything but OpDone or OpWrongPart, comes out as LinkLost.
    ProgramCode code = ProgramLinkError;
    bool stopped = false;
    uint32_t at = start;
    // The guard starts before the selection, ahead of the first request to the part, and is asked
    // about suspects once the comparison is over.
    GuardBegin(type);
    if (SelectAndShow(start, type, &LinkBusy)) {
        DeviceCode part = CheckPart(start, type, false);
        if (part == OpWrongPart)
            code = ProgramWrongPart;
        else if (part == OpDone)
            code = VerifyFromFile(stream, kind, start, type, INT32_MAX, bytes, false, &at, &stopped);
    }
    // A compare must not end as one over a part a garbled request changed.
    if (code == ProgramDone && GuardSuspects()) {
        // Reached only after a comparison without an error, so an earlier failure keeps its own
        // code. Too much current is carried as ProgramFailed, which the switch below turns into
        // OverCurrent.
        DeviceCode checked = CheckStretches(type);
        if (checked == OpStrayWrite) code = ProgramStrayWrite;
        else if (checked != OpDone) code = checked == OpOverCurrent ? ProgramFailed : ProgramLinkError;
    }
    StreamClose(stream);
    ReleaseAfterOperation(fileName, mine);
    r.address = at;
    switch (code) {
        case ProgramDone: r.outcome = stopped ? Outcome::Stopped : Outcome::Done; break;
        case ProgramVerifyDiffer: r.outcome = Outcome::Differs; break;
        case ProgramWrongPart: r.outcome = Outcome::WrongPart; break;
        case ProgramStrayWrite: NameStray(&r); break;
        case ProgramLineFault: NameLineFault(&r); break;
        case ProgramFailed: r.outcome = Outcome::OverCurrent; break;
        case ProgramSyntax:
            r.outcome = Outcome::Syntax;
            NameProblem(&r, fileName, FileFault::Syntax);
            break;
        case ProgramFileError:
            r.outcome = Outcome::NoData;
            NameProblem(&r, fileName, FileFault::ReadFailed);
            break;
        case ProgramLinkError:
        case ProgramBeyondPart:
            r.outcome = Outcome::LinkLost;
            break;
    }
    return r;
}

// Having no programmer counts as success, so a caller reports a link problem only when a selection
// was really tried and failed.
bool SelectPart(uint32_t address, int16_t type) {
    return Setup.Connected == 0 || SelectDevice(address, type, &LinkBusy);
}

OpResult BlankCheckPart(int16_t type) {
    OpResult r = Fresh(Outcome::NotConnected);
    if (Setup.Connected == 0) return r;
    // A false answer does not say why, so the status is read next. The not-blank flag must stand
    // alone: together with another flag the result is StatusFlags, which carries the flags and no
    // address.
    if (BlankCheck(type)) {
        r.outcome = Outcome::Done;
    } else if (!ReadStatus()) {
        r.outcome = Outcome::NoStatus;
    } else if (ProgrammerStatus.flags == StatusNotBlank) {
        r.outcome = Outcome::NotBlank;
        r.address = MaskToDevice(ProgrammerStatus.address, type);
    } else {
        r.outcome = Outcome::StatusFlags;
        r.flags = ProgrammerStatus.flags;
    }
    return r;
}

OpResult IdentifyProgrammer(uint8_t* reply, uint32_t address, int16_t type) {
    OpResult r = Fresh(Outcome::NoAnswer);
    Resynchronise();
    // Set both ways: a programmer that does not answer is marked as absent, and operations that
    // test Connected then return NotConnected.
    Setup.Connected = Identify(reply) ? 1 : 0;
    if (Setup.Connected == 0) return r;
    SelectDevice(address, type, &LinkBusy);
    // The byte at index 1 is the length of the text that starts at index 2. With a length of 5 the
    // text fills 2 to 6 and the terminator goes to 7, so reply needs three bytes more than the
    // length.
    reply[2 + reply[1]] = '\0';
    r.outcome = Outcome::Done;
    return r;
}

// Unlike IdentifyProgrammer, this neither resynchronises nor touches Setup.Connected, and it adds
// no terminator to the reply.
OpResult AskProgrammer(uint8_t* reply) {
    OpResult r = Fresh(Outcome::NoAnswer);
    if (Identify(reply)) r.outcome = Outcome::Done;
    return r;
}

OpResult ReadPartSignature(uint32_t address, int16_t type, uint8_t* signature) {
    OpResult r = Fresh(Outcome::LinkLost);
    if (!SelectDevice(address, type, &LinkBusy) || !ReadSignatureQuietly() || !LastSignature.whole) return r;
    // The caller's buffer must hold as many bytes as LastSignature.bytes; it is left untouched
    // when the selection or the read fails or the signature is not whole.
    std::memcpy(signature, LastSignature.bytes, sizeof LastSignature.bytes);
    r.outcome = Outcome::Done;
    return r;
}

// With beeps turned off the answer is true, so false always means that the beep command itself
// failed.
bool BenchBeeps(int16_t count) { return !Ops.beeps || Beeps(count, &LinkBusy); }

void IdentifiedBeeps() {
    // BenchBeeps would keep silent by itself, but without this return the two gaps would still
    // cost 400 ms.
    if (!Ops.beeps) return;
    BenchBeeps(3);
    WaitMs(IdentifyBeepGapMs);
    BenchBeeps(1);
    WaitMs(IdentifyBeepGapMs);
    BenchBeeps(2);
}

OpResult LoadFile(const char* name, uint32_t base) {
    OpResult r = Fresh(Outcome::Done);
    FileProblemClear();
    bool mine = false;
    if (!HoldForOperation(name, &r, &mine)) {
        // HoldForOperation sets NoData, for which Tell has no words under Load. The outcome is
        // replaced, while the name and reason it recorded stay.
        r.outcome = Outcome::FileProblem;
        return r;
    }
    if (LoadFileToRam(name, base) != 0) {
        r.outcome = Outcome::FileProblem;
        NameProblem(&r, name, FileFault::ReadFailed);
    }
    ReleaseAfterOperation(name, mine);
    return r;
}

OpResult SaveFile(uint32_t start, int32_t length, const char* name) {
    OpResult r = Fresh(Outcome::Done);
    FileProblemClear();
    // Nothing is held here, since the named file is written and not read.
    if (SaveRamToFile(start, length, name) != 0) {
        r.outcome = Outcome::FileProblem;
        NameProblem(&r, name, FileFault::WriteFailed);
    }
    return r;
}

OpResult ClearRam() {
    // Codes 1 and 2 are the failures told apart here; any other value counts as cleared.
    int16_t code = RamImageClear();
    if (code == 1) return Fresh(Outcome::NoAccess);
    if (code == 2) return Fresh(Outcome::WriteFailed);
    return Fresh(Outcome::Done);
}
