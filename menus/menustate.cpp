// The menus' shared state: the placement of each menu checked against the
// loader's table, the remembered selections, the entries named, the
// drop-downs open now, and the fields on the status lines.
#include "menus/menustate.h"

#include <cstring>

#include "common/hextext.h"
#include "ui/dialogs.h"
#include "ui/menus.h"

// The loop names its menus by their place in the placement table; these
// checks keep the two from drifting apart.
constexpr bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

static_assert(MenuPlacementCount == MenuCount);
static_assert(SameName(MenuPlacements[MenuMain].name, "principale"));
static_assert(SameName(MenuPlacements[MenuFile].name, "file"));
static_assert(SameName(MenuPlacements[MenuEprom].name, "eprom"));
static_assert(SameName(MenuPlacements[MenuRam].name, "ram"));
static_assert(SameName(MenuPlacements[MenuSettings].name, "impostazioni"));
static_assert(SameName(MenuPlacements[MenuTypes].name, "tipieprom"));
static_assert(SameName(MenuPlacements[MenuFrom].name, "dadove"));
static_assert(SameName(MenuPlacements[MenuInto].name, "adove"));
static_assert(SameName(MenuPlacements[MenuSpeed].name, "velocita"));
static_assert(SameName(MenuPlacements[MenuColours].name, "colori"));
static_assert(SameName(MenuPlacements[MenuCalibration].name, "tarature"));

int16_t LoopOn = 1;
int16_t FullRedraw = 1;
char Entry[NameSize];
static int Selection[MenuCount];
// Of each menu, the entries that both the menu file lists and the loop
// knows by name, found once when the loop starts on the loaded menus.
static int Named[MenuCount];
// The drop-downs on the screen now: a device operation closes them before
// its bar appears, so that the bar never covers a menu, and their own
// closing then has nothing left to do.
static bool Open[MenuCount];

void MenuStateReset() {
    LoopOn = 1;
    FullRedraw = 1;
    std::memset(Selection, 0, sizeof Selection);
    std::memset(Named, 0, sizeof Named);
    std::memset(Open, 0, sizeof Open);
    std::memset(Entry, 0, sizeof Entry);
}

int Show(MenuId id) {
    const MenuPlacement& place = MenuPlacements[id];
    Open[id] = id != MenuMain;
    int c = ShowMenu(MenuSet, place.name, place.column, place.row, Selection[id]);
    if (c >= 0) Selection[id] = c;
    return c;
}

int ShowNamed(MenuId id) {
    int c = Show(id);
    return c >= 0 && c < Named[id] ? c : -1;
}

template <typename Choice>
static void Name(MenuId id) {
    int listed = MenuItemCount(MenuSet, MenuPlacements[id].name);
    int known = static_cast<int>(Choice::Count);
    Named[id] = listed < known ? listed : known;
}

void NameEntries() {
    Name<MainEntry>(MenuMain);
    Name<FileEntry>(MenuFile);
    Name<EpromEntry>(MenuEprom);
    Name<RamEntry>(MenuRam);
    Name<SettingsEntry>(MenuSettings);
    Name<PlaceEntry>(MenuFrom);
    Name<PlaceEntry>(MenuInto);
}

void Hide(MenuId id) {
    if (!Open[id]) return;
    Open[id] = false;
    const MenuPlacement& place = MenuPlacements[id];
    HideMenu(MenuSet, place.name, place.column, place.row);
}

void CloseMenusForRun() {
    for (int id = MenuCount - 1; id > MenuMain; id--) Hide(static_cast<MenuId>(id));
}

// An open field stands out from the status line it is drawn over (the
// file-name and RAM labels are the status lines' own): in the message
// colour until the status line is drawn again.
uint8_t LabelAttribute() { return static_cast<uint8_t>(Setup.BarSpecialTextColor >> 8); }
uint8_t EditAttribute() { return static_cast<uint8_t>(Setup.SpecialTextColor >> 8); }

uint32_t AskHex(const char* label, int row, const char* initial) {
    EditField(label, FieldColumn, row, AddressDigits, LabelAttribute(), EditAttribute(), initial, Entry,
              sizeof Entry);
    return ParseHex(Entry);
}
