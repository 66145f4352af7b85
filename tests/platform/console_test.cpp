// The console grid and the two stream faces of it: the line console the
// batch log goes through, and the headless capture the other tests read.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string Row(int row) {
    char text[81];
    ConsoleRowText(row, text);
    return text;
}

std::string Trimmed(int row) {
    std::string text = Row(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Standard output diverted into a file while the line console writes.
class LineConsoleTest : public ::testing::Test {
protected:
    int saved = -1;
    char path[32] = "/tmp/velm-stdout-XXXXXX";
    void SetUp() override {
        ConsoleReset();
        std::fflush(stdout);
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        saved = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    void Restore() {
        if (saved < 0) return;
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
    }
    void TearDown() override {
        Restore();
        unlink(path);
        ConsoleReset();
    }
    // Ends the diversion (so that failures are reported on the real
    // standard output) and gives what was written.
    std::string Output() {
        Restore();
        std::string bytes;
        FILE* f = std::fopen(path, "rb");
        int c;
        while (f != nullptr && (c = std::fgetc(f)) != EOF) bytes += static_cast<char>(c);
        if (f != nullptr) std::fclose(f);
        return bytes;
    }
};

TEST_F(LineConsoleTest, PositionedTextGoesOutOnALineOfItsOwn) {
    StdoutWrite("EpromProgram");
    ConsoleGotoXY(3, 14);
    ConsoleWrite("0%");
    ConsoleWrite(" more");
    StdoutWrite("after");
    StdoutWrite(" the run\n");
    ConsoleGotoXY(10, 2);
    ConsoleWrite("placed at a line start");
    StdoutWrite("\n");
    StdoutWrite("end\n");
    EXPECT_EQ(Output(), "EpromProgram\n0% more\nafter the run\nplaced at a line start\nend\n");
}

TEST_F(LineConsoleTest, PositioningClearingAndCursorShapeWriteNothing) {
    ConsoleClear();
    ConsoleGotoXY(5, 5);
    ConsoleSetCursorShape(CursorHidden);
    ConsoleSetAttribute(0x1F);
    ConsoleFlush();
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(ConsoleCursorShape(), CursorHidden);
}

TEST_F(LineConsoleTest, Cp437BecomesUtf8ButRawTextPassesUntouched) {
    StdoutWrite("\xB0\xDB\xCD\xBA\xC9\xBB\xC8\xBC|\x82\xE0\n");
    ConsoleWrite("\xB0\xB0\r");
    StdoutWriteRaw("citt\xC3\xA0 \xB0\n");
    StdoutWrite("esc\x1B[2J!\n");  // a terminal never gets a stray escape
    EXPECT_EQ(Output(),
              "░█═║╔╗╚╝|éα\n"
              "░░\r"
              "città \xB0\n"
              "esc←[2J!\n");
}

// Text from outside: every control byte a glyph, line ends too; printable
// UTF-8 passes, a C1 control in UTF-8 or a stray byte above 7Fh is a glyph.
TEST_F(LineConsoleTest, TextFromOutsideShowsEveryControlByteAsAGlyph) {
    StdoutWriteShown("a\x1B]0;t\x07\x1B[2J\r\n\t\x08\x7F|");
    StdoutWriteShown("citt\xC3\xA0 \xE2\x82\xAC|\xC2\x9B" "2J|\xB0|\xC3");
    StdoutWrite("\n");
    EXPECT_EQ(Output(), "a←]0;t•←[2J♪◙○◘⌂|città €|┬¢2J|░|├\n");
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConsoleReset();
        ConsoleUseHeadless();
    }
    void TearDown() override { ConsoleReset(); }
};

TEST_F(HeadlessTest, StartsBlankInGreyOnBlackAtTheTopLeft) {
    EXPECT_EQ(ConsoleCurrentBackend(), ConsoleHeadless);
    EXPECT_EQ(ConsoleAttribute(), 0x07);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    for (int row = 1; row <= ScreenRows; row++) EXPECT_EQ(Trimmed(row), "");
    EXPECT_EQ(ConsoleCellAt(80, 25), 0x0720);
    EXPECT_EQ(ConsoleCellAt(81, 1), 0);
    EXPECT_EQ(ConsoleCellAt(1, 0), 0);
}

TEST_F(HeadlessTest, WritingUsesTheAttributeAndWrapsAtColumnEighty) {
    ConsoleSetAttribute(0x1E);
    ConsoleGotoXY(78, 3);
    ConsoleWrite("abcd");
    EXPECT_EQ(ConsoleCellAt(78, 3), 0x1E00 | 'a');
    EXPECT_EQ(ConsoleCellAt(80, 3), 0x1E00 | 'c');
    EXPECT_EQ(ConsoleCellAt(1, 4), 0x1E00 | 'd');
    EXPECT_EQ(ConsoleCursorColumn(), 2);
    EXPECT_EQ(ConsoleCursorRow(), 4);
    ConsoleWrite("x\ry\nz");
    EXPECT_EQ(Trimmed(4), "yx");
    EXPECT_EQ(Trimmed(5), "z");
    ConsoleGotoXY(0, 1);  // off the screen: not taken
    ConsoleGotoXY(81, 1);
    ConsoleGotoXY(1, 26);
    EXPECT_EQ(ConsoleCursorColumn(), 2);
    EXPECT_EQ(ConsoleCursorRow(), 5);
}

TEST_F(HeadlessTest, TextRunningOffTheBottomScrollsTheGrid) {
    ConsoleGotoXY(1, 1);
    ConsoleWrite("top");
    ConsoleGotoXY(1, 25);
    ConsoleWrite("bottom");
    ConsoleSetAttribute(0x4F);
    ConsoleWrite("\nnew");
    EXPECT_EQ(Trimmed(1), "");  // "top" scrolled away
    EXPECT_EQ(Trimmed(24), "bottom");
    EXPECT_EQ(Trimmed(25), "new");
    EXPECT_EQ(ConsoleCellAt(80, 25), 0x4F20);  // the new row is blank in the current attribute
    // Filling the last cell moves the cursor on, as the PC does.
    ConsoleGotoXY(80, 25);
    ConsoleWrite("!");
    EXPECT_EQ(Trimmed(23), "bottom");
    EXPECT_EQ(ConsoleCursorRow(), 25);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
}

TEST_F(HeadlessTest, ClearFillsWithTheCurrentAttributeAndHomesTheCursor) {
    ConsoleWrite("junk");
    ConsoleSetAttribute(0x70);
    ConsoleClear();
    EXPECT_EQ(ConsoleCellAt(1, 1), 0x7020);
    EXPECT_EQ(ConsoleCellAt(80, 25), 0x7020);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
}

TEST_F(HeadlessTest, RectanglesCopyOutAndBackAndClipAtTheEdges) {
    ConsoleGotoXY(1, 1);
    ConsoleWrite("ABCDEFGH");
    Cell saved[6];
    ConsoleGetRect(2, 1, 4, 2, saved);
    EXPECT_EQ(saved[0], 0x0700 | 'B');
    EXPECT_EQ(saved[2], 0x0700 | 'D');
    EXPECT_EQ(saved[3], 0x0720);
    Cell box[6] = {0x1F31, 0x1F32, 0x1F33, 0x1F34, 0x1F35, 0x1F36};
    ConsolePutRect(1, 1, 3, 2, box);
    EXPECT_EQ(Trimmed(1), "123DEFGH");
    EXPECT_EQ(Trimmed(2), "456");
    ConsolePutRect(2, 1, 4, 2, saved);
    EXPECT_EQ(Trimmed(1), "1BCDEFGH");

    // Hanging over the right and bottom edges and over the top-left corner:
    // only the cells on the screen change, each from its own buffer place.
    ConsolePutRect(79, 24, 81, 26, box + 0);  // 3 x 3 would need 9 cells
    Cell nine[9] = {0x0761, 0x0762, 0x0763, 0x0764, 0x0765, 0x0766, 0x0767, 0x0768, 0x0769};
    ConsolePutRect(79, 24, 81, 26, nine);
    EXPECT_EQ(ConsoleCellAt(79, 24), 0x0761);
    EXPECT_EQ(ConsoleCellAt(80, 24), 0x0762);
    EXPECT_EQ(ConsoleCellAt(79, 25), 0x0764);
    EXPECT_EQ(ConsoleCellAt(80, 25), 0x0765);
    ConsolePutRect(0, 0, 1, 1, nine);
    EXPECT_EQ(ConsoleCellAt(1, 1), 0x0764);
    Cell out[9];
    for (Cell& c : out) c = 0xDEAD;
    ConsoleGetRect(79, 24, 81, 26, out);
    EXPECT_EQ(out[0], 0x0761);
    EXPECT_EQ(out[4], 0x0765);
    EXPECT_EQ(out[2], 0xDEAD);  // off the screen: left alone
    EXPECT_EQ(out[8], 0xDEAD);
    ConsolePutRect(5, 5, 4, 4, nine);  // an empty rectangle changes nothing
    EXPECT_EQ(ConsoleCellAt(5, 5), 0x0720);
}

TEST_F(HeadlessTest, StdoutIsCapturedAsCp437AndAlsoDrawnOnTheGrid) {
    StdoutWrite("ComPort = 1\n");
    for (int i = 0; i < 3; i++) StdoutWrite("\xB0");
    StdoutWrite("\r\xDB\n");
    EXPECT_STREQ(ConsoleCapturedStdout(), "ComPort = 1\n\xB0\xB0\xB0\r\xDB\n");
    EXPECT_EQ(Trimmed(1), "ComPort = 1");
    EXPECT_EQ(Trimmed(2), "\xDB\xB0\xB0");
    ConsoleGotoXY(1, 10);
    ConsoleWrite("placed");
    StdoutWrite("next");
    EXPECT_STREQ(ConsoleCapturedStdout(), "ComPort = 1\n\xB0\xB0\xB0\r\xDB\nplaced\nnext");
    ConsoleClearCapturedStdout();
    EXPECT_STREQ(ConsoleCapturedStdout(), "");
    ConsoleUseHeadless();  // switching again empties the capture too
    StdoutWrite("x");
    EXPECT_STREQ(ConsoleCapturedStdout(), "x");
}

TEST_F(HeadlessTest, ALongRunKeepsTheMostRecentStdout) {
    std::string line(1023, 'x');
    line += '\n';
    for (int i = 0; i < 5000; i++) StdoutWrite(line.c_str());
    StdoutWrite("Comparazione OK\n");
    std::string captured = ConsoleCapturedStdout();
    EXPECT_LE(captured.size(), 5000u * 1024u);
    EXPECT_EQ(captured.substr(captured.size() - 16), "Comparazione OK\n");
}

TEST_F(HeadlessTest, RowTextShowsNulCellsAsBlanks) {
    Cell cells[2] = {0x0700, 0x0741};
    ConsolePutRect(1, 7, 2, 7, cells);
    EXPECT_EQ(Row(7).substr(0, 2), " A");
    EXPECT_EQ(Row(7).size(), 80u);
    char out[81] = "unchanged";
    ConsoleRowText(26, out);
    EXPECT_STREQ(out, "");
}

TEST(ConsoleScreen, StartWithoutATerminalFailsAndStaysALineConsole) {
    ConsoleReset();
    // Under the test runner standard input is rarely a terminal; when it is
    // not, the answer must be ScreenNoTty and nothing may change.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) GTEST_SKIP() << "running on a terminal";
    EXPECT_EQ(ConsoleStartScreen(), ScreenNoTty);
    EXPECT_EQ(ConsoleCurrentBackend(), ConsoleLine);
    ConsoleShutdown();
    ConsoleShutdown();
    EXPECT_EQ(ConsoleCurrentBackend(), ConsoleLine);
}

}  // namespace
