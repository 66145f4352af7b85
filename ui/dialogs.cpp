// Dialogs of the screen interface. The entry field is drawn over the status
// line whose value it changes, so the user types over what is shown; the
// colour picker is a box of all 128 foreground and background pairs.
//
// The entry field may be handed an initial text longer than itself (a
// file name from the command file can be 255 characters in a 40-character
// field): it shows the first characters that fit and gives the text back
// whole when the user leaves it untouched.
#include "ui/dialogs.h"

#include <cstdlib>
#include <cstring>

#include "common/setup.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "ui/menus.h"
#include "ui/progress.h"

namespace {

constexpr int LineCells = ScreenColumns;  // each entry-field image

// The file-name prompt sits on the file-name status line.
constexpr int FileNameRow     = StatusFirstRow + 1;
constexpr int FileNameWidth   = 40;

// The colour picker: 18 x 10 cells at columns 10..27, rows 5..14; the cell
// of attribute a at column 11 + a mod 16, row 6 + a / 16.
constexpr int PickerColumns   = 18;
constexpr int PickerRows      = 10;
constexpr int PickerLeft      = 10;
constexpr int PickerTop       = 5;
constexpr int PickerCells     = PickerColumns * PickerRows;
constexpr int Foregrounds     = 16;
constexpr int Backgrounds     = 8;
constexpr uint8_t PickerSample = 'R';
// The chosen cell is marked on the screen itself: a cursor is not seen on
// every terminal (some never show it again once it was hidden).
constexpr uint8_t PickerMark      = 0xFE;  // small square in the chosen cell
constexpr uint8_t PickerMarkDown  = 0x1F;  // on the top frame, over the column
constexpr uint8_t PickerMarkUp    = 0x1E;  // on the bottom frame
constexpr uint8_t PickerMarkRight = 0x10;  // on the left frame, beside the row
constexpr uint8_t PickerMarkLeft  = 0x11;  // on the right frame

constexpr uint8_t BoxTopLeft     = 0xDA;
constexpr uint8_t BoxTopRight    = 0xBF;
constexpr uint8_t BoxBottomLeft  = 0xC0;
constexpr uint8_t BoxBottomRight = 0xD9;
constexpr uint8_t BoxHorizontal  = 0xC4;
constexpr uint8_t BoxVertical    = 0xB3;

Cell* PickerBox = nullptr;
Cell* PickerSaved = nullptr;

Cell MakeCell(uint8_t attribute, uint8_t character) { return static_cast<Cell>((attribute << 8) | character); }

// Copies at most count characters of text into a buffer of size bytes,
// terminated.
void CopyText(char* out, size_t size, const char* text, size_t count) {
    if (out == nullptr || size == 0) return;
    if (count > size - 1) count = size - 1;
    std::memcpy(out, text, count);
    out[count] = '\0';
}

}  // namespace

void MarkPickerCell(const Cell* box, int foreground, int background, Cell* marked) {
    std::memcpy(marked, box, sizeof(Cell) * PickerCells);
    const int column = 1 + foreground;
    const int row = 1 + background;
    auto mark = [marked](int r, int c, uint8_t character) {
        Cell& cell = marked[r * PickerColumns + c];
        cell = static_cast<Cell>((cell & 0xFF00) | character);
    };
    mark(row, column, PickerMark);
    mark(0, column, PickerMarkDown);
    mark(PickerRows - 1, column, PickerMarkUp);
    mark(row, 0, PickerMarkRight);
    mark(row, PickerColumns - 1, PickerMarkLeft);
}

void EditField(const char* label, int x, int y, int width, uint8_t labelAttribute, uint8_t editAttribute,
               const char* initial, char* result, size_t resultSize, bool nameOnly) {
    if (label == nullptr) label = "";
    if (initial == nullptr) initial = "";
    int labelLength = 0;
    while (labelLength < LineCells && label[labelLength] != '\0') labelLength++;
    size_t initialLength = std::strlen(initial);

    // The field never outgrows its images or the result buffer.
    if (width > LineCells) width = LineCells;
    if (resultSize > 0 && static_cast<size_t>(width) > resultSize - 1) width = static_cast<int>(resultSize - 1);
    if (width < 1) {
        CopyText(result, resultSize, initial, initialLength);
        return;
    }
    int shownLength = initialLength < static_cast<size_t>(width) ? static_cast<int>(initialLength) : width;

    Cell labelImage[LineCells];
    Cell firstImage[LineCells];
    Cell editImage[LineCells];
    for (int i = 0; i < labelLength; i++) labelImage[i] = MakeCell(labelAttribute, static_cast<uint8_t>(label[i]));
    for (int i = 0; i < width; i++) {
        uint8_t c = i < shownLength ? static_cast<uint8_t>(initial[i]) : ' ';
        firstImage[i] = MakeCell(labelAttribute, c);
        editImage[i] = MakeCell(labelAttribute, ' ');
    }

    const int fieldX = x + labelLength;
    if (labelLength > 0) ConsolePutRect(x, y, x + labelLength - 1, y, labelImage);
    ConsolePutRect(fieldX, y, fieldX + width - 1, y, firstImage);
    ConsoleSetCursorShape(CursorNormal);
    ConsoleGotoXY(fieldX + shownLength, y);

    bool untouched = true;
    int position = 0;
    for (;;) {
        int key = KeyGet();
        if (key == KeyEnter || key == KeyEsc) {
            if (untouched || key == KeyEsc) {
                CopyText(result, resultSize, initial, initialLength);
            } else {
                char text[LineCells];
                for (int i = 0; i < position; i++) text[i] = static_cast<char>(editImage[i] & 0xFF);
                CopyText(result, resultSize, text, static_cast<size_t>(position));
            }
            break;
        }
        bool erase = key == KeyBackspace;
        if (key == KeyExtended) {
            if (KeyGet() != ScanLeft) continue;
            erase = true;
        }
        if (erase) {
            if (untouched) {
                // The shown text becomes editable, less its last character.
                for (int i = 0; i < width; i++) editImage[i] = MakeCell(editAttribute, firstImage[i] & 0xFF);
                position = shownLength > 0 ? shownLength - 1 : 0;
                untouched = false;
            } else if (position > 0) {
                position--;
            }
            editImage[position] = MakeCell(editAttribute, ' ');
            ConsolePutRect(fieldX, y, fieldX + width - 1, y, editImage);
            ConsoleGotoXY(fieldX + position, y);
            continue;
        }
        // A name is saved into the command file and read back from it: a
        // character the command language would cut the name at is not taken.
        if (nameOnly && !IsNameCharacter(key)) continue;
        if (untouched) {
            // Typing replaces the shown text.
            for (int i = 0; i < width; i++) editImage[i] = MakeCell(editAttribute, ' ');
            position = 0;
            untouched = false;
        }
        if (position == width - 1) {
            // The field is full with this key: done, without Enter.
            char text[LineCells];
            for (int i = 0; i < position; i++) text[i] = static_cast<char>(editImage[i] & 0xFF);
            text[position] = static_cast<char>(key);
            CopyText(result, resultSize, text, static_cast<size_t>(width));
            break;
        }
        editImage[position] = MakeCell(editAttribute, static_cast<uint8_t>(key));
        position++;
        ConsolePutRect(fieldX, y, fieldX + width - 1, y, editImage);
        ConsoleGotoXY(fieldX + position, y);
    }
    ConsoleSetCursorShape(CursorHidden);
}

void AskFileName(char* name) {
    if (name == nullptr) return;
    // Room for a whole name left untouched, not just the 40 shown.
    char entry[NameSize];
    // The label in the message colour: the status line under it says the
    // same words, and the field must be seen to be open.
    EditField("Nome file = ", StatusColumn, FileNameRow, FileNameWidth,
              static_cast<uint8_t>(Setup.BarSpecialTextColor >> 8),
              static_cast<uint8_t>(Setup.SpecialTextColor >> 8), name, entry, sizeof entry, true);
    SetName(name, entry);
    AddDefaultExtension(name, ".ms3");
    Setup.StatusDirty.FileNameDirty = 1;
}

int PickColour(int attribute) {
    if (PickerBox == nullptr) {
        PickerBox = static_cast<Cell*>(std::calloc(PickerCells, sizeof(Cell)));
        CheckAlloc(PickerBox);
        PickerSaved = static_cast<Cell*>(std::calloc(PickerCells, sizeof(Cell)));
        CheckAlloc(PickerSaved);
    }

    const uint8_t frame = static_cast<uint8_t>(Setup.TextColor >> 8);
    const int last = PickerColumns - 1;
    for (int row = 0; row < PickerRows; row++) {
        for (int column = 0; column < PickerColumns; column++) {
            Cell& cell = PickerBox[row * PickerColumns + column];
            bool top = row == 0;
            bool bottom = row == PickerRows - 1;
            bool side = column == 0 || column == last;
            if ((top || bottom) && side) {
                uint8_t corner = top ? (column == 0 ? BoxTopLeft : BoxTopRight)
                                     : (column == 0 ? BoxBottomLeft : BoxBottomRight);
                cell = MakeCell(frame, corner);
            } else if (top || bottom) {
                cell = MakeCell(frame, BoxHorizontal);
            } else if (side) {
                cell = MakeCell(frame, BoxVertical);
            } else {
                cell = MakeCell(static_cast<uint8_t>((row - 1) * Foregrounds + (column - 1)), PickerSample);
            }
        }
    }
    const int right = PickerLeft + PickerColumns - 1;
    const int bottom = PickerTop + PickerRows - 1;
    ConsoleGetRect(PickerLeft, PickerTop, right, bottom, PickerSaved);

    // The blink bit is never offered.
    int value = attribute & 0xFF;
    int foreground = value % Foregrounds;
    int background = (value / Foregrounds) % Backgrounds;
    ConsoleSetCursorShape(CursorBlock);
    int chosen = -1;
    Cell marked[PickerCells];
    for (;;) {
        MarkPickerCell(PickerBox, foreground, background, marked);
        ConsolePutRect(PickerLeft, PickerTop, right, bottom, marked);
        ConsoleGotoXY(PickerLeft + 1 + foreground, PickerTop + 1 + background);
        int key = ReadKey();
        if (key == KeyCodeRight) {
            foreground = (foreground + 1) % Foregrounds;
        } else if (key == KeyCodeLeft) {
            foreground = (foreground + Foregrounds - 1) % Foregrounds;
        } else if (key == KeyCodeDown) {
            background = (background + 1) % Backgrounds;
        } else if (key == KeyCodeUp) {
            background = (background + Backgrounds - 1) % Backgrounds;
        } else if (key == KeyEnter) {
            chosen = background * Foregrounds + foreground;
            break;
        } else if (key == KeyEsc) {
            break;
        }
    }
    ConsoleSetCursorShape(CursorHidden);
    ConsolePutRect(PickerLeft, PickerTop, right, bottom, PickerSaved);
    return chosen;
}

const Cell* PickerBoxImage() { return PickerBox; }

void DialogsReset() {
    std::free(PickerBox);
    std::free(PickerSaved);
    PickerBox = nullptr;
    PickerSaved = nullptr;
}
