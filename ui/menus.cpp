// Menu display and selection: showing and hiding a menu by name with its
// save area, moving the highlight by re-colouring the ready-made image in
// place, re-colouring every menu for new colours, and the keyboard reader
// with its one-key push-back slot, through which a drop-down hands the bar
// a Left or Right key.
#include "ui/menus.h"

#include <cstring>

#include "common/setup.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "ui/progress.h"

namespace {

// Each menu carries a finished screen image, which this code edits by swapping colours and then
// copies to the screen whole. ShowMenu finds the menu, saves the cells it will cover, draws it and
// reads keys until one gives a result: an entry's index, -1, or the negated code of an unmatched
// key. The highlight exists only as colours in the image, so undoing it relies on the four Setup
// colours being distinct. HideMenu puts the saved cells back and needs the same position ShowMenu
// was given.
constexpr int ExtendedBase = 0xFF00;

// 0 marks the slot empty, so a key of value 0 cannot be pushed back.
int PushedBack = 0;

// Hot letters are stored in upper case, so typed keys are folded before the search; codes outside
// a to z pass unchanged.
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Swaps one attribute of a cell for another, leaving every other colour.
void Recolour(Cell& cell, uint8_t from, uint8_t to) {
    // The attribute is the high byte and the character the low one: 0x1741 recoloured from 0x17 to
    // 0x71 becomes 0x7141.
    if ((cell >> 8) == from) cell = static_cast<Cell>((to << 8) | (cell & 0xFF));
}

// Maps the two normal colours to their bar counterparts. A cell in neither colour is left alone,
// so highlighting twice does no harm.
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

// Starts at 1 to skip the left frame cell. With items of length 12 and 7, item 2 starts at 1 + 12
// + 7 = 20.
int BarItemStart(const Menu* menu, int item) {
    int column = 1;
    for (int i = 0; i < item; i++) column += menu->items[i].length;
    return column;
}

// An unknown name is reported on standard output and ends the program with status 1, so callers
// use the result without a null check.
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
    if (MenuIsBar(menu)) {
        ConsolePutRect(x, y, x + ScreenColumns - 1, y + MenuBarRows - 1, menu->image);
    } else {
        // The corners are inclusive and take in the frame: width 10 with 4 items at (2, 3) covers
        // columns 2 to 13 and rows 3 to 8, the 72 cells MenuImageCells counts.
        ConsolePutRect(x, y, x + menu->width + 1, y + menu->itemCount + 1, menu->image);
    }
}

int ShowDropDown(Menu* menu, int x, int y, int selection) {
    int rowLength = menu->width + 2;
    // Must come before PutImage, or the save area would hold the menu itself instead of what
    // HideMenu has to restore.
    ConsoleGetRect(x, y, x + menu->width + 1, y + menu->itemCount + 1, menu->saveArea);
    int current = selection % menu->itemCount;
    // The image keeps its highlight from the last showing, so every row is reset first. Row 0 is
    // the top frame, hence i + 1.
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
            // A key that is no hot letter goes back negated, so the caller can act on it: 'q' is
            // folded to 81 and returns -81.
            if (found < 0) return -upper;
            // Unhighlighting comes first because found may equal current; the other order would
            // then erase the new highlight.
            UnhighlightRow(menu->image, current + 1, rowLength);
            HighlightRow(menu->image, found + 1, rowLength);
            PutImage(menu, x, y);
            return found;
        }
    }
}

// Unlike a drop-down, the bar returns as soon as its highlight moves, with the new entry as the
// result. The loop repeats only for extended keys it does not handle.
int ShowBar(Menu* menu, int x, int y, int selection) {
    ConsoleGetRect(x, y, x + ScreenColumns - 1, y + MenuBarRows - 1, menu->saveArea);
    int current = selection % menu->itemCount;
    for (int i = 0; i < menu->itemCount; i++) UnhighlightBarItem(menu, i);
    HighlightBarItem(menu, current);
    PutImage(menu, x, y);
    for (;;) {
        int key = ReadKey();
        int next = current;
        // Down chooses the current entry just as Enter does, while Up moves the highlight like
        // Left.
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

int ShowMenu(Menu* set, const char* name, int x, int y, int selection) {
    Menu* menu = Lookup(set, name);
    // An empty menu returns before anything is saved or drawn, which also keeps the modulo by
    // itemCount from dividing by zero.
    if (menu->itemCount <= 0) return -1;
    // Only negative selections are handled here; one too large wraps later, so 7 in a menu of 5
    // entries starts at entry 2.
    if (selection < 0) selection = 0;
    if (MenuIsBar(menu)) return ShowBar(menu, x, y, selection);
    return ShowDropDown(menu, x, y, selection);
}

void HideMenu(Menu* set, const char* name, int x, int y) {
    Menu* menu = Lookup(set, name);
    if (MenuIsBar(menu)) {
        ConsolePutRect(x, y, x + ScreenColumns - 1, y + MenuBarRows - 1, menu->saveArea);
    } else {
        ConsolePutRect(x, y, x + menu->width + 1, y + menu->itemCount + 1, menu->saveArea);
    }
}

int RecolourMenus(Menu* set, int text, int special, int bar, int barSpecial) {
    // Two roles sharing a colour could not be told apart when a highlight is undone, so such a set
    // is refused with 0 and nothing changed.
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
        int cells = MenuImageCells(m);
        for (int i = 0; i < cells; i++) {
            uint8_t attribute = static_cast<uint8_t>(m->image[i] >> 8);
            for (int role = 0; role < 4; role++) {
                if (attribute == oldColour[role]) {
                    // The role is kept in the provisional colour: a bar text cell, role 2, becomes
                    // 0x82, and the second pass takes newColour[0x82 - 0x80].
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
    // Setup has to follow the images, since highlighting recognises cells by these values. Colours
    // sit in the high byte, so 0x1F is stored as 0x1F00.
    Setup.TextColor = static_cast<uint16_t>(newColour[0] << 8);
    Setup.SpecialTextColor = static_cast<uint16_t>(newColour[1] << 8);
    Setup.BarTextColor = static_cast<uint16_t>(newColour[2] << 8);
    Setup.BarSpecialTextColor = static_cast<uint16_t>(newColour[3] << 8);
    return 1;
}

// A pushed-back key is returned first and leaves any notice standing; only a key fetched from the
// keyboard clears it.
int ReadKey() {
    if (PushedBack != 0) {
        int key = PushedBack;
        PushedBack = 0;
        return key;
    }
    int key = KeyGet();
    // A notice of the last operation's outcome stays until this key.
    ClearNotice();
    // An extended key arrives as two reads, joined into one code above the plain keys: a second
    // value of 0x4B gives 0xFF4B.
    if (key == KeyExtended) return KeyGet() + ExtendedBase;
    return key;
}

// There is one slot, so a second call before ReadKey replaces the first key.
void UnreadKey(int key) { PushedBack = key; }

void ClearPushBack() { PushedBack = 0; }

// The row counts from 0 at the top frame, and rowLength includes both side frame cells. The row
// has no upper check here, so the caller must keep it inside the image.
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
    // Adding ScreenColumns skips the top frame row, as a bar's items lie on the second of its
    // three rows.
    Cell* row = menu->image + ScreenColumns + BarItemStart(menu, item);
    for (int k = 0; k < menu->items[item].length; k++) HighlightCell(row[k]);
}

void UnhighlightBarItem(Menu* menu, int item) {
    if (menu == nullptr || item < 0 || item >= menu->itemCount) return;
    Cell* row = menu->image + ScreenColumns + BarItemStart(menu, item);
    for (int k = 0; k < menu->items[item].length; k++) UnhighlightCell(row[k]);
}

int MenuImageCells(const Menu* menu) {
    if (MenuIsBar(menu)) return MenuBarRows * ScreenColumns;
    return (menu->width + 2) * (menu->itemCount + 2);
}
