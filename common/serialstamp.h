// A unit's own number in the code memory: a field of 1 to 8 bytes at an
// address of the part, written in one of the forms firmware reads (binary
// either way round, packed BCD, ASCII decimal or hexadecimal digits). Each
// part of a production run gets the next number stamped into its copy of
// the image before it is programmed.
#pragma once
#include <cstddef>
#include <cstdint>

enum class SerialFormat : int16_t {
    LittleEndian,  // binary, least significant byte first
    BigEndian,     // binary, most significant byte first
    Bcd,           // packed BCD, two digits a byte, most significant first
    Decimal,       // ASCII decimal digits, zero-padded
    Hex,           // ASCII hexadecimal digits, upper case, zero-padded
};

// clang-format off
constexpr int16_t SerialBytesMin     = 1;
constexpr int16_t SerialBytesMax     = 8;
constexpr int16_t SerialBytesDefault = 2;
// clang-format on

struct SerialField {
    uint32_t address;  // device address of the field's first byte
    int16_t bytes;
    SerialFormat format;
};

// "ADDR[,BYTES[,FORMAT]]": ADDR hexadecimal (1F, 0x1F, 1Fh), BYTES decimal
// 1 to 8 (default 2), FORMAT le, be, bcd, dec or hex (default le). False
// with why (a fixed text) when it does not read.
bool SerialFieldParse(const char* text, SerialField* field, const char** why);
// The largest number the field holds.
uint64_t SerialFieldMax(const SerialField* field);
// The number in the field's form, field->bytes bytes into out. False, and
// nothing written, when it does not fit.
bool SerialEncode(const SerialField* field, uint64_t number, uint8_t* out);
// The number the field's bytes hold; false when they are not a number in
// its form (a BCD nibble above 9, a byte that is no digit).
bool SerialDecode(const SerialField* field, const uint8_t* bytes, uint64_t* number);
// A decimal number of at most 20 digits (no sign, no blanks); false for
// anything else, an overflow included.
bool SerialNumberParse(const char* text, uint64_t* number);
// The format's name as the option takes it.
const char* SerialFormatName(SerialFormat format);
