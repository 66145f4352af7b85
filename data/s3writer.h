// The S3 record writer: one record per call, the closing record on a call
// with length 0.
#pragma once
#include <cstdint>

struct Stream;

// The closing record written last, with no line end after it.
extern const char S3ClosingRecord[];

bool WriteS3Record(Stream* stream, uint32_t address, const uint8_t* data, int16_t length);
