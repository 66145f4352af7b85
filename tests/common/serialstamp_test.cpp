// The serial-number field: the option's text read or refused, each form's
// bytes for a table of numbers (and back), and the largest number each
// width holds, one past it refused.
#include "common/serialstamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses the spec, then encodes the number into a buffer of exactly the field's width. A spec that
// does not parse fails the calling test here, and the encoder's verdict goes back through fits.
std::vector<uint8_t> Encode(const char* spec, uint64_t number, bool* fits) {
    SerialField field{};
    const char* why = nullptr;
    EXPECT_TRUE(SerialFieldParse(spec, &field, &why)) << spec;
    // EEh marks bytes the encoder has not touched, so a caller can tell a refused number from one
    // written in part.
    std::vector<uint8_t> out(static_cast<size_t>(field.bytes), 0xEE);
    *fits = SerialEncode(&field, number, out.data());
    return out;
}

// The address is hexadecimal with or without 0x or h, in either case. A missing width means 2
// bytes and a missing format means little endian, so "7FFE" alone gives both defaults.
TEST(SerialField, ReadsAddressBytesAndFormat) {
    struct Case {
        const char* text;
        uint32_t address;
        int16_t bytes;
        SerialFormat format;
    } cases[] = {
        {"7FFE", 0x7FFE, 2, SerialFormat::LittleEndian},
        {"0x1F,4", 0x1F, 4, SerialFormat::LittleEndian},
        {"1Fh,3,bcd", 0x1F, 3, SerialFormat::Bcd},
        {"0,8,be", 0, 8, SerialFormat::BigEndian},
        {"ff0,6,dec", 0xFF0, 6, SerialFormat::Decimal},
        {"100,1,hex", 0x100, 1, SerialFormat::Hex},
    };
    for (const Case& c : cases) {
        SerialField f{};
        const char* why = nullptr;
        ASSERT_TRUE(SerialFieldParse(c.text, &f, &why)) << c.text;
        EXPECT_EQ(f.address, c.address) << c.text;
        EXPECT_EQ(f.bytes, c.bytes) << c.text;
        EXPECT_EQ(f.format, c.format) << c.text;
    }
}

// Widths outside 1 to 8, nine address digits, empty parts, a fourth part and an upper-case format
// name are all refused, and each refusal must also set the reason.
TEST(SerialField, RefusesWhatDoesNotRead) {
    for (const char* text : {"", ",2", "G0", "0x", "100,0", "100,9", "100,12", "100,2,", "100,2,BCD", "100,2,le,x",
                             "-1", "123456789", "100,,le"}) {
        SerialField f{};
        const char* why = nullptr;
        EXPECT_FALSE(SerialFieldParse(text, &f, &why)) << text;
        EXPECT_NE(why, nullptr) << text;
    }
}

TEST(SerialField, EachFormBytesAndBack) {
    struct Case {
        const char* spec;
        uint64_t number;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0,2,le", 0x1234, {0x34, 0x12}},
        {"0,2,be", 0x1234, {0x12, 0x34}},
        {"0,3,le", 1, {0x01, 0x00, 0x00}},
        {"0,3,bcd", 12345, {0x01, 0x23, 0x45}},
        {"0,1,bcd", 7, {0x07}},
        {"0,5,dec", 42, {'0', '0', '0', '4', '2'}},
        {"0,4,hex", 0xBEEF, {'B', 'E', 'E', 'F'}},
        {"0,4,hex", 10, {'0', '0', '0', 'A'}},
        {"0,8,be", 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"0,8,le", UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        bool fits = false;
        std::vector<uint8_t> out = Encode(c.spec, c.number, &fits);
        EXPECT_TRUE(fits) << c.spec;
        EXPECT_EQ(out, c.bytes) << c.spec << " " << c.number;
        // Encode keeps its field to itself, so the spec is parsed again before the bytes are
        // decoded back to the number they came from.
        SerialField f{};
        const char* why = nullptr;
        SerialFieldParse(c.spec, &f, &why);
        uint64_t back = 0;
        EXPECT_TRUE(SerialDecode(&f, out.data(), &back)) << c.spec;
        EXPECT_EQ(back, c.number) << c.spec;
    }
}

// Packed BCD holds two digits a byte, so 2 bytes end at 9999; decimal and hex text hold one digit
// a byte, so 3 decimal bytes end at 999 and 2 hex bytes at FFh. The 8-byte binary forms are absent
// because their largest number plus one wraps to 0.
TEST(SerialField, LargestNumberFitsAndOneMoreDoesNot) {
    struct Case {
        const char* spec;
        uint64_t largest;
    } cases[] = {
        {"0,1,le", 255},         {"0,2,be", 65535},     {"0,7,le", (1ull << 56) - 1}, {"0,2,bcd", 9999},
        {"0,8,bcd", 9999999999999999ull}, {"0,3,dec", 999}, {"0,8,dec", 99999999}, {"0,2,hex", 255},
        {"0,8,hex", 0xFFFFFFFFull},
    };
    for (const Case& c : cases) {
        bool fits = false;
        Encode(c.spec, c.largest, &fits);
        EXPECT_TRUE(fits) << c.spec;
        // A number that does not fit must leave the whole buffer at EEh, not store its low digits.
        std::vector<uint8_t> out = Encode(c.spec, c.largest + 1, &fits);
        EXPECT_FALSE(fits) << c.spec;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE)) << c.spec << ": written although it does not fit";
    }
}

// FFh has no decimal nibble and is no digit character, 1Ah fails on its low nibble alone, and hex
// text must be upper case, as the encoder writes it.
TEST(SerialField, DecodeRefusesBytesThatAreNoNumber) {
    SerialField bcd{0, 2, SerialFormat::Bcd}, dec{0, 2, SerialFormat::Decimal}, hex{0, 2, SerialFormat::Hex};
    uint8_t blank[2] = {0xFF, 0xFF}, lower[2] = {'0', 'a'}, nibble[2] = {0x1A, 0x00};
    uint64_t n = 0;
    EXPECT_FALSE(SerialDecode(&bcd, blank, &n));
    EXPECT_FALSE(SerialDecode(&bcd, nibble, &n));
    EXPECT_FALSE(SerialDecode(&dec, blank, &n));
    EXPECT_FALSE(SerialDecode(&hex, lower, &n));
}

// The first text is 2^64 - 1. One more must be refused and not wrap to 0, and signs, blanks,
// prefixes and trailing letters are refused as well.
TEST(SerialNumber, DecimalTextOnly) {
    uint64_t n = 0;
    EXPECT_TRUE(SerialNumberParse("18446744073709551615", &n));
    EXPECT_EQ(n, UINT64_MAX);
    for (const char* bad : {"", "18446744073709551616", "-1", "+1", " 1", "1 ", "0x10", "12a"})
        EXPECT_FALSE(SerialNumberParse(bad, &n)) << bad;
}

}  // namespace
