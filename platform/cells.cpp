// The cell grid. Writing follows the PC console: a cell takes the byte and
// the current attribute, the cursor wraps after column 80 and the grid
// scrolls up when text runs off the bottom row.
#include "platform/cells.h"

#include <cstring>

namespace {

// The one screen state that the functions below share. The grid is stored row by row, so a cell is
// at row * 80 + column, and the cursor is kept 0-based while the Console functions count from 1
// and convert at their edge.
struct CellsState {
    Cell grid[ScreenRows * ScreenColumns];
    int column;  // 0-based
    int row;     // 0-based
    uint8_t attribute;
    CursorShape shape;
    // ConsoleGotoXY sets it, and CellsTakePlaced or CellsReset clears it; writing text does not.
    bool placed;  // cursor set since the last text
};

CellsState Cells;
// Null until a hook is set, and Changed then does nothing.
void (*ChangeHook)() = nullptr;

void Changed() {
    if (ChangeHook != nullptr) ChangeHook();
}

// A space in the current attribute: with attribute 07h the cell is 0720h.
Cell Blank() { return static_cast<Cell>(' ' | (Cells.attribute << 8)); }

void ScrollUp() {
    // Source and destination overlap, which memmove allows and memcpy does not. Rows 1 to 24 move
    // onto rows 0 to 23, 1920 cells in all.
    std::memmove(Cells.grid, Cells.grid + ScreenColumns, sizeof(Cell) * ScreenColumns * (ScreenRows - 1));
    Cell* last = Cells.grid + ScreenColumns * (ScreenRows - 1);
    for (int c = 0; c < ScreenColumns; c++) last[c] = Blank();
}

void NextRow() {
    Cells.column = 0;
    if (++Cells.row == ScreenRows) {
        // The cursor stays on the bottom row, and the text moves up under it.
        Cells.row = ScreenRows - 1;
        ScrollUp();
    }
}

void Put(uint8_t byte) {
    switch (byte) {
        case '\n':
            NextRow();
            return;
        case '\r':
            Cells.column = 0;
            return;
        case '\b':
            // Moves without erasing, and stops at the start of the row instead of going back to
            // the one above.
            if (Cells.column > 0) Cells.column--;
            return;
        case '\a':
            return;
        default:
            break;
    }
    // Control bytes not handled above, a tab or escape for example, are stored as characters like
    // any other.
    Cells.grid[Cells.row * ScreenColumns + Cells.column] = static_cast<Cell>(byte | (Cells.attribute << 8));
    // The wrap happens as soon as column 80 is filled, so a character in the last cell of the
    // bottom row scrolls the grid at once, and a line feed after exactly 80 characters leaves an
    // empty row.
    if (++Cells.column == ScreenColumns) NextRow();
}

}  // namespace

void CellsReset(uint8_t attribute) {
    // Must come before the loop, because Blank takes its colour from the current attribute. The
    // change hook is not called by a reset.
    Cells.attribute = attribute;
    for (Cell& cell : Cells.grid) cell = Blank();
    Cells.column = 0;
    Cells.row = 0;
    Cells.shape = CursorNormal;
    Cells.placed = false;
}

void CellsClear() {
    for (Cell& cell : Cells.grid) cell = Blank();
    Cells.column = 0;
    Cells.row = 0;
    Changed();
}

void CellsWrite(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) Put(bytes[i]);
    // The hook is called once for the whole text, not for each byte.
    Changed();
}

bool CellsTakePlaced() {
    bool placed = Cells.placed;
    Cells.placed = false;
    return placed;
}

const Cell* CellsGrid() { return Cells.grid; }
int CellsColumn() { return Cells.column; }
int CellsRow() { return Cells.row; }

void CellsSetChangeHook(void (*hook)()) { ChangeHook = hook; }

// Affects only cells written or blanked from now on, so there is no change to report.
void ConsoleSetAttribute(uint8_t attribute) { Cells.attribute = attribute; }

uint8_t ConsoleAttribute() { return Cells.attribute; }

void ConsoleGotoXY(int column, int row) {
    // The cursor, the placed mark and the hook are all left alone for a position off the screen.
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    Cells.column = column - 1;
    Cells.row = row - 1;
    Cells.placed = true;
    Changed();
}

int ConsoleCursorColumn() { return Cells.column + 1; }

int ConsoleCursorRow() { return Cells.row + 1; }

void ConsoleSetCursorShape(CursorShape shape) {
    Cells.shape = shape;
    Changed();
}

CursorShape ConsoleCursorShape() { return Cells.shape; }

void ConsoleGetRect(int left, int top, int right, int bottom, Cell* cells) {
    if (cells == nullptr || right < left || bottom < top) return;
    // Worked out in 64 bits, since right - left + 1 could overflow an int with far-off corners.
    int64_t width = static_cast<int64_t>(right) - left + 1;
    for (int row = top < 1 ? 1 : top; row <= bottom && row <= ScreenRows; row++) {
        for (int column = left < 1 ? 1 : left; column <= right && column <= ScreenColumns; column++) {
            // The index counts from the rectangle's own corner, not the clipped one. With left -1
            // and right 2 the width is 4, and screen column 1 of the first row is at index 2; the
            // entries for cells off the screen are left unwritten.
            int64_t index = (static_cast<int64_t>(row) - top) * width + (column - left);
            cells[index] = Cells.grid[(row - 1) * ScreenColumns + (column - 1)];
        }
    }
}

void ConsolePutRect(int left, int top, int right, int bottom, const Cell* cells) {
    if (cells == nullptr || right < left || bottom < top) return;
    int64_t width = static_cast<int64_t>(right) - left + 1;
    for (int row = top < 1 ? 1 : top; row <= bottom && row <= ScreenRows; row++) {
        for (int column = left < 1 ? 1 : left; column <= right && column <= ScreenColumns; column++) {
            int64_t index = (static_cast<int64_t>(row) - top) * width + (column - left);
            // Character and attribute are both replaced; the cursor does not move.
            Cells.grid[(row - 1) * ScreenColumns + (column - 1)] = cells[index];
        }
    }
    Changed();
}

Cell ConsoleCellAt(int column, int row) {
    // A stored cell can also be 0, so this answer alone does not prove the position was off the
    // screen.
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return 0;
    return Cells.grid[(row - 1) * ScreenColumns + (column - 1)];
}

void ConsoleRowText(int row, char* out) {
    if (out == nullptr) return;
    if (row < 1 || row > ScreenRows) {
        out[0] = '\0';
        return;
    }
    for (int c = 0; c < ScreenColumns; c++) {
        char byte = static_cast<char>(Cells.grid[(row - 1) * ScreenColumns + c] & 0xFF);
        // A zero byte would end the string early, so it is given as a space and the row keeps its
        // 80 characters.
        out[c] = byte == '\0' ? ' ' : byte;
    }
    out[ScreenColumns] = '\0';
}
