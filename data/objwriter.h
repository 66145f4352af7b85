// Writing an object file in the format its name asks for: raw bytes,
// Intel HEX, or S1, S2, S3 records. Saving a RAM range and reading a device
// into a file both write through here.
#pragma once
#include <cstdint>

#include "data/ihexwriter.h"

struct Stream;

enum class OutputFormat : int16_t { Raw, IntelHex, S1, S2, S3 };

// By name: the three-letter MS3 rule (.ms3, .MS3x) gives S3; .ihx and .ihex
// Intel HEX; .s19 S1, .s28 S2, .s37, .srec and .mot S3; every other name
// (.hex, .bin, no dot) raw bytes. A format given by name (forced: "ihex",
// "bin", or "srec": S1/S2 for the .s19 and .s28 names, else S3) overrides
// the file's name; nullptr or another word leaves it to the name.
OutputFormat OutputFormatOf(const char* name, const char* forced = nullptr);
// The highest address a format can place.
uint32_t OutputFormatTop(OutputFormat format);

struct ObjectWriter {
    OutputFormat format;
    Stream* stream;  // the record formats
    int handle;      // raw bytes
    IntelHexWriterState intelHex;
    bool writeFailed;  // a write came up short
};

// Begins the file name for the range first .. first + length - 1 in its
// format: a new file beside it, which replaces it whole at the close
// (StreamOpenOutput). False when the file cannot be begun or the format
// cannot hold the range's addresses (nothing is made then);
// FileProblemReason says why. Raw bytes into a .hex name get one line on
// standard error naming the record names. forced: as for OutputFormatOf.
bool ObjectWriterOpen(ObjectWriter* writer, const char* name, uint32_t first, int32_t length,
                      const char* forced = nullptr);
// The same for standard output: the whole text gathers in memory and goes
// out only at a complete close, so a failed job writes nothing there.
// forced as above; nullptr is Intel HEX.
bool ObjectWriterOpenStandardOutput(ObjectWriter* writer, uint32_t first, int32_t length,
                                    const char* forced = nullptr);
// Data in ascending address order; raw bytes are written as they come, so
// the caller sends every byte of the range. False on a failed write.
bool ObjectWriterData(ObjectWriter* writer, uint32_t address, const uint8_t* data, int32_t length);
// complete: the data all went out, so the closing record follows (none
// after a failure) and the new file takes the name; not complete: the new
// file is given up. False if a write, the close or the rename failed: then the new file is removed and the old one (if any) is as it
// was; FileProblemReason holds the system's reason.
bool ObjectWriterClose(ObjectWriter* writer, bool complete);
