// The three device operations: programming from an object file or the RAM
// image, reading into the RAM image or a file, and comparing with the RAM
// image. Each shows its progress, honours Esc and recovers from link
// failures as its result table says.
#pragma once
#include <cstdint>

#include "link/devopcodes.h"

// Where the last operation found the part may have been written by a
// garbled request: first to last (device addresses), or nowhere known.
struct StrayFoundRecord {
    bool found;
    bool unknown;  // no status showed where: the addresses are not known
    uint32_t first;
    uint32_t last;
};
extern StrayFoundRecord StrayFound;
extern uint32_t LineFaultAt;

// The check of the part against its type can be overridden (VELM_FORCE=1,
// set by the driver): the operation then goes on with a mismatched
// signature, which is still reported. overrideName is how the user says
// so where the run was started: named in the refusal and the go-ahead.
struct PartCheckRecord {
    bool force;
    const char* overrideName;
};
extern PartCheckRecord PartCheck;
void PartCheckReset();

// source: a FileKind, KindSrec or KindByContent (the file's content decides
// when it is opened; record text that does not read is ProgramSyntax), or
// SourceRam. verify false: programming ends without reading the part back.
// *readBack (when given) says what the read-back did, for the log.
ProgramCode ProgramEprom(const char* fileName, int16_t source, uint32_t* programAddress, int16_t type,
                         int16_t* busy, bool verify = true, VerifyOutcome* readBack = nullptr);
// intoRam: into the RAM image from ramBase, else into fileName.
// *stopped (when given) is set when Esc (or an ending signal) stopped the
// run before its end: the result is OpDone all the same, but the part was
// not read or compared whole.
DeviceCode ReadEprom(const char* fileName, int16_t intoRam, uint32_t address, int32_t length, int16_t type,
                     int16_t* busy, uint32_t ramBase, bool* stopped = nullptr);
DeviceCode CompareEprom(uint32_t address, int32_t length, int16_t type, int16_t* busy,
                        bool* stopped = nullptr);
