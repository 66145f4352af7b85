// Menus: the menu records with their finished screen images, built by the
// loader (menuloader.cpp) from the menu definition file, and shown, hidden,
// re-coloured and read from the keyboard by the display (menus.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/keys.h"

constexpr int MenuNameSize = 33;  // 32 characters + terminator

struct MenuItem {
    char hotLetters[16];  // upper case, the last marked one first; 0-ended
    int16_t length;
};

struct Menu {
    char name[MenuNameSize];
    int16_t width;      // 0: bar menu; else inner width of a drop-down
    int16_t itemCount;
    MenuItem* items;
    Cell* saveArea;
    Cell* image;
    Menu* next;
};

constexpr int MenuBarRows = 3;  // a bar: top frame, the items, bottom frame

// A bar is declared with width 0 and spans the screen; its image and save
// area hold three whole rows, a drop-down's its frame and items.
inline bool MenuIsBar(const Menu* menu) { return menu->width == 0; }
int MenuImageCells(const Menu* menu);

// Where the interactive phase shows each menu: the 1-based column and row
// of its top-left frame corner. The loader refuses a menu file whose menus
// would not fit the screen here; menus it does not name are held to (1, 1).
struct MenuPlacement {
    const char* name;
    int column;
    int row;
};

constexpr MenuPlacement MenuPlacements[] = {
    {"principale",   1,  1},   // the bar
    {"file",         2,  3},   // bar entry 0
    {"eprom",        10, 3},   // bar entry 1
    {"ram",          28, 3},   // bar entry 2
    {"impostazioni", 44, 3},   // bar entry 3
    {"tipieprom",    11, 5},   // eprom entry 0
    {"dadove",       11, 6},   // eprom entry 1
    {"adove",        11, 10},  // eprom entry 6
    {"velocita",     45, 7},   // impostazioni entry 0
    {"colori",       45, 8},   // impostazioni entry 3
    {"tarature",     45, 10},  // impostazioni entry 6
};
constexpr int MenuPlacementCount = sizeof MenuPlacements / sizeof MenuPlacements[0];

// The placement of a menu by name, nullptr for a name the program never
// shows.
const MenuPlacement* FindMenuPlacement(const char* name);

// The loaded menus (head of the list), nullptr before LoadMenus.
extern Menu* MenuSet;

// Ends the program with "Memeoria insufficiente !\n" when p is nullptr.
void CheckAlloc(const void* p);

// The loader.

// Reads the menu file; on any defect prints its message and ends the
// program with status 1. Sets MenuSet and returns it.
Menu* LoadMenus(const char* fileName);
// The name LoadMenus was given last, for messages about its menus.
const char* MenuFileLoaded();
// Frees MenuSet (tests).
void MenusReset();

// The display.

int ShowMenu(Menu* set, const char* name, int x, int y, int selection);
// How many entries the menu of that name has in the set; 0 when the set
// has no such menu.
int MenuItemCount(const Menu* set, const char* name);
void HideMenu(Menu* set, const char* name, int x, int y);
int RecolourMenus(Menu* set, int text, int special, int bar, int barSpecial);

int ReadKey();
void UnreadKey(int key);
void ClearPushBack();

void HighlightRow(Cell* cells, int row, int rowLength);
void UnhighlightRow(Cell* cells, int row, int rowLength);
void HighlightBarItem(Menu* menu, int item);
void UnhighlightBarItem(Menu* menu, int item);
