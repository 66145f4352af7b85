// The Intel HEX writer: data records of up to 16 bytes, an extended linear
// address (04) record wherever the upper 16 address bits change, and the
// 01 end record.
#pragma once
#include <cstdint>

struct Stream;

constexpr int IntelHexRecordBytes = 16;

// The upper 16 address bits the file's records are read with so far: 0
// until the writer sends a 04 record.
struct IntelHexWriterState {
    uint32_t upper;
};
void IntelHexWriterBegin(IntelHexWriterState* state);
// Writes the bytes (any length) as records of 16 bytes, none crossing a
// 64 KB boundary. With SwapFf off a record of FFh bytes only is left out.
// False as soon as one write fails.
bool WriteIntelHexData(Stream* stream, IntelHexWriterState* state, uint32_t address, const uint8_t* data,
                       int32_t length);
bool WriteIntelHexEnd(Stream* stream);
