// What the three device operations have in common: the keyboard poll that
// lets the user stop a run with Esc, the failure messages that carry an
// address within the part, the address move and the read of one block with
// their single recovery, and the record read that refuses a count outside
// its buffer.
#pragma once
#include <cstdint>

#include "common/frontend.h"
#include "link/devopcodes.h"

struct Stream;

// Largest block the programmer moves in one request.
constexpr int16_t DeviceBlockSize = 32;
// Blocks read in one checked run (ReadCheckedRun): a status read after
// each, so that a run read from the wrong place is read again at little
// cost, and so that no more than a run is held before it goes out.
constexpr int16_t RunBlocks = 16;
constexpr int32_t RunBytes  = RunBlocks * DeviceBlockSize;

// Reads the waiting key, if there is one; true when it was Esc. An
// extended key is consumed whole so that its scan code cannot pass for a
// key of its own at the next poll.
bool EscPressed();

// text followed by the address within the part (MaskToDevice), as five
// upper-case hexadecimal digits, into out (at least 64 bytes).
void AddressMessage(char* out, const char* text, uint32_t address, int16_t type);

// ReadBlock of n bytes at address into buffer (2 + n bytes, data at 2). A
// failed block is followed by a status read: over-current ends the read
// with OpOverCurrent; anything else gets one resynchronisation, the address
// and type again and one more ReadBlock, and a failure there is
// OpLinkError. Returns OpDone when the block arrived.
DeviceCode ReadBlockRecovering(uint8_t* buffer, int16_t n, uint32_t address, int16_t type);

// Resynchronise, then the address and type again: the programmer's pointer
// and type are not to be trusted after a loss of step. True when both went
// through and the part still answers with its type's signature (unless
// PartCheck.force), so that a type byte garbled in a recovery is caught as
// one garbled in the first selection is.
bool ResynchroniseAt(uint32_t address, int16_t type);
// SetAddress at a gap in the data; when it fails, ResynchroniseAt, with
// *resynchronised (if given) set. True when the address is in place.
bool MoveAddress(uint32_t address, int16_t type, bool* resynchronised);

// One record of the object file, refused (false) when it cannot be read or
// its count lies outside the record buffer (ObjectBufferSize bytes), so that
// no such count reaches a block loop.
bool ReadCheckedRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                       uint8_t* data);

// The signature and information displays after a selection that worked.
// A reply cut short leaves the programmer in the middle of it, where the
// next request would be read as part of the reply or as commands of its
// own (and might even be acknowledged): then the link is resynchronised
// and address and type are sent again before anything else. True when the
// device is selected at the end.
bool ShowKeepingSelection(uint32_t address, int16_t type);

// SelectDevice, then the signature and information displays whatever its
// result (the user sees what the programmer said either way), kept in step
// as ShowKeepingSelection does. True when the device is selected.
bool SelectAndShow(uint32_t address, int16_t type, int16_t* busy);

// The bar of a block loop: the counter of ProgressStep, the bytes done
// before the next block, the total and the title of the count over the bar.
struct BlockProgress {
    int64_t done;
    int64_t total;
    RunCounted run;  // the phase the bytes done are counted under
};

// A checked run of reading: up to RunBytes bytes from the device at
// address into data, block by block (each with ReadBlockRecovering's
// recovery), the bar stepped before each block and the keyboard polled
// after it (Esc ends the run there, *stopped set). Then the status must
// show the programmer's pointer where the run should have left it and no
// receive/transmit error: a programmer that took a garbled address, or
// lost step, read from somewhere else, and nothing in the bytes shows it.
// A run that fails the check is read once more after a resynchronisation
// with the address and type sent again; a second failure is OpLinkError.
// Over-current is OpOverCurrent at once. *got holds the bytes read (with
// OpDone, all of them good).
DeviceCode ReadCheckedRun(uint8_t* data, uint32_t address, int32_t length, int16_t type,
                          BlockProgress* progress, int32_t* got, bool* stopped);

// The part in the socket against the type: after a selection, the
// signature read must match the type's (x digits match anything) and must
// not be all 00h or all FFh (no part, or one the wrong way round); a code
// whose description gives no signature is not checked. A part
// that does not match is refused with a message naming both signatures
// and a line on standard error, before anything is programmed or read;
// PartCheck.force lets it through, with the line still written.
// readAgain: the signature is read now, without its display (the caller
// showed none); otherwise the one the display read is taken, and read
// again only when it did not come whole. OpDone, OpWrongPart, or
// OpLinkError when no signature could be read.
DeviceCode CheckPart(uint32_t address, int16_t type, bool readAgain);

// The last status read after a run that should have left the programmer's
// pointer at end (device address): true when it is there and, with
// lookAtErrors, no receive/transmit error is flagged. After a
// resynchronisation those bits may tell of its own garbled bytes, so the
// callers judge a run done again by its pointer alone.
bool StatusInStep(uint32_t end, int16_t type, bool lookAtErrors);

// True when a range of length bytes from base lies inside the RAM image.
bool RamRangeFits(uint32_t base, int32_t length);

// n bytes read from the device at address against expected: a byte that
// differs is read once more; when it differs again the compare message
// names its device address and the result is CompareDiffer; when it does
// not, the line garbled it: OpLineFault with LineFaultAt. Else OpDone.
DeviceCode CompareBytes(const uint8_t* device, const uint8_t* expected, int16_t n, uint32_t address,
                        int16_t type);

// The stretches the pointer guard holds (link/guard.h), each read back:
// OpDone when none shows a change, OpStrayWrite (StrayFound set) for one
// that changed or could not be read, or when the guard could not tell
// where a failure left the pointer; OpOverCurrent.
DeviceCode CheckStretches(int16_t type);

// The read-back after programming, against the source. The file is read
// again from its start, its first records data records (the run that
// programmed them got that far); the RAM image from base for length bytes.
// wholePart (after a retry): the rest of the part must read FFh as well.
// Results are ProgramEprom's: ProgramDone, ProgramVerifyDiffer,
// ProgramLinkError, ProgramFailed (over-current, the address in
// *programAddress), ProgramSyntax and ProgramFileError for a source that
// cannot be read again; only the difference has shown a message. The
// keyboard is polled after each block: Esc ends the read-back there with
// ProgramDone and *stopped set.
ProgramCode VerifyFromFile(Stream* stream, int16_t kind, uint32_t start, int16_t type, int32_t records,
                           int64_t bytes, bool wholePart, uint32_t* programAddress, bool* stopped);
ProgramCode VerifyFromRam(uint32_t start, uint32_t base, uint32_t length, int16_t type, bool wholePart,
                          uint32_t* programAddress, bool* stopped);
