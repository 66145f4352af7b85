// The hexadecimal text routines: fixed widths, the sign of long counts, the
// width taken modulo 9, and a parser that counts every character as a digit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/hextext.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// Shared by the HexToText and PrintHex tables: count is the width asked for, and text is the exact
// output expected, empty when that width gives no digits.
struct TextCase {
    int32_t value;
    int16_t count;
    const char* text;
};

// A narrow width keeps the low digits, so 1A2Bh at width 2 gives "2B". A wide one pads on the left
// by sign: 1 at width 10 gets zeros, while -1 gets ten Fs, two more than its 32 bits hold.
TEST(HexToText, DigitsPaddingAndSign) {
    const TextCase cases[] = {
        {0x1A2B, 5, "01A2B"}, {0x1A2B, 2, "2B"},        {0x1A2B, 0, ""},
        {-1, 10, "FFFFFFFFFF"}, {1, 10, "0000000001"},  {0x7FFFF, 5, "7FFFF"},
        {-0x10, 8, "FFFFFFF0"}, {static_cast<int32_t>(0xABCDEF12), 8, "ABCDEF12"},
    };
    for (const TextCase& c : cases) {
        char buffer[16];
        // The fill makes a stray write visible. The digits take 0 to count - 1 and the terminator
        // takes count, so count + 1 must still hold 'x'; for the widest case that is index 11 of
        // 16.
        std::memset(buffer, 'x', sizeof buffer);
        HexToText(c.value, buffer, c.count);
        EXPECT_STREQ(buffer, c.text) << c.value << "/" << c.count;
        EXPECT_EQ(buffer[c.count + 1], 'x') << "wrote past count + 1";
    }
}

// Width 9 counts as 0 and prints nothing, and width 10 counts as 1, so 12345678h prints just its
// last digit, "8". The return value is the number of characters printed.
TEST(PrintHex, WidthModuloNineOnStandardOutput) {
    const TextCase cases[] = {
        {0x7FFFF, 5, "7FFFF"}, {0x123456, 5, "23456"}, {2, 1, "2"}, {0x1F, 2, "1F"},
        {0x12345678, 9, ""},   {0x12345678, 10, "8"},  {0, 0, ""},  {-1, 8, "FFFFFFFF"},
    };
    ConsoleReset();
    ConsoleUseHeadless();
    for (const TextCase& c : cases) {
        ConsoleClearCapturedStdout();
        EXPECT_EQ(PrintHex(c.value, c.count), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(ConsoleCapturedStdout(), c.text);
    }
    ConsoleReset();
}

TEST(WriteHex, WritesIntoTheFile) {
    std::string path = (std::filesystem::temp_directory_path() / "velm-writehex.txt").string();
    Stream* file = StreamOpen(path.c_str(), "w+");
    ASSERT_NE(file, nullptr);
    // The four calls leave "2", nothing, "B" and "003CD", which together make the 2B003CD read
    // back below.
    EXPECT_EQ(WriteHex(file, 2, 1), 1);
    EXPECT_EQ(WriteHex(file, 0x7FFFF, 9), 0);
    EXPECT_EQ(WriteHex(file, 0xAB, 10), 1);
    EXPECT_EQ(WriteHex(file, 0x3CD, 5), 5);
    // The stream is closed before the file is read back, so that everything written is there to
    // compare.
    EXPECT_EQ(StreamClose(file), 0);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "2B003CD");
    std::filesystem::remove(path);
}

TEST(HexDigitValue, EitherCaseAndZeroForTheRest) {
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(HexDigitValue(digits[i]), i);
        EXPECT_EQ(HexDigitValue(std::toupper(digits[i])), i);
    }
    // Mostly the neighbours of the valid ranges: '/' and ':' enclose 0-9, '@' and '`' come just
    // before 'A' and 'a', and G follows F. C1h is 'A' with the top bit set, which must not pass
    // for a digit.
    for (int c : {int{'g'}, int{'G'}, int{' '}, int{'/'}, int{':'}, int{'@'}, int{'`'}, 0, 0xC1, -1}) EXPECT_EQ(HexDigitValue(c), 0) << c;
}

// A character that is no digit still takes a place, as 0: "1 2" is read as 1, 0, 2 and gives 102h.
// With nine digits the first is shifted out, so 123456789 gives 23456789h.
TEST(ParseHex, EveryCharacterIsADigit) {
    struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"7ffff", 0x7FFFF}, {"7FFFF", 0x7FFFF}, {"1 2", 0x102},       {"", 0},
        {"123456789", 0x23456789}, {"FFFFFFFF", 0xFFFFFFFF}, {"g1", 0x01}, {"0x10", 0x010},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHex(c.text), c.value) << c.text;
}

}  // namespace
