// The RAM hex editor on the headless screen: the window it draws, the
// cursor's two marked cells, moves and page turns with their wrap-around,
// typing in view, hexadecimal and text modes, and the edit loop's write-back
// of every page it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/hexeditor.h"
#include "data/ramimage.h"
#include "data/scratch.h"
#include "platform/keyboard.h"
#include "platform/testsupport/filefaults.h"

namespace {

// Where RamEditLoop puts the window, and the cells derived from it.
constexpr int Left = 2;
constexpr int Top = 3;
constexpr Cell Blink = 0x8000;

int HexColumn(int offset) { return Left + 2 + 2 * (offset % 16); }
int CharColumn(int offset) { return Left + 41 + offset % 16; }
int ByteRow(int offset) { return Top + 2 + offset / 16; }

std::string ScreenText(int column, int row, int length) {
    char line[81];
    ConsoleRowText(row, line);
    return std::string(line + column - 1, static_cast<size_t>(length));
}

class HexEditor : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ConsoleReset();
        ConsoleUseHeadless();
        ::Setup.BatchMode = 0;
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        HexEditorReset();
        RamImageCreate();
        for (int i = 0; i < 256; i++) page_[i] = static_cast<uint8_t>(i);
    }
    void TearDown() override {
        RamImageReset();
        KeyboardReset();
        ScratchFolder::TearDown();
    }

    void Keys(const char* text) { KeyboardFeedText(text); }
    void Key(int scan) { KeyboardFeedExtended(scan); }

    // One editor call on page_ at pageAddress; returns the result and leaves
    // the address the editor reported in address_.
    int Edit(uint32_t pageAddress, int cursor, int mode = EditorOpen) {
        address_ = pageAddress;
        return RamHexEditor(page_, cursor, Left, Top, &address_, mode);
    }

    // Offsets whose character cell carries the blink bit.
    std::string MarkedCells() {
        std::string marked;
        for (int i = 0; i < 256; i++) {
            if (ConsoleCellAt(CharColumn(i), ByteRow(i)) & Blink) marked += std::to_string(i) + "c ";
            if (ConsoleCellAt(HexColumn(i), ByteRow(i)) & Blink) marked += std::to_string(i) + "h ";
            if (ConsoleCellAt(HexColumn(i) + 1, ByteRow(i)) & Blink) marked += std::to_string(i) + "l ";
        }
        return marked;
    }

    uint8_t page_[256];
    uint32_t address_ = 0;
};

TEST_F(HexEditor, WindowShowsPageFrameHelpAndModes) {
    page_[0x41] = 'A';
    Keys("\x1b");
    EXPECT_EQ(Edit(0x01200, 0), 0);

    EXPECT_EQ(ScreenText(HexColumn(0), ByteRow(0), 32), "000102030405060708090A0B0C0D0E0F");
    EXPECT_EQ(ScreenText(HexColumn(0), ByteRow(0xF0), 32), "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    EXPECT_EQ(ConsoleCellAt(CharColumn(0x41), ByteRow(0x41)) & 0xFF, 'A');
    EXPECT_EQ(ScreenText(Left + 35, Top + 10, 5), "01200");
    EXPECT_EQ(ScreenText(Left + 2, Top + 19, 26), "<TAB> = esadecimale/testo ");
    EXPECT_EQ(ScreenText(Left + 2, Top + 20, 26), "<ENTER> = cambia indirizzo");
    EXPECT_EQ(ScreenText(Left + 2, Top + 21, 26), "<INS> = inserimento/visita");
    EXPECT_EQ(ScreenText(Left + 43, Top + 19, 11), "  Visita   ");
    EXPECT_EQ(ScreenText(Left + 43, Top + 20, 11), "Esadecimale");

    // Double-line frame in the bar colour, corners at the window's corners.
    EXPECT_EQ(ConsoleCellAt(Left, Top), ::Setup.BarTextColor + 0xC9);
    EXPECT_EQ(ConsoleCellAt(Left + 58, Top), ::Setup.BarTextColor + 0xBB);
    EXPECT_EQ(ConsoleCellAt(Left, Top + 22), ::Setup.BarTextColor + 0xC8);
    EXPECT_EQ(ConsoleCellAt(Left + 58, Top + 22), ::Setup.BarTextColor + 0xBC);
    EXPECT_EQ(ConsoleCellAt(Left + 30, Top + 22), ::Setup.BarTextColor + 0xCD);
    EXPECT_EQ(ConsoleCellAt(Left + 58, Top + 11), ::Setup.BarTextColor + 0xBA);
    EXPECT_EQ(ConsoleCellAt(Left + 36, Top + 1), ::Setup.BarTextColor + ' ');

    // Colours of the areas: data in the text colour, address and modes in
    // the special colour; only the cursor's two cells blink.
    EXPECT_EQ(ConsoleCellAt(HexColumn(0x12), ByteRow(0x12)), ::Setup.TextColor + '1');
    EXPECT_EQ(ConsoleCellAt(Left + 35, Top + 10), ::Setup.SpecialTextColor + '0');
    EXPECT_EQ(ConsoleCellAt(Left + 43, Top + 20), ::Setup.SpecialTextColor + 'E');
    EXPECT_EQ(MarkedCells(), "0c 0h ");
}

TEST_F(HexEditor, ArrowsMoveTheCursorWithinThePage) {
    Key(ScanRight);
    Key(ScanRight);
    Key(ScanDown);
    Key(ScanLeft);
    Keys("\x1b");
    EXPECT_EQ(Edit(0x300, 0), 0);
    EXPECT_EQ(MarkedCells(), "17c 17h ");
    EXPECT_EQ(ScreenText(Left + 35, Top + 10, 5), "00311");
}

struct PageTurn {
    const char* name;
    uint32_t page;
    int cursor;
    int scan;     // extended key, or 0 for the typed keys below
    bool insert;  // Ins first
    const char* typed;
    uint32_t address;  // where the editor says the user went
};

// Every way off a page, the wrap-around of the whole image included.
const PageTurn PageTurns[] = {
    {"UpOnFirstRow", 0x300, 0x05, ScanUp, false, "", 0x2F5},
    {"DownOnLastRow", 0x100, 0xF3, ScanDown, false, "", 0x203},
    {"LeftOnFirstByte", 0x000, 0x00, ScanLeft, false, "", 0x7FFFF},
    {"RightOnLastByte", 0x7FF00, 0xFF, ScanRight, false, "", 0x00000},
    {"PgUpFromPageZero", 0x000, 0x10, ScanPgUp, false, "", 0x7FF10},
    {"PgDnFromLastPage", 0x7FF00, 0x20, ScanPgDn, false, "", 0x00020},
    {"LowDigitOnLastByte", 0x7FF00, 0xFF, 0, true, "41", 0x00000},
    {"EnterAddress", 0x000, 0x00, 0, false, "\r12345", 0x12345},
    {"EnterAddressMasked", 0x000, 0x00, 0, false, "\r9FFFF", 0x1FFFF},
};

class HexEditorPageTurn : public HexEditor, public ::testing::WithParamInterface<PageTurn> {};

TEST_P(HexEditorPageTurn, LeavesThePageForTheAddress) {
    const PageTurn& turn = GetParam();
    if (turn.insert) Key(ScanIns);
    if (turn.scan != 0) Key(turn.scan);
    Keys(turn.typed);
    EXPECT_EQ(Edit(turn.page, turn.cursor), 1);
    EXPECT_EQ(address_, turn.address);
}

INSTANTIATE_TEST_SUITE_P(All, HexEditorPageTurn, ::testing::ValuesIn(PageTurns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexEditor, ViewModeIgnoresTypingButKeepsCommands) {
    Keys("41zZ");
    Key(ScanRight);
    Keys("\t");  // to text mode: still nothing typed changes a byte
    Keys("q\x08");
    Keys("\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    for (int i = 0; i < 256; i++) ASSERT_EQ(page_[i], i) << "offset " << i;
    EXPECT_EQ(MarkedCells(), "1c 1h ");
    EXPECT_EQ(ScreenText(Left + 43, Top + 20, 11), "   Testo   ");
}

TEST_F(HexEditor, HexDigitsFillHighThenLowAndMoveOn) {
    page_[0] = 0xFF;
    Key(ScanIns);
    Keys("4");
    // After the high digit: the low digit and the character are marked.
    Keys("\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(page_[0], 0x4F);
    EXPECT_EQ(MarkedCells(), "0c 0l ");

    page_[0] = 0xFF;
    Keys("41\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(page_[0], 0x41);
    EXPECT_EQ(ConsoleCellAt(CharColumn(0), ByteRow(0)), ::Setup.TextColor + 'A');
    EXPECT_EQ(ScreenText(HexColumn(0), ByteRow(0), 2), "41");
    EXPECT_EQ(MarkedCells(), "1c 1h ");
    EXPECT_EQ(ScreenText(Left + 43, Top + 19, 11), "Inserimento");
}

TEST_F(HexEditor, HalfTypedByteStaysWhenTheCursorMoves) {
    page_[0] = 0xFF;
    Key(ScanIns);
    Keys("4");
    Key(ScanRight);
    Keys("a");  // lower case counts: high digit of byte 1
    Keys("\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(page_[0], 0x4F);
    EXPECT_EQ(page_[1], 0xA1);
}

TEST_F(HexEditor, NonDigitInHexModeChangesNothing) {
    Key(ScanIns);
    Keys("g \x08");
    Keys("\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(page_[0], 0);
    EXPECT_EQ(MarkedCells(), "0c 0h ");
}

TEST_F(HexEditor, TabMidByteKeepsTheHighDigitAndStartsOverHigh) {
    page_[0] = 0xFF;
    Key(ScanIns);
    Keys("4\t");
    Keys("\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(page_[0], 0x4F);
    EXPECT_EQ(MarkedCells(), "0c 0h ");

    Keys("\t7\x1b");  // back to hex: the next digit is a high digit again
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(page_[0], 0x7F);
}

TEST_F(HexEditor, TextModeStoresTheKeyItself) {
    Key(ScanIns);
    Keys("\tx\x08");
    Keys("\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(page_[0], 'x');
    EXPECT_EQ(page_[1], 0x08);
    EXPECT_EQ(ScreenText(HexColumn(0), ByteRow(0), 4), "7808");
    EXPECT_EQ(MarkedCells(), "2c 2h ");

    Keys("Z");  // from the last byte the page is left for the next one
    EXPECT_EQ(Edit(0x300, 0xFF), 1);
    EXPECT_EQ(page_[0xFF], 'Z');
    EXPECT_EQ(address_, 0x400u);
}

TEST_F(HexEditor, ModesOutliveEditingRuns) {
    Key(ScanIns);
    Keys("\t\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    Keys("\x1b");
    EXPECT_EQ(Edit(0, 0), 0);
    EXPECT_EQ(ScreenText(Left + 43, Top + 19, 11), "Inserimento");
    EXPECT_EQ(ScreenText(Left + 43, Top + 20, 11), "   Testo   ");
}

// ---- the edit loop over the image ----

class HexEditLoop : public HexEditor {
protected:
    uint8_t ImageByte(uint32_t address) {
        uint8_t page[256];
        EXPECT_TRUE(RamImageReadPage(address & ~0xFFu, page));
        return page[address & 0xFF];
    }
    // The screen but for the message line, which a message leaves blank.
    void SnapScreen(Cell* cells) {
        ConsoleGetRect(1, 1, 80, 23, cells);
        ConsoleGetRect(1, 25, 80, 25, cells + 23 * 80);
    }
};

TEST_F(HexEditLoop, EscKeepsChangesAndRestoresTheScreen) {
    ::Setup.RamBaseAddress = 0x01234;
    ConsoleWrite("under the window");
    Cell before[24 * 80];
    SnapScreen(before);

    // The first page is the one holding the RAM base, shown from its first
    // byte whatever the base's low byte.
    Key(ScanIns);
    Keys("41\x1b");
    RamEditLoop();
    EXPECT_EQ(ImageByte(0x1200), 0x41);
    EXPECT_EQ(ImageByte(0x1201), 0xFF);
    EXPECT_EQ(ImageByte(0x1234), 0xFF);
    Cell after[24 * 80];
    SnapScreen(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(KeyboardPending(), 0u);
}

TEST_F(HexEditLoop, EveryPageLeftIsWrittenBack) {
    ::Setup.RamBaseAddress = 0x7FF80;
    Key(ScanIns);
    Keys("AB");
    Key(ScanPgDn);   // to 00001h: the image wraps around
    Keys("CD");
    Key(ScanPgUp);   // back to 7FF02h
    Keys("EF");
    Keys("\r01000");  // to 01000h
    Keys("12\x1b");
    RamEditLoop();
    EXPECT_EQ(ImageByte(0x7FF00), 0xAB);
    EXPECT_EQ(ImageByte(0x00001), 0xCD);
    EXPECT_EQ(ImageByte(0x7FF02), 0xEF);
    EXPECT_EQ(ImageByte(0x01000), 0x12);
    EXPECT_EQ(ImageByte(0x7FF01), 0xFF);
}

TEST_F(HexEditLoop, UnreadableFirstPageOpensNoWindow) {
    RamImageReset();  // no image behind the editor: every read fails
    Cell before[24 * 80];
    SnapScreen(before);
    Keys("x");  // the message's key; nothing else may be read
    Key(ScanIns);
    RamEditLoop();
    EXPECT_EQ(KeyboardPending(), 2u);
    Cell after[24 * 80];
    SnapScreen(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

TEST_F(HexEditLoop, FailedWriteBackLosesThePageAndEnds) {
    ::Setup.RamBaseAddress = 0x2000;
    Cell before[24 * 80];
    SnapScreen(before);
    FilesFailWritesAfter(0);
    Key(ScanIns);
    Keys("AB");
    Key(ScanPgDn);
    Keys("xy");  // the two messages: on leaving the page, and the retry
    Keys("CD");  // never reaches an editor
    RamEditLoop();
    FilesResetFaults();
    EXPECT_EQ(KeyboardPending(), 2u);
    EXPECT_EQ(ImageByte(0x2000), 0xFF);
    Cell after[24 * 80];
    SnapScreen(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

}  // namespace
