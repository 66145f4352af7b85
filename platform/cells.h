// The cell grid: 80 x 25 PC cells (CP437 character in the low byte,
// attribute in the high byte) with a cursor, a cursor shape and a current
// attribute. It is the model of the screen whatever shows it (the line
// console, the full screen, the headless tests); whoever shows it hears of
// every change through a hook.
#pragma once
#include <cstddef>
#include <cstdint>

using Cell = uint16_t;

constexpr int ScreenColumns = 80;
constexpr int ScreenRows    = 25;

enum CursorShape { CursorHidden = 0, CursorBlock = 1, CursorNormal = 2 };

// What asking for the full screen can answer.
enum ScreenStart {
    ScreenStarted  = 0,
    ScreenNoTty    = 1,  // standard input or output is not a terminal
    ScreenBadTerm  = 2,  // TERM unset or unusable
    ScreenTooSmall = 3,  // the terminal is smaller than 80 x 25
};

void ConsoleSetAttribute(uint8_t attribute);
uint8_t ConsoleAttribute();
// 1-based column and row, as the PC BIOS counts them for the user. A
// position off the screen is not taken.
void ConsoleGotoXY(int column, int row);
int ConsoleCursorColumn();
int ConsoleCursorRow();
void ConsoleSetCursorShape(CursorShape shape);
CursorShape ConsoleCursorShape();

// Copy a rectangle of cells (1-based, inclusive corners) out of the grid and
// back in. The buffer holds (right-left+1)*(bottom-top+1) cells, row by row.
// Parts of the rectangle outside the screen are skipped.
void ConsoleGetRect(int left, int top, int right, int bottom, Cell* cells);
void ConsolePutRect(int left, int top, int right, int bottom, const Cell* cells);

// Read back the grid.
Cell ConsoleCellAt(int column, int row);
// Text of one row (80 characters, CP437 bytes, terminated) into out[81].
void ConsoleRowText(int row, char* out);

// Inside the platform layer: the grid blank in the attribute, the cursor
// home and normal, no position taken.
void CellsReset(uint8_t attribute);
// Blank the grid in the current attribute and home the cursor.
void CellsClear();
// Bytes at the cursor in the current attribute, as the PC console writes
// them: wrapping after column 80, scrolling at the bottom, "\n" to the next
// row, "\r" to the row's start, "\b" one back, "\a" nothing.
void CellsWrite(const unsigned char* bytes, size_t count);
// True once after ConsoleGotoXY: text written next was placed.
bool CellsTakePlaced();
// The grid row by row, and the cursor (0-based), for the full screen.
const Cell* CellsGrid();
int CellsColumn();
int CellsRow();
// Called after every change of the grid, the cursor or its shape.
void CellsSetChangeHook(void (*hook)());
