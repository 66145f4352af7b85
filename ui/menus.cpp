// The menus of the screen interface. The menu file is read once into
// ready-made screen images, so showing a menu is one block copy and moving
// its highlight is re-colouring cells in place. The loader also refuses
// files whose menus would be drawn off the screen where the program shows
// them; a defect of any kind ends the program with one line of text.
#include "ui/menus.h"

#include <cstdlib>
#include <cstring>

#include "driver/setup.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"

Menu* MenuSet = nullptr;

namespace {

// Limits of what the screen can hold: a drop-down at column 1 has room for
// 78 columns between its frame lines, at row 1 for 23 items; a bar for 78
// columns of item texts. Longer texts and lists are refused while they are
// read, before anything is stored.
constexpr int MaxItemLength    = ScreenColumns - 2;  // item text, in characters
constexpr int MaxItems         = ScreenColumns - 2;  // items kept of one menu
constexpr int BarTextColumns   = ScreenColumns - 2;  // a bar's row 1 inside its frame
constexpr int BarRows          = 3;
constexpr int BarCellCount     = ScreenColumns * BarRows;
constexpr uint32_t WidthLimit  = 100000;             // beyond any screen; no overflow

constexpr int HotListSize = static_cast<int>(sizeof(MenuItem{}.hotLetters)) - 1;

// Frame characters (code page 437).
constexpr uint8_t BoxTopLeft     = 0xDA;  // single line
constexpr uint8_t BoxTopRight    = 0xBF;
constexpr uint8_t BoxBottomLeft  = 0xC0;
constexpr uint8_t BoxBottomRight = 0xD9;
constexpr uint8_t BoxHorizontal  = 0xC4;
constexpr uint8_t BoxVertical    = 0xB3;
constexpr uint8_t BarTopLeft     = 0xC9;  // double line, single bottom
constexpr uint8_t BarTopRight    = 0xBB;
constexpr uint8_t BarTop         = 0xCD;
constexpr uint8_t BarSide        = 0xBA;
constexpr uint8_t BarBottomLeft  = 0xC7;
constexpr uint8_t BarBottomRight = 0xB6;

constexpr int ExtendedBase = 0xFF00;

// The loader's reading state: one definition at a time.
struct LoaderState {
    Stream* file;
    char name[MenuNameSize];
    char text[MaxItems][MaxItemLength];
    bool hot[MaxItems][MaxItemLength];
    int16_t length[MaxItems];
};

LoaderState Loader;
int PushedBack = 0;

[[noreturn]] void Fail(const char* message) {
    if (Loader.file != nullptr) StreamClose(Loader.file);
    Loader.file = nullptr;
    StdoutWrite(message);
    Terminate(1);
}

// A message that names the menu: the name comes from the file, so it is
// added as text of its own, never through a format.
[[noreturn]] void FailNaming(const char* message, const char* name, const char* after) {
    if (Loader.file != nullptr) StreamClose(Loader.file);
    Loader.file = nullptr;
    StdoutWrite(message);
    StdoutWriteRaw(name);
    StdoutWrite(after);
    Terminate(1);
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

int ReadMenuChar() {
    int c = StreamGetc(Loader.file);
    if (c == StreamEnd) Fail("Terminazione inattesa del file in lettura !\n");
    return c;
}

int SkipBlanks(int c) {
    while (IsBlank(c)) c = ReadMenuChar();
    return c;
}

void SkipPast(int wanted) {
    while (ReadMenuChar() != wanted) {
    }
}

Cell MakeCell(uint16_t colour, uint8_t character) { return static_cast<Cell>(colour + character); }

// Swaps one attribute of a cell for another, leaving every other colour.
void Recolour(Cell& cell, uint8_t from, uint8_t to) {
    if ((cell >> 8) == from) cell = static_cast<Cell>((to << 8) | (cell & 0xFF));
}

void HighlightCell(Cell& cell) {
    uint8_t attribute = static_cast<uint8_t>(cell >> 8);
    if (attribute == (Setup.TextColor >> 8)) {
        Recolour(cell, attribute, static_cast<uint8_t>(Setup.BarTextColor >> 8));
    } else if (attribute == (Setup.SpecialTextColor >> 8)) {
        Recolour(cell, attribute, static_cast<uint8_t>(Setup.BarSpecialTextColor >> 8));
    }
}

void UnhighlightCell(Cell& cell) {
    uint8_t attribute = static_cast<uint8_t>(cell >> 8);
    if (attribute == (Setup.BarTextColor >> 8)) {
        Recolour(cell, attribute, static_cast<uint8_t>(Setup.TextColor >> 8));
    } else if (attribute == (Setup.BarSpecialTextColor >> 8)) {
        Recolour(cell, attribute, static_cast<uint8_t>(Setup.SpecialTextColor >> 8));
    }
}

bool IsBar(const Menu* menu) { return menu->width == 0; }

int ImageCells(const Menu* menu) {
    if (IsBar(menu)) return BarCellCount;
    return (menu->width + 2) * (menu->itemCount + 2);
}

int BarItemStart(const Menu* menu, int item) {
    int column = 1;
    for (int i = 0; i < item; i++) column += menu->items[i].length;
    return column;
}

void FreeMenu(Menu* menu) {
    std::free(menu->items);
    std::free(menu->saveArea);
    std::free(menu->image);
    std::free(menu);
}

// Whether the finished menu fits the screen where the program shows it.
bool FitsScreen(const char* name, int width, int itemCount) {
    int column = 1;
    int row = 1;
    const MenuPlacement* place = FindMenuPlacement(name);
    if (place != nullptr) {
        column = place->column;
        row = place->row;
    }
    if (width == 0) return column == 1 && row + BarRows - 1 <= ScreenRows;
    return column + width + 1 <= ScreenColumns && row + itemCount + 1 <= ScreenRows;
}

// Reads one item's text after its opening quote into slot (when the slot
// is to be kept); returns its length.
int ReadItemText(int slot, bool keep) {
    int length = 0;
    for (;;) {
        int c = ReadMenuChar();
        bool hot = false;
        if (c == '"') break;
        if (c == '\'') {
            int marked = ReadMenuChar();
            if (marked != '\'') {
                if (ReadMenuChar() != '\'') FailNaming("Errore di sintassi nel menu ", Loader.name, "");
                c = marked;
                hot = true;
            }
        }
        if (keep) {
            if (length >= MaxItemLength) {
                FailNaming("Errore : una voce del menu ", Loader.name, " e' troppo lunga per lo schermo");
            }
            Loader.text[slot][length] = static_cast<char>(c);
            Loader.hot[slot][length] = hot;
        }
        length++;
    }
    return length;
}

// Builds the record of the definition just read, or ends the program when
// the screen could not show the menu.
Menu* BuildMenu(int declaredWidth, int itemCount, int longest) {
    if (itemCount == 0) FailNaming("Errore : il menu ", Loader.name, " non ha voci");
    int width = declaredWidth;
    if (width > 0 && longest > width) width = longest;
    if (width == 0) {
        int total = 0;
        for (int i = 0; i < itemCount; i++) total += Loader.length[i];
        if (total > BarTextColumns) {
            FailNaming("Errore : le voci del menu ", Loader.name, " superano le 78 colonne della barra");
        }
    }
    if (!FitsScreen(Loader.name, width, itemCount)) {
        FailNaming("Errore : il menu ", Loader.name, " non entra nello schermo");
    }

    Menu* menu = static_cast<Menu*>(std::calloc(1, sizeof(Menu)));
    CheckAlloc(menu);
    std::memcpy(menu->name, Loader.name, sizeof menu->name);
    menu->width = static_cast<int16_t>(width);
    menu->itemCount = static_cast<int16_t>(itemCount);
    menu->items = static_cast<MenuItem*>(std::calloc(static_cast<size_t>(itemCount), sizeof(MenuItem)));
    CheckAlloc(menu->items);
    int cells = ImageCells(menu);
    menu->saveArea = static_cast<Cell*>(std::calloc(static_cast<size_t>(cells), sizeof(Cell)));
    CheckAlloc(menu->saveArea);
    menu->image = static_cast<Cell*>(std::calloc(static_cast<size_t>(cells), sizeof(Cell)));
    CheckAlloc(menu->image);

    const Cell blank = MakeCell(Setup.TextColor, ' ');
    for (int i = 0; i < cells; i++) menu->image[i] = blank;

    int rowLength = IsBar(menu) ? ScreenColumns : width + 2;
    int barColumn = 1;
    for (int i = 0; i < itemCount; i++) {
        MenuItem& item = menu->items[i];
        item.length = Loader.length[i];
        Cell* row = IsBar(menu) ? menu->image + rowLength + barColumn : menu->image + (i + 1) * rowLength + 1;
        for (int k = 0; k < item.length; k++) {
            uint8_t c = static_cast<uint8_t>(Loader.text[i][k]);
            bool hot = Loader.hot[i][k];
            row[k] = MakeCell(hot ? Setup.SpecialTextColor : Setup.TextColor, c);
            if (!hot || c == 0) continue;
            // The newest mark goes first; a list that is full loses the
            // oldest one.
            int count = static_cast<int>(std::strlen(item.hotLetters));
            if (count == HotListSize) count--;
            std::memmove(item.hotLetters + 1, item.hotLetters, static_cast<size_t>(count));
            item.hotLetters[0] = static_cast<char>(Upper(c));
            item.hotLetters[count + 1] = '\0';
        }
        barColumn += item.length;
    }

    Cell* image = menu->image;
    if (IsBar(menu)) {
        image[0] = MakeCell(Setup.TextColor, BarTopLeft);
        image[ScreenColumns - 1] = MakeCell(Setup.TextColor, BarTopRight);
        image[ScreenColumns] = MakeCell(Setup.TextColor, BarSide);
        image[2 * ScreenColumns - 1] = MakeCell(Setup.TextColor, BarSide);
        image[2 * ScreenColumns] = MakeCell(Setup.TextColor, BarBottomLeft);
        image[3 * ScreenColumns - 1] = MakeCell(Setup.TextColor, BarBottomRight);
        for (int c = 1; c < ScreenColumns - 1; c++) {
            image[c] = MakeCell(Setup.TextColor, BarTop);
            image[2 * ScreenColumns + c] = MakeCell(Setup.TextColor, BoxHorizontal);
        }
    } else {
        int last = (itemCount + 1) * rowLength;
        image[0] = MakeCell(Setup.TextColor, BoxTopLeft);
        image[rowLength - 1] = MakeCell(Setup.TextColor, BoxTopRight);
        image[last] = MakeCell(Setup.TextColor, BoxBottomLeft);
        image[last + rowLength - 1] = MakeCell(Setup.TextColor, BoxBottomRight);
        for (int c = 1; c <= width; c++) {
            image[c] = MakeCell(Setup.TextColor, BoxHorizontal);
            image[last + c] = MakeCell(Setup.TextColor, BoxHorizontal);
        }
        for (int r = 1; r <= itemCount; r++) {
            image[r * rowLength] = MakeCell(Setup.TextColor, BoxVertical);
            image[r * rowLength + rowLength - 1] = MakeCell(Setup.TextColor, BoxVertical);
        }
    }
    return menu;
}

// Reads one definition, starting at its first character; returns the
// character that ended its item list.
int ReadDefinition(Menu** head, int c) {
    c = SkipBlanks(c);
    int used = 0;
    std::memset(Loader.name, 0, sizeof Loader.name);
    while (IsLetterOrDigit(c)) {
        if (used < MenuNameSize - 1) Loader.name[used++] = static_cast<char>(Lower(c));
        c = ReadMenuChar();
    }
    if (c != '=') SkipPast('=');

    c = SkipBlanks(ReadMenuChar());
    if (!IsDigit(c)) FailNaming("Errore di sintassi nella larghezza del menu ", Loader.name, "");
    uint32_t width = 0;
    while (IsDigit(c)) {
        if (width < WidthLimit) width = width * 10 + static_cast<uint32_t>(c - '0');
        c = ReadMenuChar();
    }
    c = SkipBlanks(c);
    if (c != ',') FailNaming("Errore : manca una virgola dopo la lunghezza nel menu ", Loader.name, "");
    if (width > static_cast<uint32_t>(MaxItemLength)) {
        FailNaming("Errore : il menu ", Loader.name, " non entra nello schermo");
    }

    // Items up to the first empty one count; the rest must still be well
    // formed but are dropped.
    int itemCount = 0;
    int longest = 0;
    bool counting = true;
    do {
        SkipPast('"');
        int length = ReadItemText(itemCount, counting && itemCount < MaxItems);
        if (length == 0) counting = false;
        if (counting && itemCount == MaxItems) {
            FailNaming("Errore : il menu ", Loader.name, " non entra nello schermo");
        }
        if (counting) {
            Loader.length[itemCount] = static_cast<int16_t>(length);
            if (length > longest) longest = length;
            itemCount++;
        }
        c = SkipBlanks(ReadMenuChar());
    } while (c == ',');

    Menu* menu = BuildMenu(static_cast<int>(width), itemCount, longest);
    menu->next = *head;
    *head = menu;
    return c;
}

Menu* Lookup(Menu* set, const char* name) {
    for (Menu* m = set; m != nullptr; m = m->next) {
        if (std::strcmp(m->name, name) == 0) return m;
    }
    StdoutWrite("Nome del menu <");
    StdoutWriteRaw(name);
    StdoutWrite("> non valido");
    Terminate(1);
}

// The first item, from the top or the left, that has the key as a hot
// letter; -1 when none has.
int FindHotLetter(const Menu* menu, int key) {
    for (int i = 0; i < menu->itemCount; i++) {
        if (key != 0 && std::strchr(menu->items[i].hotLetters, key) != nullptr) return i;
    }
    return -1;
}

void PutImage(const Menu* menu, int x, int y) {
    if (IsBar(menu)) {
        ConsolePutRect(x, y, x + ScreenColumns - 1, y + BarRows - 1, menu->image);
    } else {
        ConsolePutRect(x, y, x + menu->width + 1, y + menu->itemCount + 1, menu->image);
    }
}

int ShowDropDown(Menu* menu, int x, int y, int selection) {
    int rowLength = menu->width + 2;
    ConsoleGetRect(x, y, x + menu->width + 1, y + menu->itemCount + 1, menu->saveArea);
    int current = selection % menu->itemCount;
    for (int i = 0; i < menu->itemCount; i++) UnhighlightRow(menu->image, i + 1, rowLength);
    HighlightRow(menu->image, current + 1, rowLength);
    PutImage(menu, x, y);
    for (;;) {
        int key = ReadKey();
        if (key == KeyCodeDown || key == KeyCodeUp) {
            UnhighlightRow(menu->image, current + 1, rowLength);
            if (key == KeyCodeDown) {
                current = (current + 1) % menu->itemCount;
            } else {
                current = current == 0 ? menu->itemCount - 1 : current - 1;
            }
            HighlightRow(menu->image, current + 1, rowLength);
            PutImage(menu, x, y);
        } else if (key == KeyEnter) {
            return current;
        } else if (key == KeyEsc) {
            return -1;
        } else if (key == KeyCodeLeft || key == KeyCodeRight) {
            // The bar under us gets the key and moves its own highlight.
            UnreadKey(key);
            return -1;
        } else if (key >= ExtendedBase) {
            continue;
        } else {
            int upper = Upper(key);
            int found = FindHotLetter(menu, upper);
            if (found < 0) return -upper;
            UnhighlightRow(menu->image, current + 1, rowLength);
            HighlightRow(menu->image, found + 1, rowLength);
            PutImage(menu, x, y);
            return found;
        }
    }
}

int ShowBar(Menu* menu, int x, int y, int selection) {
    ConsoleGetRect(x, y, x + ScreenColumns - 1, y + BarRows - 1, menu->saveArea);
    int current = selection % menu->itemCount;
    for (int i = 0; i < menu->itemCount; i++) UnhighlightBarItem(menu, i);
    HighlightBarItem(menu, current);
    PutImage(menu, x, y);
    for (;;) {
        int key = ReadKey();
        int next = current;
        if (key == KeyEnter || key == KeyCodeDown) return current;
        if (key == KeyEsc) return -1;
        if (key == KeyCodeRight) {
            next = (current + 1) % menu->itemCount;
        } else if (key == KeyCodeLeft || key == KeyCodeUp) {
            next = current == 0 ? menu->itemCount - 1 : current - 1;
        } else if (key >= ExtendedBase) {
            continue;
        } else {
            int upper = Upper(key);
            next = FindHotLetter(menu, upper);
            if (next < 0) return -upper;
        }
        UnhighlightBarItem(menu, current);
        HighlightBarItem(menu, next);
        PutImage(menu, x, y);
        return next;
    }
}

}  // namespace

const MenuPlacement* FindMenuPlacement(const char* name) {
    for (const MenuPlacement& place : MenuPlacements) {
        if (std::strcmp(place.name, name) == 0) return &place;
    }
    return nullptr;
}

void CheckAlloc(const void* p) {
    if (p != nullptr) return;
    StdoutWrite("Memeoria insufficiente !\n");
    Terminate(1);
}

Menu* LoadMenus(const char* fileName) {
    MenusReset();
    std::memset(&Loader, 0, sizeof Loader);
    Loader.file = StreamOpen(fileName, "r");
    if (Loader.file == nullptr) {
        ReportFileProblem(fileName, "apertura non riuscita");
        Fail("Errore di apertura del file dei menu!\n");
    }

    // The menus go straight into MenuSet, so that what a refused file had
    // built is still reachable (MenusReset frees it).
    int c = ReadMenuChar();
    for (;;) {
        c = ReadDefinition(&MenuSet, c);
        if (c != ';') break;
        c = ReadMenuChar();
    }
    StreamClose(Loader.file);
    Loader.file = nullptr;
    return MenuSet;
}

void MenusReset() {
    while (MenuSet != nullptr) {
        Menu* next = MenuSet->next;
        FreeMenu(MenuSet);
        MenuSet = next;
    }
    PushedBack = 0;
}

int ShowMenu(Menu* set, const char* name, int x, int y, int selection) {
    Menu* menu = Lookup(set, name);
    if (menu->itemCount <= 0) return -1;
    if (selection < 0) selection = 0;
    if (IsBar(menu)) return ShowBar(menu, x, y, selection);
    return ShowDropDown(menu, x, y, selection);
}

void HideMenu(Menu* set, const char* name, int x, int y) {
    Menu* menu = Lookup(set, name);
    if (IsBar(menu)) {
        ConsolePutRect(x, y, x + ScreenColumns - 1, y + BarRows - 1, menu->saveArea);
    } else {
        ConsolePutRect(x, y, x + menu->width + 1, y + menu->itemCount + 1, menu->saveArea);
    }
}

int RecolourMenus(Menu* set, int text, int special, int bar, int barSpecial) {
    if (text == special || text == bar || text == barSpecial || special == bar || special == barSpecial ||
        bar == barSpecial) {
        return 0;
    }
    // Two passes through colours no role uses, so that a new colour equal
    // to another role's old one cannot be taken for that role.
    const uint8_t oldColour[4] = {
        static_cast<uint8_t>(Setup.TextColor >> 8), static_cast<uint8_t>(Setup.SpecialTextColor >> 8),
        static_cast<uint8_t>(Setup.BarTextColor >> 8), static_cast<uint8_t>(Setup.BarSpecialTextColor >> 8)};
    const uint8_t newColour[4] = {static_cast<uint8_t>(text), static_cast<uint8_t>(special),
                                  static_cast<uint8_t>(bar), static_cast<uint8_t>(barSpecial)};
    constexpr uint8_t Provisional = 0x80;
    for (Menu* m = set; m != nullptr; m = m->next) {
        int cells = ImageCells(m);
        for (int i = 0; i < cells; i++) {
            uint8_t attribute = static_cast<uint8_t>(m->image[i] >> 8);
            for (int role = 0; role < 4; role++) {
                if (attribute == oldColour[role]) {
                    Recolour(m->image[i], attribute, static_cast<uint8_t>(Provisional + role));
                    break;
                }
            }
        }
        for (int i = 0; i < cells; i++) {
            uint8_t attribute = static_cast<uint8_t>(m->image[i] >> 8);
            if (attribute >= Provisional && attribute < Provisional + 4) {
                Recolour(m->image[i], attribute, newColour[attribute - Provisional]);
            }
        }
    }
    Setup.TextColor = static_cast<uint16_t>(newColour[0] << 8);
    Setup.SpecialTextColor = static_cast<uint16_t>(newColour[1] << 8);
    Setup.BarTextColor = static_cast<uint16_t>(newColour[2] << 8);
    Setup.BarSpecialTextColor = static_cast<uint16_t>(newColour[3] << 8);
    return 1;
}

int ReadKey() {
    if (PushedBack != 0) {
        int key = PushedBack;
        PushedBack = 0;
        return key;
    }
    int key = KeyGet();
    if (key == KeyExtended) return KeyGet() + ExtendedBase;
    return key;
}

void UnreadKey(int key) { PushedBack = key; }

void ClearPushBack() { PushedBack = 0; }

void HighlightRow(Cell* cells, int row, int rowLength) {
    if (cells == nullptr || row < 0 || rowLength <= 0) return;
    for (int i = 0; i < rowLength; i++) HighlightCell(cells[row * rowLength + i]);
}

void UnhighlightRow(Cell* cells, int row, int rowLength) {
    if (cells == nullptr || row < 0 || rowLength <= 0) return;
    for (int i = 0; i < rowLength; i++) UnhighlightCell(cells[row * rowLength + i]);
}

void HighlightBarItem(Menu* menu, int item) {
    if (menu == nullptr || item < 0 || item >= menu->itemCount) return;
    Cell* row = menu->image + ScreenColumns + BarItemStart(menu, item);
    for (int k = 0; k < menu->items[item].length; k++) HighlightCell(row[k]);
}

void UnhighlightBarItem(Menu* menu, int item) {
    if (menu == nullptr || item < 0 || item >= menu->itemCount) return;
    Cell* row = menu->image + ScreenColumns + BarItemStart(menu, item);
    for (int k = 0; k < menu->items[item].length; k++) UnhighlightCell(row[k]);
}
