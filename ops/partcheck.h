// The looks at a part before and after an operation, for the front ends
// that want more than the operations give: the part in the socket held to
// its type on its own, whether a part that is not blank can still take a
// file (an EPROM bit goes from 1 to 0 only), and how many bytes of a file
// a part differs in. None writes a byte to the part. And whether a part
// that does not answer with its type's signature is used all the same: the
// front end's choice, set once for its run.
#pragma once
#include <cstdint>

#include "ops/operations.h"

// force: used all the same; name: how the refusal says to ask for that
// ("-F", "VELM_FORCE=1").
void PartCheckOverride(bool force, const char* name);

// The part in the socket held to type, as programming, reading and
// comparing hold it before they start: Done when it answers with its
// type's signature, or when -F (VELM_FORCE=1) lets another through (the
// mismatch reported all the same); WrongPart for an empty socket or a part
// of another type, reported and its message shown; LinkLost. The part at
// address and type is selected; signature gets the four bytes read.
OpResult CheckPartInSocket(uint32_t address, int16_t type, uint8_t* signature);

// What a part that is not blank can still take: an EPROM bit goes from 1
// to 0 only, so a byte of the file is reachable where every 0 bit of the
// part is a 0 of the file too.
enum class FitOutcome {
    Blank,       // the programmer's own blank check passed: nothing read
    Fits,        // not blank, and every byte of the file can be programmed
    Holds,       // every byte of the file is already in the part
    CannotTake,  // a byte cannot be reached: address, fileByte, partByte
    WrongPart,   // the part check refused the part (reported)
    FileProblem, // the file could not be read again (reason in problem)
    OverCurrent,
    LinkLost,
    Stopped,     // an ending signal stopped the read
};
struct FitResult {
    FitOutcome outcome;
    uint32_t address;   // CannotTake: the first device address that cannot take its byte
    uint8_t fileByte;   // the file's byte there
    uint8_t partByte;   // the part's byte there
    uint32_t cannot;    // bytes of the file the part cannot take
    uint32_t differ;    // bytes of the file the part does not hold yet
    OpResult problem;   // FileProblem, LinkLost: the operation's own outcome
};
// Before programming fileName (a FileKind, its data checked already) at the
// device address start: the part check, then the programmer's blank check
// from start; only a part that is not blank is read (into the RAM image
// from 0, which is overwritten) and held against every byte of the
// file. Nothing is written to the part.
FitResult CheckImageFits(const char* fileName, int16_t kind, uint32_t start, int16_t type);

// The whole part from start read (into the RAM image from 0, which is
// overwritten) and held against every byte of fileName: count gets the
// bytes that differ, addresses the first max of them. Done (none differ),
// Differs, or what stopped the read.
OpResult CountDifferences(const char* fileName, int16_t kind, uint32_t start, int16_t type, uint32_t* count,
                          uint32_t* addresses, int max);
