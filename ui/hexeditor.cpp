// The RAM hex editor. RamEditLoop fetches one 256-byte page of the image at
// a time and writes it back when the user leaves it; RamHexEditor shows the
// page in a framed window and changes the page buffer as the user types.
//
// The window is built off screen in a cell buffer and copied to the screen
// as one rectangle after each key, so the terminal never sees a half-drawn
// window. The cursor is the blink bit on two cells (a digit and the
// character); the screen backend shows blink as reverse video, so it stays
// visible where the terminal does not blink.
#include "ui/hexeditor.h"

#include <cstring>
#include <new>

#include "common/hextext.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/progress.h"

// Window layout, counted from 0 at the window's top left corner; only the
// window's own place on the screen is 1-based.
constexpr int EditorLeft      = 2;     // screen column of the window
constexpr int EditorTop       = 3;     // screen row of the window
constexpr int WindowColumns   = 59;    // outer width, frame included
constexpr int WindowRows      = 23;    // outer height, frame included
constexpr int WindowCells     = WindowColumns * WindowRows;
constexpr int HexAreaColumn   = 2;     // first digit of a row of 16 bytes
constexpr int CharAreaColumn  = 41;    // first character of a row
constexpr int DataFirstRow    = 2;     // row of bytes 00h..0Fh
constexpr int AddressColumn   = 35;    // five digits of page + cursor
constexpr int AddressRow      = 10;
constexpr int AddressDigits   = 5;
constexpr int HelpColumn      = 2;     // the three help lines
constexpr int HelpFirstRow    = 19;
constexpr int ModeColumn      = 43;    // insert/view label, then hex/text
constexpr int InsertLabelRow  = 19;
constexpr int HexLabelRow     = 20;

// Double-line box, code page 437.
constexpr uint8_t BoxTopLeft     = 0xC9;
constexpr uint8_t BoxTopRight    = 0xBB;
constexpr uint8_t BoxBottomLeft  = 0xC8;
constexpr uint8_t BoxBottomRight = 0xBC;
constexpr uint8_t BoxHorizontal  = 0xCD;
constexpr uint8_t BoxVertical    = 0xBA;

constexpr Cell BlinkBit = 0x8000;  // bit 7 of the attribute byte

constexpr int PageBytes = 256;

// Both modes outlive pages and editing runs.
static bool InsertMode = false;
static bool HexMode = true;

// Allocated at the first call and kept: the screen under the window and the
// window's own image.
static Cell* SavedScreen = nullptr;
static Cell* WindowImage = nullptr;

// The page RamEditLoop works on.
static uint8_t PageBuffer[PageBytes];

void HexEditorReset() {
    InsertMode = false;
    HexMode = true;
    std::memset(PageBuffer, 0, sizeof PageBuffer);
}

static void PutCell(int column, int row, Cell cell) {
    if (column < 0 || column >= WindowColumns || row < 0 || row >= WindowRows) return;
    WindowImage[row * WindowColumns + column] = cell;
}

static void PutText(int column, int row, const char* text, uint16_t colour) {
    for (int i = 0; text[i] != '\0'; i++) {
        PutCell(column + i, row, static_cast<Cell>(colour + static_cast<uint8_t>(text[i])));
    }
}

static void SetBlink(int column, int row, bool on) {
    if (column < 0 || column >= WindowColumns || row < 0 || row >= WindowRows) return;
    Cell& cell = WindowImage[row * WindowColumns + column];
    cell = on ? static_cast<Cell>(cell | BlinkBit) : static_cast<Cell>(cell & ~BlinkBit);
}

static int ByteRow(int offset) { return DataFirstRow + offset / 16; }
static int HighDigitColumn(int offset) { return HexAreaColumn + 2 * (offset % 16); }
static int CharColumn(int offset) { return CharAreaColumn + offset % 16; }

// Both digits and the character of one byte, without blink.
static void DrawByte(const uint8_t* page, int offset) {
    uint16_t colour = Setup.TextColor;
    uint8_t value = page[offset];
    int row = ByteRow(offset);
    PutCell(HighDigitColumn(offset), row, static_cast<Cell>(colour + static_cast<uint8_t>(HexDigits[value >> 4])));
    PutCell(HighDigitColumn(offset) + 1, row,
            static_cast<Cell>(colour + static_cast<uint8_t>(HexDigits[value & 0x0F])));
    PutCell(CharColumn(offset), row, static_cast<Cell>(colour + value));
}

// Marks (or unmarks) the digit that the next typed digit replaces and the
// character cell of the byte.
static void MarkCursor(int offset, bool lowDigit, bool on) {
    int row = ByteRow(offset);
    SetBlink(HighDigitColumn(offset) + (lowDigit ? 1 : 0), row, on);
    SetBlink(CharColumn(offset), row, on);
}

static void BuildFrame() {
    Cell blank = static_cast<Cell>(Setup.BarTextColor + ' ');
    for (int i = 0; i < WindowCells; i++) WindowImage[i] = blank;
    uint16_t bar = Setup.BarTextColor;
    for (int column = 1; column < WindowColumns - 1; column++) {
        PutCell(column, 0, static_cast<Cell>(bar + BoxHorizontal));
        PutCell(column, WindowRows - 1, static_cast<Cell>(bar + BoxHorizontal));
    }
    for (int row = 1; row < WindowRows - 1; row++) {
        PutCell(0, row, static_cast<Cell>(bar + BoxVertical));
        PutCell(WindowColumns - 1, row, static_cast<Cell>(bar + BoxVertical));
    }
    PutCell(0, 0, static_cast<Cell>(bar + BoxTopLeft));
    PutCell(WindowColumns - 1, 0, static_cast<Cell>(bar + BoxTopRight));
    PutCell(0, WindowRows - 1, static_cast<Cell>(bar + BoxBottomLeft));
    PutCell(WindowColumns - 1, WindowRows - 1, static_cast<Cell>(bar + BoxBottomRight));
    PutText(HelpColumn, HelpFirstRow, "<TAB> = esadecimale/testo ", bar);
    PutText(HelpColumn, HelpFirstRow + 1, "<ENTER> = cambia indirizzo", bar);
    PutText(HelpColumn, HelpFirstRow + 2, "<INS> = inserimento/visita", bar);
}

static void AddressText(uint32_t address, int cursor, char* text) {
    HexToText(static_cast<int32_t>(address + static_cast<uint32_t>(cursor)), text, AddressDigits);
}

static void ShowWindow(int left, int top) {
    ConsolePutRect(left, top, left + WindowColumns - 1, top + WindowRows - 1, WindowImage);
}

int RamHexEditor(uint8_t* page, int cursor, int left, int top, uint32_t* address, int mode) {
    if (WindowImage == nullptr) {
        SavedScreen = new (std::nothrow) Cell[WindowCells];
        CheckAlloc(SavedScreen);
        WindowImage = new (std::nothrow) Cell[WindowCells];
        CheckAlloc(WindowImage);
    }
    int right = left + WindowColumns - 1;
    int bottom = top + WindowRows - 1;
    if (mode == EditorClose) {
        ConsolePutRect(left, top, right, bottom, SavedScreen);
        return 0;
    }
    if (mode == EditorOpen) {
        ConsoleGetRect(left, top, right, bottom, SavedScreen);
        BuildFrame();
    }
    cursor &= 0xFF;
    for (int i = 0; i < PageBytes; i++) DrawByte(page, i);
    bool lowDigit = false;
    MarkCursor(cursor, lowDigit, true);

    for (;;) {
        char text[AddressDigits + 1];
        AddressText(*address, cursor, text);
        PutText(AddressColumn, AddressRow, text, Setup.SpecialTextColor);
        PutText(ModeColumn, InsertLabelRow, InsertMode ? "Inserimento" : "  Visita   ", Setup.SpecialTextColor);
        PutText(ModeColumn, HexLabelRow, HexMode ? "Esadecimale" : "   Testo   ", Setup.SpecialTextColor);
        ShowWindow(left, top);

        int key = KeyGet();
        if (key == KeyExtended) {
            int scan = KeyGet();
            int step = 0;
            switch (scan) {
                case ScanUp: step = -16; break;
                case ScanLeft: step = -1; break;
                case ScanRight: step = 1; break;
                case ScanDown: step = 16; break;
                case ScanPgUp:
                    *address = (*address + static_cast<uint32_t>(cursor) - RamPageSize) & RamAddressMask;
                    return 1;
                case ScanPgDn:
                    *address = (*address + static_cast<uint32_t>(cursor) + RamPageSize) & RamAddressMask;
                    return 1;
                case ScanIns: InsertMode = !InsertMode; break;
                default: break;
            }
            if (step == 0) continue;
            MarkCursor(cursor, lowDigit, false);
            int target = cursor + step;
            if (target < 0 || target >= PageBytes) {
                uint32_t within = static_cast<uint32_t>(target) & 0xFF;
                if (step < 0) {
                    *address = (*address + within - RamPageSize) & RamAddressMask;
                } else {
                    *address = (*address + within + RamPageSize) & RamAddressMask;
                }
                return 1;
            }
            cursor = target;
            lowDigit = false;
            MarkCursor(cursor, lowDigit, true);
            continue;
        }
        if (key == KeyTab) {
            if (HexMode && lowDigit) {
                MarkCursor(cursor, true, false);
                lowDigit = false;
                MarkCursor(cursor, false, true);
            }
            HexMode = !HexMode;
            continue;
        }
        if (key == KeyEnter) {
            AddressText(*address, cursor, text);
            char entry[AddressDigits + 1];
            EditField("", left + AddressColumn, top + AddressRow, AddressDigits,
                      static_cast<uint8_t>(Setup.TextColor >> 8), static_cast<uint8_t>(Setup.SpecialTextColor >> 8),
                      text, entry, sizeof entry);
            *address = ParseHex(entry) & RamAddressMask;
            return 1;
        }
        if (key == KeyEsc) return 0;
        if (!InsertMode) continue;

        bool byteDone = false;
        if (HexMode) {
            if (!IsHexDigit(key)) continue;
            int digit = HexDigitValue(key);
            if (!lowDigit) {
                page[cursor] = static_cast<uint8_t>(digit * 16 + (page[cursor] & 0x0F));
                DrawByte(page, cursor);
                lowDigit = true;
                MarkCursor(cursor, lowDigit, true);
            } else {
                page[cursor] = static_cast<uint8_t>((page[cursor] & 0xF0) + digit);
                DrawByte(page, cursor);
                lowDigit = false;
                byteDone = true;
            }
        } else {
            page[cursor] = static_cast<uint8_t>(key);
            DrawByte(page, cursor);
            byteDone = true;
        }
        if (byteDone) {
            if (cursor == PageBytes - 1) {
                *address = (*address + RamPageSize) & RamAddressMask;
                return 1;
            }
            cursor++;
            MarkCursor(cursor, lowDigit, true);
        }
    }
}

void RamEditLoop() {
    uint32_t page = Setup.RamBaseAddress & RamAddressMask & ~(RamPageSize - 1);
    if (!RamImageReadPage(page, PageBuffer)) {
        ShowMessage("Problemi di lettura in ram");
        return;
    }
    uint32_t current = page;
    uint32_t address = page;
    int r = RamHexEditor(PageBuffer, 0, EditorLeft, EditorTop, &address, EditorOpen);
    bool writeBack = true;
    while (r == 1) {
        if (!RamImageWritePage(current, PageBuffer)) {
            ShowMessage("Problemi di scrittura in ram");
            break;
        }
        int cursor = static_cast<int>(address & 0xFF);
        page = address & ~(RamPageSize - 1);
        current = page;
        address = page;
        if (!RamImageReadPage(page, PageBuffer)) {
            ShowMessage("Problemi di lettura in ram");
            writeBack = false;
            break;
        }
        r = RamHexEditor(PageBuffer, cursor, EditorLeft, EditorTop, &address, EditorContinue);
    }
    if (writeBack && !RamImageWritePage(current, PageBuffer)) ShowMessage("Problemi di scrittura in ram");
    RamHexEditor(PageBuffer, 0, EditorLeft, EditorTop, &address, EditorClose);
}
