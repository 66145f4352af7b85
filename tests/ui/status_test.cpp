// The status screen: its frame, the seven status lines with their labels,
// masks and colours, and the redraw flags that decide what is rewritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "uifixture.h"

namespace {

// Each test draws the status screen into the console cells and reads text and colour roles back
// from there, so a label, its value and its column are checked together. The path line shows the
// process's current directory, which one test changes. The fixture therefore saves the directory
// in SetUp and puts it back in TearDown, even when an assertion has failed midway.
class StatusTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        home_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        UiTest::TearDown();
    }
    // The fixed arguments come back on rows 19 to 21. The last, 0x123456, has six hexadecimal
    // digits on purpose: the block length field shows five, so 23456 is expected. The default
    // EPROM address is also larger than type 0 holds: 0x1FFF within 4 KB gives 00FFF.
    static void Draw(int16_t full, const char* name = "PROVA.HEX", uint32_t eprom = 0x1FFF, int16_t type = 0) {
        DrawStatusScreen(name, eprom, 0x1000, 0x1FFF, 0x123456, type, full);
    }
    static bool AllClean() {
        const StatusDirtyFlags& d = ::Setup.StatusDirty;
        return d.PathDirty == 0 && d.FileNameDirty == 0 && d.EpromAddressDirty == 0 && d.SaveFfDirty == 0 &&
               d.ComPortDirty == 0 && d.SpeedDirty == 0 && d.RamBaseDirty == 0 && d.RamTopDirty == 0 &&
               d.EpromTypeDirty == 0 && d.BlockLengthDirty == 0;
    }
    // Text of a status line from column 3 to 78, trailing blanks dropped.
    static std::string Line(int row) {
        std::string text = ScreenText(row, 3, 76);
        // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
        // an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::filesystem::path home_;
};

// One corner or border character on each side of 78 fill characters makes a full row of 80
// columns.
std::string Rule(char left, char fill, char right) { return left + std::string(78, fill) + right; }

TEST_F(StatusTest, FullRedrawWritesTheFrame) {
    Draw(1);
    const char V = '\xBA';
    EXPECT_EQ(ScreenText(1), Rule('\xC9', '\xCD', '\xBB'));
    EXPECT_EQ(ScreenText(2), Rule(V, ' ', V));
    EXPECT_EQ(ScreenText(3), Rule('\xC7', ' ', '\xB6'));
    for (int row = 4; row <= 14; row++) EXPECT_EQ(ScreenText(row), Rule(V, ' ', V)) << row;
    EXPECT_EQ(ScreenText(15), Rule('\xCC', '\xCD', '\xB9'));
    // Only the two border columns are compared here, since the status lines fill the inside of
    // these rows.
    for (int row = 16; row <= 22; row++) {
        EXPECT_EQ(ScreenText(row, 1, 1), std::string(1, V)) << row;
        EXPECT_EQ(ScreenText(row, 80, 1), std::string(1, V)) << row;
    }
    EXPECT_EQ(ScreenText(23), Rule('\xCC', '\xCD', '\xB9'));
    EXPECT_EQ(ScreenText(24), Rule(V, ' ', V));
    EXPECT_EQ(ScreenText(25), Rule('\xC8', '\xCD', '\xBC'));
    for (int row = 1; row <= 15; row++) EXPECT_EQ(ScreenRoles(row), Repeat('t', 80)) << row;
}

TEST_F(StatusTest, StatusLinesWithTheirLabelsValuesAndColours) {
    ::Setup.SetSpeed = 19200;
    Draw(1);
    std::string path = std::filesystem::current_path().string().substr(0, 40);
    EXPECT_EQ(Line(16), "Percorso  = " + path);
    EXPECT_EQ(Line(17), "Nome file = PROVA.HEX");
    // The label takes 30 cells from column 3, so the value occupies columns 33 to 37. The 25
    // blanks after it bring the second field to column 63, the column that the colour and setting
    // checks read.
    EXPECT_EQ(Line(18), "Indirizzo iniziale MCS-51 =   00FFF" + std::string(25, ' ') + "salva  0FFh");
    EXPECT_EQ(Line(19), "Indirizzo iniziale in RAM =   01000" + std::string(25, ' ') + "COM1");
    EXPECT_EQ(Line(20), "Indirizzo finale in RAM =     01FFF" + std::string(25, ' ') + "19200 Baud");
    EXPECT_EQ(Line(21), "Lunghezza del blocco =        23456");
    EXPECT_EQ(Line(22), "Tipo di Eprom = Intel 87C51 Signature=89870000h Tp=N*0.1ms N=25");
    EXPECT_EQ(ScreenRoles(17, 3, 22), Repeat('t', 12) + Repeat('s', 9) + "t");
    EXPECT_EQ(ScreenRoles(18, 3, 36), Repeat('t', 30) + Repeat('s', 5) + "t");
    EXPECT_EQ(ScreenRoles(18, 63, 11), Repeat('t', 11));
    EXPECT_EQ(ScreenRoles(22, 3, 17), Repeat('t', 16) + "s");
    // The shared texts the entry fields start from.
    EXPECT_STREQ(EpromStartText, "00FFF");
    EXPECT_STREQ(RamStartText, "01000");
    EXPECT_STREQ(RamEndText, "01FFF");
    EXPECT_STREQ(BlockLengthText, "23456");
    EXPECT_TRUE(AllClean());
}

TEST_F(StatusTest, ValuesFollowTheirSettings) {
    // The ports 3 and 0 pin down the fallback: only 1 reads as COM1, and the other values tried
    // read as COM2.
    struct Case {
        int16_t type;
        uint32_t eprom;
        int16_t comPort;
        int16_t swapFf;
        const char* row18;
        const char* port;
    } cases[] = {
        // The address within the part: 4 KB, 16 KB and 8 KB; a code that
        // names no part keeps it whole.
        {0, 0x1FFF, 1, 1, "Indirizzo iniziale MCS-51 =   00FFF", "COM1"},
        {8, 0x7FFFF, 2, 0, "Indirizzo iniziale MCS-51 =   03FFF", "COM2"},
        {13, 0x7FFFF, 3, 0, "Indirizzo iniziale MCS-51 =   01FFF", "COM2"},
        {35, 0x7FFFF, 0, 1, "Indirizzo iniziale MCS-51 =   7FFFF", "COM2"},
    };
    for (const Case& c : cases) {
        ::Setup.ComPort = c.comPort;
        ::Setup.SwapFf = c.swapFf;
        Draw(1, "X", c.eprom, c.type);
        EXPECT_EQ(ScreenText(18, 3, 35), c.row18) << c.type;
        EXPECT_EQ(ScreenText(18, 63, 11), c.swapFf ? "salva  0FFh" : "ignora 0FFh") << c.type;
        EXPECT_EQ(ScreenText(19, 63, 4), c.port) << c.type;
    }
    // A code with no description shows the label alone.
    Draw(1, "X", 0, 2);
    EXPECT_EQ(Line(22), "Tipo di Eprom =");
}

TEST_F(StatusTest, LongPathAndNameShowTheirFirst40Characters) {
    // Sixty characters in the last folder alone push the path past the 40 shown, whatever the
    // temporary directory is.
    std::string leaf(60, 'p');
    std::filesystem::path deep = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    std::string name(255, 'N');
    name[3] = '\n';  // a name that would move the cursor shows as a glyph
    Draw(1, name.c_str());
    // The folder must stop being the current directory before it is removed, because some
    // platforms refuse to delete a directory in use.
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(deep);
    EXPECT_EQ(Line(16), "Percorso  = " + deep.string().substr(0, 40));
    EXPECT_EQ(Line(17), "Nome file = " + name.substr(0, 40));
    // Row 18 still begins with its own label, so neither the newline nor the 255 characters
    // spilled out of row 17.
    EXPECT_EQ(ScreenText(18, 3, 9), "Indirizzo");
}

TEST_F(StatusTest, FirstCallBuildsTheFrameButWritesOnlyTheLines) {
    Draw(0);
    EXPECT_EQ(ScreenText(1), std::string(80, ' '));
    EXPECT_EQ(Line(17), "Nome file = PROVA.HEX");  // every flag starts at 1
    EXPECT_EQ(Line(21), "Lunghezza del blocco =        23456");
    EXPECT_TRUE(AllClean());
    // The frame is ready for the next full redraw.
    Draw(1);
    EXPECT_EQ(ScreenText(1), Rule('\xC9', '\xCD', '\xBB'));
}

TEST_F(StatusTest, OnlyFlaggedLinesAreRewritten) {
    Draw(1);
    // Scribble over every status line, then ask for two of them.
    for (int row = 16; row <= 22; row++) {
        ConsoleGotoXY(3, row);
        ConsoleWrite(std::string(76, '#').c_str());
    }
    ::Setup.ComPort = 2;
    ::Setup.StatusDirty.ComPortDirty = 1;
    ::Setup.StatusDirty.RamTopDirty = 1;
    Draw(0);
    EXPECT_EQ(ScreenText(19, 3, 60), std::string(60, '#'));
    // The port shares row 19 with the RAM start address but has its own flag. Its redraw covers
    // columns 63 to 78, blanks included, and leaves the marks before it.
    EXPECT_EQ(ScreenText(19, 61, 18), "##COM2" + std::string(12, ' '));
    EXPECT_EQ(ScreenText(20, 3, 57), "Indirizzo finale in RAM =     01FFF" + std::string(22, ' '));
    // The marks from column 60 on survive because the speed, also on row 20, was not flagged.
    EXPECT_EQ(ScreenText(20, 60, 19), std::string(19, '#'));
    for (int row : {16, 17, 18, 21, 22}) EXPECT_EQ(Line(row), std::string(76, '#')) << row;
    EXPECT_TRUE(AllClean());
    // With no flag and no full redraw nothing at all changes.
    Draw(0);
    EXPECT_EQ(Line(16), std::string(76, '#'));
}

TEST_F(StatusTest, FullRedrawTakesTheCurrentTextColour) {
    Draw(1);
    ::Setup.TextColor = 0x1F00;
    Draw(1);
    // A cell holds the attribute in its high byte and the character in its low byte, so 0x1F00
    // with the corner 0xC9 gives 0x1FC9. No flag is set before this redraw; the full argument
    // alone must recolour the frame built by the first call.
    EXPECT_EQ(ConsoleCellAt(1, 1), 0x1FC9);
    EXPECT_EQ(ConsoleCellAt(40, 10), 0x1F20);
}

}  // namespace
