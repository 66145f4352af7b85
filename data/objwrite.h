// Writing a range of bytes as an object file of a chosen kind: Intel HEX,
// Motorola S1, S2 or S3 records, or raw binary, with Linux line ends.
#pragma once
#include <cstdint>

// kind: KindHex, KindMs1, KindMs2, KindMs3 or KindBin (objfile.h); S1 or
// S2 records that could not address the range become the next wider. The
// records carry address onward; a raw file holds the bytes alone. The file
// is created or emptied. False when it cannot be written (errno tells why;
// a short write sets none).
bool WriteObjectFile(const char* name, int16_t kind, uint32_t address, const uint8_t* data, uint32_t length);
