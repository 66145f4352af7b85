// The status screen of the interactive phase: a frame kept ready in memory
// and written in one block when the whole screen must be rebuilt, and the
// status lines, each rewritten only when its redraw flag asks for it, so
// that an ordinary pass of the menu loop costs next to nothing on screen.
#include "ui/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/devicetypes.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "platform/console.h"
#include "ui/menus.h"
#include "ui/progress.h"

char EpromStartText[6] = "00000";
char RamStartText[6] = "00000";
char RamEndText[6] = "00000";
char BlockLengthText[6] = "00000";

namespace {

// Status-line positions (1-based): rows, and the columns each item blanks.
constexpr int PathRow         = StatusFirstRow;      // 16
constexpr int FileNameRow     = StatusFirstRow + 1;  // 17
constexpr int EpromStartRow   = StatusFirstRow + 2;  // 18, with FFh handling
constexpr int RamStartRow     = StatusFirstRow + 3;  // 19, with the port
constexpr int RamEndRow       = StatusFirstRow + 4;  // 20, with the speed
constexpr int BlockLengthRow  = StatusFirstRow + 5;  // 21
constexpr int EpromTypeRow    = StatusFirstRow + 6;  // 22
constexpr int WideLastColumn  = 78;                  // full-width items
constexpr int LeftLastColumn  = 59;                  // address items
constexpr int RightColumn     = 63;                  // FFh, port, speed
constexpr int NameShown       = 40;                  // path and file name

// Frame rows with a double rule across, and the frame characters.
constexpr int FrameBarBottomRow = 3;
constexpr int FrameWorkBottomRow = 15;
constexpr int FrameStatusBottomRow = 23;
constexpr uint8_t FrameHorizontal  = 0xCD;
constexpr uint8_t FrameVertical    = 0xBA;
constexpr uint8_t FrameTopLeft     = 0xC9;
constexpr uint8_t FrameTopRight    = 0xBB;
constexpr uint8_t FrameBottomLeft  = 0xC8;
constexpr uint8_t FrameBottomRight = 0xBC;
constexpr uint8_t FrameTeeLeft     = 0xCC;  // double rule meeting the side
constexpr uint8_t FrameTeeRight    = 0xB9;
constexpr uint8_t FrameBarLeft     = 0xC7;  // the bar menu's single bottom
constexpr uint8_t FrameBarRight    = 0xB6;

constexpr int ScreenCells = ScreenColumns * ScreenRows;

Cell* StatusScreen = nullptr;

uint8_t AttributeOf(uint16_t colour) { return static_cast<uint8_t>(colour >> 8); }

void Put(int column, int row, uint8_t character) {
    StatusScreen[(row - 1) * ScreenColumns + (column - 1)] = static_cast<Cell>(Setup.TextColor + character);
}

void BuildFrame() {
    const Cell blank = static_cast<Cell>(Setup.TextColor + ' ');
    for (int i = 0; i < ScreenCells; i++) StatusScreen[i] = blank;
    for (int row = 1; row <= ScreenRows; row++) {
        Put(1, row, FrameVertical);
        Put(ScreenColumns, row, FrameVertical);
    }
    const int ruled[] = {1, FrameWorkBottomRow, FrameStatusBottomRow, ScreenRows};
    for (int row : ruled) {
        for (int column = 2; column < ScreenColumns; column++) Put(column, row, FrameHorizontal);
    }
    Put(1, 1, FrameTopLeft);
    Put(ScreenColumns, 1, FrameTopRight);
    Put(1, FrameBarBottomRow, FrameBarLeft);
    Put(ScreenColumns, FrameBarBottomRow, FrameBarRight);
    Put(1, FrameWorkBottomRow, FrameTeeLeft);
    Put(ScreenColumns, FrameWorkBottomRow, FrameTeeRight);
    Put(1, FrameStatusBottomRow, FrameTeeLeft);
    Put(ScreenColumns, FrameStatusBottomRow, FrameTeeRight);
    Put(1, ScreenRows, FrameBottomLeft);
    Put(ScreenColumns, ScreenRows, FrameBottomRight);
}

// Writes at most limit characters of the text as cells from the column on,
// never past the last column; leaves the cursor after them. Names come
// from files and users, so nothing in them may move the cursor.
int PutText(int column, int row, int lastColumn, const char* text, size_t limit, uint8_t attribute) {
    Cell cells[ScreenColumns];
    int count = 0;
    while (text[count] != '\0' && static_cast<size_t>(count) < limit && column + count <= lastColumn) {
        cells[count] = static_cast<Cell>((attribute << 8) | static_cast<uint8_t>(text[count]));
        count++;
    }
    if (count > 0) ConsolePutRect(column, row, column + count - 1, row, cells);
    ConsoleGotoXY(column + count, row);
    return column + count;
}

// One status item: its columns blanked, then its label and its value.
void DrawItem(int column, int row, int lastColumn, const char* label, const char* value, size_t valueLimit,
              uint16_t valueColour) {
    uint8_t text = AttributeOf(Setup.TextColor);
    ConsoleSetAttribute(text);
    Cell blanks[ScreenColumns];
    for (int i = 0; i <= lastColumn - column; i++) blanks[i] = static_cast<Cell>(Setup.TextColor + ' ');
    ConsolePutRect(column, row, lastColumn, row, blanks);
    int next = PutText(column, row, lastColumn, label, std::strlen(label), text);
    ConsoleSetAttribute(AttributeOf(valueColour));
    PutText(next, row, lastColumn, value, valueLimit, AttributeOf(valueColour));
}

}  // namespace

void DrawStatusScreen(const char* fileName, uint32_t epromAddress, uint32_t ramBase, uint32_t ramTop,
                      uint32_t blockLength, int16_t epromType, int16_t fullRedraw) {
    bool build = fullRedraw != 0;
    if (StatusScreen == nullptr) {
        StatusScreen = static_cast<Cell*>(std::calloc(ScreenCells, sizeof(Cell)));
        CheckAlloc(StatusScreen);
        build = true;
    }
    if (build) BuildFrame();
    if (fullRedraw != 0) ConsolePutRect(1, 1, ScreenColumns, ScreenRows, StatusScreen);

    const StatusDirtyFlags& dirty = Setup.StatusDirty;
    const size_t all = ScreenColumns;
    if (fileName == nullptr) fileName = "";

    if (fullRedraw != 0 || dirty.PathDirty != 0) {
        char path[NameSize];
        CurrentDirectoryPath(path);
        DrawItem(StatusColumn, PathRow, WideLastColumn, "Percorso  = ", path, NameShown,
                 Setup.SpecialTextColor);
    }
    if (fullRedraw != 0 || dirty.FileNameDirty != 0) {
        DrawItem(StatusColumn, FileNameRow, WideLastColumn, "Nome file = ", fileName, NameShown,
                 Setup.SpecialTextColor);
    }
    if (fullRedraw != 0 || dirty.EpromAddressDirty != 0) {
        HexToText(static_cast<int32_t>(MaskToDevice(epromAddress, epromType)), EpromStartText, 5);
        DrawItem(StatusColumn, EpromStartRow, LeftLastColumn, "Indirizzo iniziale MCS-51 =   ", EpromStartText,
                 all, Setup.SpecialTextColor);
    }
    if (fullRedraw != 0 || dirty.SaveFfDirty != 0) {
        DrawItem(RightColumn, EpromStartRow, WideLastColumn, "", Setup.SwapFf != 0 ? "salva  0FFh" : "ignora 0FFh",
                 all, Setup.TextColor);
    }
    if (fullRedraw != 0 || dirty.ComPortDirty != 0) {
        DrawItem(RightColumn, RamStartRow, WideLastColumn, "", Setup.ComPort == 1 ? "COM1" : "COM2", all,
                 Setup.TextColor);
    }
    if (fullRedraw != 0 || dirty.SpeedDirty != 0) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "%li Baud", static_cast<long>(Setup.SetSpeed));
        DrawItem(RightColumn, RamEndRow, WideLastColumn, "", speed, all, Setup.TextColor);
    }
    if (fullRedraw != 0 || dirty.RamBaseDirty != 0) {
        HexToText(static_cast<int32_t>(ramBase), RamStartText, 5);
        DrawItem(StatusColumn, RamStartRow, LeftLastColumn, "Indirizzo iniziale in RAM =   ", RamStartText, all,
                 Setup.SpecialTextColor);
    }
    if (fullRedraw != 0 || dirty.RamTopDirty != 0) {
        HexToText(static_cast<int32_t>(ramTop), RamEndText, 5);
        DrawItem(StatusColumn, RamEndRow, LeftLastColumn, "Indirizzo finale in RAM =     ", RamEndText, all,
                 Setup.SpecialTextColor);
    }
    if (fullRedraw != 0 || dirty.EpromTypeDirty != 0) {
        DrawItem(StatusColumn, EpromTypeRow, WideLastColumn, "Tipo di Eprom = ", EpromDescription(epromType), all,
                 Setup.SpecialTextColor);
    }
    if (fullRedraw != 0 || dirty.BlockLengthDirty != 0) {
        HexToText(static_cast<int32_t>(blockLength), BlockLengthText, 5);
        DrawItem(StatusColumn, BlockLengthRow, WideLastColumn, "Lunghezza del blocco =        ", BlockLengthText,
                 all, Setup.SpecialTextColor);
    }
    SetAllStatusDirty(0);
}

void StatusScreenReset() {
    std::free(StatusScreen);
    StatusScreen = nullptr;
    std::strcpy(EpromStartText, "00000");
    std::strcpy(RamStartText, "00000");
    std::strcpy(RamEndText, "00000");
    std::strcpy(BlockLengthText, "00000");
}
