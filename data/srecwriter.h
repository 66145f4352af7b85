// The Motorola S-record writer: one record per call, S1, S2 or S3 by the
// address width, and the closing record of the same width.
#pragma once
#include <cstdint>

struct Stream;

// The closing records, written last with no line end after them: S9 for
// S1 files, S8 for S2, S7 for S3.
extern const char S3ClosingRecord[];
extern const char S2ClosingRecord[];
extern const char S1ClosingRecord[];

// addressBytes 2 (S1), 3 (S2) or 4 (S3). A call with length 0 writes the
// closing record. With SwapFf off a record of FFh bytes only is left out.
// False as soon as one write fails, or for an address the width cannot
// hold.
bool WriteSRecord(Stream* stream, int addressBytes, uint32_t address, const uint8_t* data, int16_t length);
bool WriteS3Record(Stream* stream, uint32_t address, const uint8_t* data, int16_t length);
