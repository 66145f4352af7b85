// Programming the device from an object file or from a range of the RAM
// image. Data goes out in blocks of at most 32 bytes; the programmer's
// address pointer moves on with every byte programmed, so the address is
// sent only where the data is not contiguous, past a skipped block of FFh
// and in a recovery. A failed run ends with a prompt, and a retry runs the
// whole source again from its start.
//
// Nothing reaches the part before the whole source has been checked: every
// record of the file read (syntax, checksum) and every address inside the
// part for its type, so that a bad line 20 or data past the end never
// leaves a half-programmed or overwritten part behind. Each contiguous run
// of blocks ends with a status read: the programmer's pointer must stand
// where the run should have left it, or the programmer lost step (a data
// byte garbled toward it ends the block early, and the rest of the block
// is taken as commands of its own, whose acknowledge looks like the
// block's). A run that went through is then read back against the source;
// a run that Esc stopped is not, and is never reported as a good part.
#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/frontend.h"
#include "common/setup.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "link/guard.h"
#include "platform/files.h"


// Set when this operation had to resynchronise the link after data began
// to go out: the programmer was out of step for a while and may have
// programmed bytes somewhere else, so the read-back covers the whole part.
static bool WasOutOfStep = false;

// The data bytes of the checked file, for the count over the bar.
static int64_t FileDataBytes = 0;

// After any failed exchange the read-back covers the whole part: the
// request that failed may have been taken as a WriteBlock somewhere else.
// Without one nothing more is read.
static bool HadRecovery() { return WasOutOfStep || Guard.failures > 0; }

static void RecoverLink() {
    WasOutOfStep = true;
    Resynchronise();
}

// What a failed WriteBlock (or address move past a skipped block) leads
// to. The status decides (for a block cut short, after a resynchronisation): a part that draws too much current or failed to
// program is not touched again; any other failure gets one resynchronise,
// the address and type again and the same block again. A failure within
// that recovery leaves the block in an unknown state: a link error at the
// status address (only the programmer's own status blames the part). reprogram is false for a
// skipped block: then only the address after it is re-established, and no
// data goes out for it.
static ProgramCode RecoverBlock(const uint8_t* data, int16_t n, uint32_t blockAddress, bool reprogram,
                                bool cut, int16_t type, uint32_t* programAddress) {
    // A block cut short has been finished with FFh, but the programmer may
    // still be anywhere in it: the status request would be taken as data.
    // It is brought back in step first; the flags survive that.
    if (cut) {
        WasOutOfStep = true;
        Resynchronise();
    }
    if (!ReadStatus()) return ProgramLinkError;
    if ((ProgrammerStatus.flags & (StatusOverCurrent | StatusProgFail)) != 0) {
        *programAddress = ProgrammerStatus.address;
        return ProgramFailed;
    }
    WasOutOfStep = true;
    bool ok;
    if (reprogram)
        ok = ResynchroniseAt(blockAddress, type) && WriteBlock(data, n, type);
    else
        ok = ResynchroniseAt(blockAddress + static_cast<uint32_t>(n), type);
    // The line failed again in the recovery: the part said nothing against
    // itself, so it is the link's fault, never the part's.
    if (!ok) {
        *programAddress = ProgrammerStatus.address;
        return ProgramLinkError;
    }
    return ProgramDone;
}

// The end of a contiguous run of blocks from runStart to runEnd (device
// addresses): the status must show no failure, no receive/transmit error
// and the pointer at runEnd. A status that does not arrive gets one
// resynchronisation (it leaves the pointer alone) and is asked again; the
// resynchronisation itself garbles bytes at the programmer, so its error
// bits are not looked at then. A programmer that lost step names the run's
// first address: from there on the part may hold anything.
static ProgramCode CheckRun(uint32_t runStart, uint32_t runEnd, int16_t type, uint32_t* programAddress) {
    bool fresh = ReadStatus();
    if (!fresh) {
        RecoverLink();
        if (!ReadStatus()) return ProgramLinkError;
    }
    // A status request taken as a WriteBlock moved the pointer on from the
    // run's end by itself (and a program failure there is its own): the
    // run was in step, and the stretch it burnt is read back with the whole
    // part.
    bool strayOnly = !fresh && GuardStrayFrom(runEnd, ProgrammerStatus.address);
    uint8_t failures = strayOnly ? StatusOverCurrent : static_cast<uint8_t>(StatusOverCurrent | StatusProgFail);
    if ((ProgrammerStatus.flags & failures) != 0) {
        *programAddress = ProgrammerStatus.address;
        return ProgramFailed;
    }
    // Out of step: bytes were lost or changed on the line. The part may
    // hold anything from the run's start, but nothing says it failed.
    if (!strayOnly && !StatusInStep(runEnd, type, fresh)) {
        *programAddress = runStart;
        return ProgramLinkError;
    }
    return ProgramDone;
}

// The source address of the first byte of a stretch (source address
// sourceAt, device address deviceAt, length bytes) that lies past the
// part's end, when there is one.
static bool BeyondPart(uint64_t sourceAt, uint64_t deviceAt, uint64_t length, int16_t type, uint32_t* first) {
    uint64_t size = PartMemorySize(type);
    if (length == 0 || deviceAt + length <= size) return false;
    uint64_t into = deviceAt >= size ? 0 : size - deviceAt;
    *first = static_cast<uint32_t>(sourceAt + into);
    return true;
}

// Every byte of the part the file has given so far, one bit each: the file
// check has refused whatever lies past the part's end before a byte is
// marked here.
static constexpr uint32_t SeenLimit = LargestPartSize;
static uint8_t SeenBytes[SeenLimit / 8];

// A file that gives one address twice (records that overlap, a line
// repeated) cannot end up in the part as its maker meant: the read-back
// would blame the part. It is refused as a fault of the file, with the
// record's line and the address: true when the stretch repeats one.
static bool RepeatsAnAddress(uint64_t deviceAt, uint32_t sourceAt, int16_t count) {
    for (int16_t i = 0; i < count; i++) {
        uint64_t at = deviceAt + static_cast<uint64_t>(i);
        if (at >= SeenLimit) return false;
        uint8_t bit = static_cast<uint8_t>(1u << (at % 8));
        if ((SeenBytes[at / 8] & bit) != 0) {
            char reason[FileProblemMax];
            std::snprintf(reason, sizeof reason, FrontWords().repeatedAddress, static_cast<long>(ObjectRecordLine()),
                          static_cast<unsigned long>(sourceAt + static_cast<uint32_t>(i)));
            FileProblemSet(reason);
            return true;
        }
        SeenBytes[at / 8] = static_cast<uint8_t>(SeenBytes[at / 8] | bit);
    }
    return false;
}

// The whole file read before anything goes out: ProgramSyntax for a record
// that cannot be read or an address given twice, ProgramFileError when the
// first record already ends the file, ProgramBeyondPart (the file's address
// in *first) for data past the part's end.
static ProgramCode CheckFile(Stream* stream, int16_t kind, uint32_t start, int16_t type, uint32_t* first) {
    ResetBinaryChunks();
    FileDataBytes = 0;
    if (!StreamRewind(stream)) return ProgramFileError;
    std::memset(SeenBytes, 0, sizeof SeenBytes);
    uint8_t data[ObjectBufferSize];
    for (bool firstRecord = true;; firstRecord = false) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t recordType = RecordEnd;
        if (!ReadCheckedRecord(stream, kind, &count, &address, &recordType, data)) return ProgramSyntax;
        if (recordType == RecordEnd) return firstRecord ? ProgramFileError : ProgramDone;
        FileDataBytes += count;
        if (BeyondPart(address, static_cast<uint64_t>(start) + address, static_cast<uint64_t>(count), type, first))
            return ProgramBeyondPart;
        if (kind != KindBin && RepeatsAnAddress(static_cast<uint64_t>(start) + address, address, count))
            return ProgramSyntax;
    }
}

// One pass over the object file from its first record. The program address
// only changes when the run fails to program. *stopped tells a run that
// Esc ended after a record from one that reached the end record: both are
// ProgramDone, but only the second has sent the whole file.
static ProgramCode FileRun(Stream* stream, int16_t kind, int32_t size, uint32_t start, int16_t type,
                           uint32_t* programAddress, int32_t* records, bool* stopped) {
    *programAddress = start;
    *records = 0;
    *stopped = false;
    ResetBinaryChunks();
    if (!StreamRewind(stream)) return ProgramFileError;
    ProgramCode result = ProgramDone;
    bool first = true;
    uint32_t expected = 0;
    // The run of blocks since the last address sent: open once a block
    // went out, from runStart (relative to start).
    bool runOpen = false;
    uint32_t runStart = 0;
    int64_t done = 0;
    int64_t sent = 0;
    FrontProgress(ProgressPhase::Begin, 0, size);
    FrontCount(RunCounted::Program, 0, FileDataBytes);

    uint8_t data[ObjectBufferSize];
    for (;;) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t recordType = RecordEnd;
        if (!ReadCheckedRecord(stream, kind, &count, &address, &recordType, data)) {
            FrontProgress(ProgressPhase::End, 0, 0);
            return ProgramSyntax;
        }
        done += kind == KindBin ? count : 2 * count + 12;
        FrontProgress(ProgressPhase::Step, done, size);
        if (recordType == RecordEnd) {
            if (first) result = ProgramFileError;
            if (runOpen) result = CheckRun(start + runStart, start + expected, type, programAddress);
            FrontProgress(ProgressPhase::End, 0, 0);
            return result;
        }
        first = false;

        if (address != expected) {
            if (runOpen) {
                result = CheckRun(start + runStart, start + expected, type, programAddress);
                if (result != ProgramDone) return result;
                runOpen = false;
            }
            expected = address;
            bool resynchronised = false;
            bool placed = MoveAddress(start + address, type, &resynchronised);
            if (resynchronised) WasOutOfStep = true;
            if (!placed) return ProgramLinkError;
        }
        for (int16_t offset = 0; offset < count;) {
            int16_t n = static_cast<int16_t>(count - offset > DeviceBlockSize ? DeviceBlockSize : count - offset);
            if (!runOpen) {
                runOpen = true;
                runStart = expected;
            }
            bool cut = false;
            if (!WriteBlock(data + offset, n, type, &cut)) {
                result = RecoverBlock(data + offset, n, start + expected, true, cut, type, programAddress);
                if (result != ProgramDone) return result;
            }
            expected += static_cast<uint32_t>(n);
            offset = static_cast<int16_t>(offset + n);
        }
        ++*records;
        sent += count;
        FrontCount(RunCounted::Program, sent, FileDataBytes);
        if (EscPressed()) {
            *stopped = true;
            if (runOpen) result = CheckRun(start + runStart, start + expected, type, programAddress);
            return result;
        }
    }
}

// One pass over the RAM range from its base. The bar is completed however
// the pass ends; *stopped as for FileRun.
static ProgramCode RamRun(uint32_t start, int16_t type, uint32_t* programAddress, uint32_t* programmed,
                          bool* stopped) {
    *programAddress = start;
    *programmed = 0;
    *stopped = false;
    if (!RamImageSeek(Setup.RamBaseAddress)) return ProgramLinkError;
    uint32_t base = Setup.RamBaseAddress;
    uint32_t top = Setup.RamTopAddress;
    int64_t total = static_cast<int64_t>(top) - base + 1;
    int64_t done = 0;
    ProgramCode result = ProgramDone;
    bool runOpen = false;
    uint32_t runStart = start;
    FrontProgress(ProgressPhase::Begin, 0, total);
    FrontCount(RunCounted::Program, 0, total);

    uint8_t block[DeviceBlockSize];
    while (done < total) {
        int64_t remaining = total - done;
        int16_t n = static_cast<int16_t>(remaining > DeviceBlockSize ? DeviceBlockSize : remaining);
        if (RamImageRead(block, n) != n) {
            result = ProgramLinkError;
            break;
        }
        // With SwapFf off an erased block is left as it is: moving the
        // address past it costs one short request instead of 34 bytes.
        bool program = Setup.SwapFf != 0 || !IsAllFF(block, n);
        if (!program && runOpen) {
            result = CheckRun(runStart, *programAddress, type, programAddress);
            if (result != ProgramDone) break;
            runOpen = false;
        }
        if (program && !runOpen) {
            runOpen = true;
            runStart = *programAddress;
        }
        bool cut = false;
        bool ok = program ? WriteBlock(block, n, type, &cut) : SetAddress(*programAddress + static_cast<uint32_t>(n));
        if (!ok) {
            result = RecoverBlock(block, n, *programAddress, program, cut, type, programAddress);
            if (result != ProgramDone) break;
        }
        *programAddress += static_cast<uint32_t>(n);
        done += n;
        *programmed = static_cast<uint32_t>(done);
        FrontProgress(ProgressPhase::Step, done, total);
        FrontCount(RunCounted::Program, done, total);
        if (done >= total) break;
        if (EscPressed()) {
            *stopped = true;
            break;
        }
    }
    if (result == ProgramDone && runOpen) result = CheckRun(runStart, *programAddress, type, programAddress);
    FrontProgress(ProgressPhase::End, 0, 0);
    return result;
}

// The message and the question after a failed run; true when the user
// asked for another run. The failed run's bar goes with the answer.
static bool AskRetry(ProgramCode result, uint32_t programAddress, int16_t type, ProgressPhase abandon) {
    if (result == ProgramFailed) {
        char text[64];
        AddressMessage(text, FrontWords().programmingAt, programAddress, type);
        FrontMessage(text);
    } else {
        FrontMessage(FrontWords().communication);
    }
    bool again = FrontAskRetry();
    FrontProgress(abandon, 0, 0);
    return again;
}

// After a failed run: prompt, and on Enter a fresh link and selection. A
// selection that fails again counts as a communication failure and is
// prompted for in turn. Returns true when a new run is to start.
static bool RetryAfter(ProgramCode* result, uint32_t start, uint32_t programAddress, int16_t type,
                       int16_t* busy, ProgressPhase abandon) {
    for (;;) {
        if (!AskRetry(*result, programAddress, type, abandon)) return false;
        RecoverLink();
        if (SelectDevice(start, type, busy)) {
            // A new selection, a new look at the part.
            DeviceCode part = CheckPart(start, type, true);
            if (part == OpDone) return true;
            if (part == OpWrongPart) {
                *result = ProgramWrongPart;
                return false;
            }
        }
        *result = ProgramLinkError;
    }
}

// What the read-back of a run that reached its end found, for the log. A
// part that could not be read back is the caller's to report (a difference
// has shown the compare message). No retry is offered: the part has been
// programmed, and a second run over it would not make a wrong byte right.
// A read-back that Esc stopped leaves the part unverified, which is neither
// a pass nor a failure of the part.
static ProgramCode VerifyAfter(ProgramCode result, bool stopped, VerifyOutcome* readBack) {
    if (stopped)
        *readBack = VerifyReadBackStopped;
    else
        *readBack = result == ProgramDone ? VerifyPass : VerifyFail;
    return result;
}

// Whether a run that ended is read back. A stopped run is not: only part
// of the source went out, and reading that part back would make a pass of
// a part that is not what the source holds. *readBack says why not.
static bool ReadBackWanted(ProgramCode result, bool stopped, bool verify, VerifyOutcome* readBack) {
    if (result != ProgramDone) return false;
    if (stopped) {
        *readBack = VerifyStopped;
        return false;
    }
    if (!verify) {
        *readBack = VerifyOff;
        return false;
    }
    return true;
}

// The part check as programming reports it.
static ProgramCode PartResult(DeviceCode checked) {
    if (checked == OpWrongPart) return ProgramWrongPart;
    return checked == OpDone ? ProgramDone : ProgramLinkError;
}

static ProgramCode ProgramFromFile(const char* fileName, int16_t kind, uint32_t* programAddress, int16_t type,
                                   int16_t* busy, bool verify, VerifyOutcome* readBack) {
    // A name that says nothing of the format: the content decides, and
    // record text that does not read is a bad file, never raw bytes.
    KindResolved resolved = ResolveReadKind(fileName, &kind);
    if (resolved == KindResolved::CannotOpen) return ProgramFileError;
    if (resolved == KindResolved::NotRecords) return ProgramSyntax;
    Stream* stream = ObjectFileOpen(fileName, kind);
    if (stream == nullptr) return ProgramFileError;
    ProgramCode result = ProgramDone;
    uint32_t start = *programAddress;
    int32_t size = StreamSize(stream);
    int32_t records = 0;
    bool stopped = false;
    if (size <= 0 || !StreamRewind(stream)) {
        result = ProgramFileError;
    } else if ((result = CheckFile(stream, kind, start, type, programAddress)) != ProgramDone) {
        // A bad file or data past the part: the caller names it.
    } else if (!SelectDevice(start, type, busy) || !ShowKeepingSelection(start, type)) {
        result = ProgramLinkError;
    } else if ((result = PartResult(CheckPart(start, type, false))) != ProgramDone) {
        // The part in the socket is not the one selected, or did not say.
    } else {
        for (;;) {
            result = FileRun(stream, kind, size, start, type, programAddress, &records, &stopped);
            if (result != ProgramLinkError && result != ProgramFailed) break;
            if (!RetryAfter(&result, start, *programAddress, type, busy, ProgressPhase::AbandonRow)) break;
        }
        if (ReadBackWanted(result, stopped, verify, readBack)) {
            result = VerifyFromFile(stream, kind, start, type, records, FileDataBytes, HadRecovery(), programAddress,
                                    &stopped);
            result = VerifyAfter(result, stopped, readBack);
        }
    }
    StreamClose(stream);
    return result;
}

static ProgramCode ProgramFromRam(uint32_t* programAddress, int16_t type, int16_t* busy, bool verify,
                                  VerifyOutcome* readBack) {
    uint32_t start = *programAddress;
    uint32_t base = Setup.RamBaseAddress;
    uint32_t top = Setup.RamTopAddress;
    if (top >= base && BeyondPart(base, start, static_cast<uint64_t>(top) - base + 1, type, programAddress))
        return ProgramBeyondPart;
    if (!SelectDevice(start, type, busy)) return ProgramLinkError;
    ProgramCode result = PartResult(CheckPart(start, type, true));
    if (result != ProgramDone) return result;
    uint32_t programmed = 0;
    bool stopped = false;
    while (Setup.RamTopAddress >= Setup.RamBaseAddress) {
        result = RamRun(start, type, programAddress, &programmed, &stopped);
        if (result != ProgramLinkError && result != ProgramFailed) break;
        if (!RetryAfter(&result, start, *programAddress, type, busy, ProgressPhase::AbandonBar)) break;
    }
    if (ReadBackWanted(result, stopped, verify, readBack)) {
        result = VerifyFromRam(start, base, programmed, type, HadRecovery(), programAddress, &stopped);
        result = VerifyAfter(result, stopped, readBack);
    }
    return result;
}

ProgramCode ProgramEprom(const char* fileName, int16_t source, uint32_t* programAddress, int16_t type,
                         int16_t* busy, bool verify, VerifyOutcome* readBack) {
    VerifyOutcome ignored = VerifyNotRun;
    if (readBack == nullptr) readBack = &ignored;
    *readBack = VerifyNotRun;
    WasOutOfStep = false;
    GuardBegin(type);
    if (source == SourceRam) return ProgramFromRam(programAddress, type, busy, verify, readBack);
    bool known = (source >= KindHex && source <= KindBin) || source == KindSrec || source == KindByContent;
    if (!known || fileName == nullptr) return ProgramFileError;
    return ProgramFromFile(fileName, source, programAddress, type, busy, verify, readBack);
}
