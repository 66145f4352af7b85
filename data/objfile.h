// Object files: the kind of a file from its name, and the record reader for
// Intel HEX, Motorola S1/S2/S3 and raw binary, plus the small file helpers
// its callers use.
#pragma once
#include <cstdint>

struct Stream;

// FileKind values.
constexpr int16_t KindHex = 0;
constexpr int16_t KindMs1 = 1;
constexpr int16_t KindMs2 = 2;
constexpr int16_t KindMs3 = 3;
constexpr int16_t KindBin = 4;
constexpr int16_t SourceRam = 5;  // ProgramEprom's source: the RAM image
// Motorola S-records as Linux tools write them: each record's type digit
// tells its address width (S1/S9 16 bits, S2/S8 24, S3/S7 32), and the
// widths may be mixed in one file.
constexpr int16_t KindSrec = 6;
// A name that says nothing of the format (no dot, an unknown extension):
// raw binary unless the whole content reads as records; resolved when the
// file is opened (OpenObjectFile, filekind.h), never handed to the reader.
constexpr int16_t KindByContent = 7;

constexpr int16_t RecordData = 0;
constexpr int16_t RecordEnd  = 1;

constexpr int ObjectBufferSize = 256;

int16_t FileKindOf(const char* name);
// The object file opened for reading as kind: raw bytes for KindBin, text
// for the record kinds. nullptr when it cannot be opened (FileProblemReason
// says why).
Stream* ObjectFileOpen(const char* name, int16_t kind);
// 0 record read; 1 data/checksum pair missing, a character that is no hex
// digit, a HEX type other than 00..05, data beyond 7FFFFh, an S5/S6 count
// that disagrees with the data records read (or an S-record count too
// small); 2 checksum mismatch; 3 stream ended in the mark, type or header
// fields. HEX 02 and 04 records move the following data; 03 and 05 are
// passed over. On a failure FileProblemReason() says "riga N: ..." .
int16_t ReadObjectRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                         uint8_t* data);
// The line of the text record read last (its mark), for messages of the
// caller's own checks.
int32_t ObjectRecordLine();
// Before reading a file from its start: forgets the binary chunks and the
// HEX base and S-record count of an earlier file.
void ResetBinaryChunks();
bool ReadHexPair(Stream* stream, int16_t* value);
int32_t StreamSize(Stream* stream);
int32_t HandleSize(int handle);
bool IsAllFF(const uint8_t* data, int32_t n);
