// What the full screen makes of PC attributes, characters and keys; the
// drawing itself is checked on a real terminal.
#include "platform/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace {

// PC colours keep blue in bit 0 and red in bit 2, curses the other way round, so 1 must come out
// as COLOR_BLUE and 4 as COLOR_RED.
TEST(TerminalMapping, PcColoursTakeTheTerminalsOrder) {
    const int expected[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    for (int pc = 0; pc < 8; pc++) {
        EXPECT_EQ(TerminalColourOf(pc, true), expected[pc]) << pc;
        EXPECT_EQ(TerminalColourOf(pc + 8, true), expected[pc] + 8) << pc;
        // With only eight colours the bright half folds onto the dark one: 9 gives COLOR_BLUE, not
        // COLOR_BLUE + 8.
        EXPECT_EQ(TerminalColourOf(pc + 8, false), expected[pc]) << pc;
    }
}

TEST(TerminalMapping, AttributesBecomePairsAndBrightnessAndBlinkStayVisible) {
    struct Case {
        uint8_t attribute;
        bool sixteen;
        // Background times the number of foregrounds, plus foreground: 0x72 gives 7 * 16 + 2 = 114
        // with sixteen colours. With eight, the foreground loses its bright bit first, so 0x1F
        // gives 1 * 8 + 7 = 15.
        int pair;
        bool bold, reverse, blink;
    } cases[] = {
        {0x07, true, 7, false, false, false},
        {0x00, true, 0, false, false, false},
        {0x72, true, 7 * 16 + 2, false, false, false},
        {0x1F, true, 16 + 15, false, false, false},
        {0x1F, false, 8 + 7, true, false, false},  // bright without colours 8..15: bold
        {0x7C, false, 7 * 8 + 4, true, false, false},
        {0x8E, true, 14, false, true, true},      // blink shows as reverse too
        {0xF0, true, 7 * 16, false, true, true},  // background 7, blink bit
        {0xFF, false, 63, true, true, true},
    };
    for (const Case& c : cases) {
        TerminalLook look = TerminalLookOf(c.attribute, c.sixteen, true);
        EXPECT_EQ(look.pair, c.pair) << std::hex << int(c.attribute);
        EXPECT_EQ(look.bold, c.bold) << std::hex << int(c.attribute);
        EXPECT_EQ(look.reverse, c.reverse) << std::hex << int(c.attribute);
        EXPECT_EQ(look.blink, c.blink) << std::hex << int(c.attribute);
    }
}

// A terminal without colours shows whatever stands on a background (the
// bar, the message line) in reverse video, and plain text as it is.
TEST(TerminalMapping, WithoutColoursABackgroundIsReverseVideo) {
    // Pair and blink go unchecked here. 0x8E has background 0 and is still reversed, because its
    // blink bit is set.
    struct Case {
        uint8_t attribute;
        bool reverse, bold;
    } cases[] = {
        {0x02, false, false}, {0x0C, false, true}, {0x72, true, false},
        {0x7C, true, true},   {0x10, true, false}, {0x8E, true, true},
    };
    for (const Case& c : cases) {
        TerminalLook look = TerminalLookOf(c.attribute, false, false);
        EXPECT_EQ(look.reverse, c.reverse) << std::hex << int(c.attribute);
        EXPECT_EQ(look.bold, c.bold) << std::hex << int(c.attribute);
    }
}

TEST(TerminalMapping, KeysBecomePcBytes) {
    struct Case {
        int code;
        // Tells curses key codes from characters, whose numbers overlap: 258 is KEY_DOWN as a key
        // code but U+0102 as a character.
        bool isKeyCode;
        // Bytes the key produces: 0 for a dropped key, 1 for a plain byte, 2 for a zero followed
        // by a scan code.
        int count;
        uint8_t first, second;
    } cases[] = {
        {KEY_UP, true, 2, 0, ScanUp},      {KEY_DOWN, true, 2, 0, ScanDown},
        {KEY_LEFT, true, 2, 0, ScanLeft},  {KEY_RIGHT, true, 2, 0, ScanRight},
        {KEY_PPAGE, true, 2, 0, ScanPgUp}, {KEY_NPAGE, true, 2, 0, ScanPgDn},
        {KEY_IC, true, 2, 0, ScanIns},     {KEY_DC, true, 2, 0, ScanDel},
        {KEY_HOME, true, 2, 0, ScanHome},  {KEY_END, true, 2, 0, ScanEnd},
        {KEY_F(1), true, 2, 0, 0x3B},      {KEY_F(10), true, 2, 0, 0x44},
        {KEY_ENTER, true, 1, KeyEnter, 0}, {KEY_BACKSPACE, true, 1, KeyBackspace, 0},
        {KEY_F(11), true, 0, 0, 0},        {KEY_MOUSE, true, 0, 0, 0},
        {'\n', false, 1, KeyEnter, 0},     {'\r', false, 1, KeyEnter, 0},
        {127, false, 1, KeyBackspace, 0},  {8, false, 1, KeyBackspace, 0},
        {'\t', false, 1, KeyTab, 0},       {27, false, 1, KeyEsc, 0},
        {'a', false, 1, 'a', 0},           {1, false, 1, 1, 0},
        {0xE8, false, 1, 0x8A, 0},  // è
        {0x20AC, false, 0, 0, 0},   // € has no PC glyph
    };
    for (const Case& c : cases) {
        // Filled with something other than 0, so that a two-byte key whose leading 0 was never
        // written fails the comparison.
        uint8_t bytes[2] = {0xAA, 0xAA};
        int count = TerminalMapKey(c.code, c.isKeyCode, bytes);
        EXPECT_EQ(count, c.count) << c.code;
        if (count >= 1) {
            EXPECT_EQ(bytes[0], c.first) << c.code;
        }
        if (count == 2) {
            EXPECT_EQ(bytes[1], c.second) << c.code;
        }
    }
}

TEST(Cp437, GlyphsOfTheBoxesBlocksAndLetters) {
    EXPECT_EQ(Cp437ToUnicode(0xB0), U'░');
    EXPECT_EQ(Cp437ToUnicode(0xDB), U'█');
    EXPECT_EQ(Cp437ToUnicode(0xC9), U'╔');
    EXPECT_EQ(Cp437ToUnicode(0xBC), U'╝');
    EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
    EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
    EXPECT_EQ(Cp437ToUnicode('R'), U'R');
    // Starts at 0x20 since 0x00 shows as a space and cannot come back as itself. The round trip
    // also means that no two bytes in the loop share a glyph. The counter is an int because a
    // uint8_t would wrap after 0xFF and never end the loop.
    for (int byte = 0x20; byte <= 0xFF; byte++) {
        if (byte == 0x7F) continue;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(byte))), byte) << byte;
    }
    char out[4];
    // Asserted, not expected: after a shorter result the string below would read unwritten bytes.
    // U+2550 takes three bytes in UTF-8, U+00E9 two.
    ASSERT_EQ(Cp437ToUtf8(0xCD, out), 3u);
    EXPECT_EQ(std::string(out, 3), "═");
    ASSERT_EQ(Cp437ToUtf8(0x82, out), 2u);
    EXPECT_EQ(std::string(out, 2), "é");
}

}  // namespace
