// Programming the device from an object file or from a range of the RAM
// image. Data goes out in blocks of at most 32 bytes; the programmer's
// address pointer moves on with every byte programmed, so the address is
// sent only where the data is not contiguous, past a skipped block of FFh
// and in a recovery. A failed run ends with a prompt, and a retry runs the
// whole source again from its start.
#include "common/setup.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "ui/progress.h"

static const char CommunicationText[] = "Errore di comunicazione col programmatore.";
static const char ProgrammingText[] = "Errore di programmazione all' indirizzo ";
static const char RetryPrompt[] = "<Enter>-riprova  <nonEnter>-annulla ";

// What a failed WriteBlock (or address move past a skipped block) leads
// to. The status decides: a part that draws too much current or failed to
// program is not touched again; any other failure gets one resynchronise,
// the address and type again and the same block again. A failure within
// that recovery leaves the block in an unknown state, so it counts as a
// programming failure at the status address. reprogram is false for a
// skipped block: then only the address after it is re-established, and no
// data goes out for it.
static int16_t RecoverBlock(const uint8_t* data, int16_t n, uint32_t blockAddress, bool reprogram, int16_t type,
                            uint32_t* programAddress) {
    if (!ReadStatus()) return ProgramLinkError;
    if ((ProgrammerStatus.flags & (StatusOverCurrent | StatusProgFail)) != 0) {
        *programAddress = ProgrammerStatus.address;
        return ProgramFailed;
    }
    Resynchronise();
    bool ok;
    if (reprogram)
        ok = SetAddress(blockAddress) && SetType(type) && WriteBlock(data, n, type);
    else
        ok = SetAddress(blockAddress + static_cast<uint32_t>(n)) && SetType(type);
    if (!ok) {
        *programAddress = ProgrammerStatus.address;
        return ProgramFailed;
    }
    return ProgramDone;
}

// One pass over the object file from its first record. The program address
// only changes when the run fails to program.
static int16_t FileRun(Stream* stream, int16_t kind, int32_t size, uint32_t start, int16_t type,
                       uint32_t* programAddress) {
    *programAddress = start;
    ResetBinaryChunks();
    if (!StreamRewind(stream)) return ProgramFileError;
    int16_t result = ProgramDone;
    bool first = true;
    uint32_t expected = 0;
    int64_t done = 0;
    int16_t counter = 0;
    ProgressBegin();

    uint8_t data[ObjectBufferSize];
    for (;;) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t recordType = RecordEnd;
        if (ReadObjectRecord(stream, kind, &count, &address, &recordType, data) != 0) {
            ProgressEnd(&counter);
            return ProgramSyntax;
        }
        // The reader never hands out more than its buffer, but a count
        // outside it must not reach the block loop.
        if (count < 0 || count > ObjectBufferSize) {
            ProgressEnd(&counter);
            return ProgramSyntax;
        }
        done += kind == KindBin ? count : 2 * count + 12;
        ProgressStep(BarTarget(done, size), &counter);
        if (recordType == RecordEnd) {
            if (first) result = ProgramFileError;
            ProgressEnd(&counter);
            return result;
        }
        first = false;

        if (address != expected) {
            expected = address;
            if (!SetAddress(start + address)) {
                Resynchronise();
                if (!SetAddress(start + address) || !SetType(type)) return ProgramLinkError;
            }
        }
        for (int16_t offset = 0; offset < count;) {
            int16_t n = static_cast<int16_t>(count - offset > DeviceBlockSize ? DeviceBlockSize : count - offset);
            if (!WriteBlock(data + offset, n, type)) {
                result = RecoverBlock(data + offset, n, start + expected, true, type, programAddress);
                if (result != ProgramDone) return result;
            }
            expected += static_cast<uint32_t>(n);
            offset = static_cast<int16_t>(offset + n);
        }
        if (EscPressed()) return result;
    }
}

// One pass over the RAM range from its base. The bar is completed however
// the pass ends.
static int16_t RamRun(uint32_t start, int16_t type, uint32_t* programAddress) {
    *programAddress = start;
    if (!RamImageSeek(Setup.RamBaseAddress)) return ProgramLinkError;
    uint32_t base = Setup.RamBaseAddress;
    uint32_t top = Setup.RamTopAddress;
    int64_t total = static_cast<int64_t>(top) - base + 1;
    int64_t done = 0;
    int16_t counter = 0;
    int16_t result = ProgramDone;
    ProgressBegin();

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
        bool ok = program ? WriteBlock(block, n, type) : SetAddress(*programAddress + static_cast<uint32_t>(n));
        if (!ok) {
            result = RecoverBlock(block, n, *programAddress, program, type, programAddress);
            if (result != ProgramDone) break;
        }
        *programAddress += static_cast<uint32_t>(n);
        done += n;
        ProgressStep(BarTarget(done, total), &counter);
        if (done >= total) break;
        if (EscPressed()) break;
    }
    ProgressEnd(&counter);
    return result;
}

// The messages and the prompt after a failed run; true when the user asked
// for another run with Enter.
static bool AskRetry(int16_t result, uint32_t programAddress, int16_t type, int eraseColumn, int eraseCells) {
    if (result == ProgramFailed) {
        char text[64];
        AddressMessage(text, ProgrammingText, programAddress, type);
        ShowMessage(text);
    } else {
        ShowMessage(CommunicationText);
    }
    int key = ShowMessage(RetryPrompt);
    EraseBarRow(eraseColumn, eraseCells);
    return key == KeyEnter;
}

// After a failed run: prompt, and on Enter a fresh link and selection. A
// selection that fails again counts as a communication failure and is
// prompted for in turn. Returns true when a new run is to start.
static bool RetryAfter(int16_t* result, uint32_t start, uint32_t programAddress, int16_t type, int16_t* busy,
                       int eraseColumn, int eraseCells) {
    for (;;) {
        if (!AskRetry(*result, programAddress, type, eraseColumn, eraseCells)) return false;
        Resynchronise();
        if (SelectDevice(start, type, busy)) return true;
        *result = ProgramLinkError;
    }
}

static int16_t ProgramFromFile(const char* fileName, int16_t kind, uint32_t* programAddress, int16_t type,
                               int16_t* busy) {
    Stream* stream = StreamOpen(fileName, kind == KindBin ? "rb" : "r");
    if (stream == nullptr) return ProgramFileError;
    int16_t result = ProgramDone;
    uint32_t start = *programAddress;
    int32_t size = StreamSize(stream);
    if (size <= 0 || !StreamRewind(stream)) {
        result = ProgramFileError;
    } else if (!SelectDevice(start, type, busy) || !ShowKeepingSelection(start, type)) {
        result = ProgramLinkError;
    } else {
        for (;;) {
            result = FileRun(stream, kind, size, start, type, programAddress);
            if (result != ProgramLinkError && result != ProgramFailed) break;
            if (!RetryAfter(&result, start, *programAddress, type, busy, 2, MessageCells)) break;
        }
    }
    StreamClose(stream);
    return result;
}

static int16_t ProgramFromRam(uint32_t* programAddress, int16_t type, int16_t* busy) {
    uint32_t start = *programAddress;
    if (!SelectDevice(start, type, busy)) return ProgramLinkError;
    int16_t result = ProgramDone;
    while (Setup.RamTopAddress >= Setup.RamBaseAddress) {
        result = RamRun(start, type, programAddress);
        if (result != ProgramLinkError && result != ProgramFailed) break;
        if (!RetryAfter(&result, start, *programAddress, type, busy, BarColumn, BarCells)) break;
    }
    return result;
}

int16_t ProgramEprom(const char* fileName, int16_t source, uint32_t* programAddress, int16_t type, int16_t* busy) {
    if (source == SourceRam) return ProgramFromRam(programAddress, type, busy);
    if (source < KindHex || source > KindBin || fileName == nullptr) return ProgramFileError;
    return ProgramFromFile(fileName, source, programAddress, type, busy);
}
