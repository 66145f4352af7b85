// The menu file loader. The menu file is read once into ready-made screen
// images, so that showing a menu is one block copy and moving its highlight
// is re-colouring cells in place. The loader also refuses files whose menus
// would be drawn off the screen where the program shows them; a defect of
// any kind ends the program with one line of text, and one on standard
// error naming the file and the line where the defect was found; the end
// is the program's orderly one (settings saved, programmer given back).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/setup.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ui/menus.h"

Menu* MenuSet = nullptr;

namespace {

// Limits of what the screen can hold: a drop-down at column 1 has room for
// 78 columns between its frame lines, at row 1 for 23 items; a bar for 78
// columns of item texts. Longer texts and lists are refused while they are
// read, before anything is stored.
constexpr int MaxItemLength    = ScreenColumns - 2;  // item text, in characters
constexpr int MaxItems         = ScreenColumns - 2;  // items kept of one menu
constexpr int BarTextColumns   = ScreenColumns - 2;  // a bar's row 1 inside its frame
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

// The loader's reading state: one definition at a time.
struct LoaderState {
    Stream* file;
    char fileName[256];
    long line;          // of the character read last
    bool afterNewline;  // that character ended a line
    char name[MenuNameSize];
    char text[MaxItems][MaxItemLength];
    bool hot[MaxItems][MaxItemLength];
    int16_t length[MaxItems];
};

LoaderState Loader;

// The line on standard error: the file, the line, the message without its
// line end (the menu name in it is printable: letters and digits only).
void ReportAtLine(const char* message, const char* name, const char* after) {
    char reason[200];
    std::snprintf(reason, sizeof reason, "riga %ld: %s%s%s", Loader.line, message, name, after);
    size_t n = std::strlen(reason);
    while (n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == ' ')) reason[--n] = '\0';
    ReportProblem(Loader.fileName, reason);
}

// A message that names the menu: the name comes from the file, so it is
// added as text of its own, never through a format.
[[noreturn]] void FailNaming(const char* message, const char* name, const char* after) {
    if (Loader.file != nullptr) StreamClose(Loader.file);
    Loader.file = nullptr;
    ReportAtLine(message, name, after);
    StdoutWrite(message);
    StdoutWriteRaw(name);
    StdoutWrite(after);
    EndFatally();
}

[[noreturn]] void Fail(const char* message) { FailNaming(message, "", ""); }

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

int ReadMenuChar() {
    if (Loader.afterNewline) Loader.line++;
    int c = StreamGetc(Loader.file);
    Loader.afterNewline = c == '\n';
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
    if (width == 0) return column == 1 && row + MenuBarRows - 1 <= ScreenRows;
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
    int cells = MenuImageCells(menu);
    menu->saveArea = static_cast<Cell*>(std::calloc(static_cast<size_t>(cells), sizeof(Cell)));
    CheckAlloc(menu->saveArea);
    menu->image = static_cast<Cell*>(std::calloc(static_cast<size_t>(cells), sizeof(Cell)));
    CheckAlloc(menu->image);

    const Cell blank = MakeCell(Setup.TextColor, ' ');
    for (int i = 0; i < cells; i++) menu->image[i] = blank;

    int rowLength = MenuIsBar(menu) ? ScreenColumns : width + 2;
    int barColumn = 1;
    for (int i = 0; i < itemCount; i++) {
        MenuItem& item = menu->items[i];
        item.length = Loader.length[i];
        Cell* row = MenuIsBar(menu) ? menu->image + rowLength + barColumn : menu->image + (i + 1) * rowLength + 1;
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
    if (MenuIsBar(menu)) {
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

}  // namespace

const MenuPlacement* FindMenuPlacement(const char* name) {
    for (const MenuPlacement& place : MenuPlacements) {
        if (std::strcmp(place.name, name) == 0) return &place;
    }
    return nullptr;
}

void CheckAlloc(const void* p) {
    if (p != nullptr) return;
    ReportProblem("memoria", "esaurita");
    StdoutWrite("Memeoria insufficiente !\n");
    EndFatally();
}

Menu* LoadMenus(const char* fileName) {
    MenusReset();
    std::memset(&Loader, 0, sizeof Loader);
    std::snprintf(Loader.fileName, sizeof Loader.fileName, "%s", fileName);
    Loader.line = 1;
    Loader.file = StreamOpen(fileName, "r");
    if (Loader.file == nullptr) {
        ReportFileProblem(fileName, "apertura non riuscita");
        StdoutWrite("Errore di apertura del file dei menu!\n");
        EndFatally();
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

const char* MenuFileLoaded() { return Loader.fileName; }

void MenusReset() {
    while (MenuSet != nullptr) {
        Menu* next = MenuSet->next;
        FreeMenu(MenuSet);
        MenuSet = next;
    }
    ClearPushBack();
}
