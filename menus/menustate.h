// What the menus of the interactive phase share: which menu is which, the
// entries of each by name, the status-line fields, and the loop's state
// with the calls that show, hide and ask.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/setup.h"

// The menus this loop shows, in the order of the placement table that the
// menu loader checks the menu file against.
enum MenuId {
    MenuMain = 0,
    MenuFile,
    MenuEprom,
    MenuRam,
    MenuSettings,
    MenuTypes,
    MenuFrom,
    MenuInto,
    MenuSpeed,
    MenuColours,
    MenuCalibration,
    MenuCount
};

// The entries of each menu the loop acts on, in the order the menu file
// lists them. The second-level menus of types, speeds, colours and
// calibrations are read as indices into their own tables.
enum class MainEntry { File, Eprom, Ram, Settings, Count, None = -1 };
enum class FileEntry { Name, RunProgram, Shell, Resynchronise, Quit, Count, None = -1 };
enum class EpromEntry {
    Type,
    Program,
    BlankCheck,
    StartAddress,
    EndAddress,
    BlockLength,
    Read,
    Compare,
    Command0E,
    Command0F,
    Signature,
    Command12,
    Count,
    None = -1
};
enum class RamEntry { Edit, StartAddress, EndAddress, BlockLength, Clear, Load, Save, Count, None = -1 };
enum class SettingsEntry { Speed, ProgramName, SwapFf, Colours, Com1, Com2, Calibration, Information, Count, None = -1 };
// "dadove" and "adove": where programming takes its data from, where
// reading puts it.
enum class PlaceEntry { Ram, File, Count, None = -1 };

// Entry fields on the status lines (1-based column, row) and their widths.
constexpr int FieldColumn      = 3;   // every entry field starts here
constexpr int ExecNameRow      = 17;  // the file-name line
constexpr int EpromAddressRow  = 18;
constexpr int RamBaseRow       = 19;
constexpr int RamTopRow        = 20;
constexpr int BlockLengthRow   = 21;
constexpr int AddressDigits    = 5;   // addresses and lengths, in hex
constexpr int ExecNameWidth    = 40;

// What the user sees of a message built here; the rest is cut.
constexpr size_t ShownMessageLength = 70;

constexpr uint8_t PlainAttribute = 0x07;  // around external programs

// Menu-loop state: the loop runs while LoopOn is 1; FullRedraw asks for the
// whole status screen at the next round.
extern int16_t LoopOn;
extern int16_t FullRedraw;
// The entry buffer: big enough to give back a whole 255-character program
// name that the user left untouched.
extern char Entry[NameSize];

// Selections, names and open drop-downs back to start.
void MenuStateReset();
// Shows a menu at its place with its remembered selection; the entry
// chosen, or -1.
int Show(MenuId id);
// The same, as an entry the loop knows by name, or -1 (None).
int ShowNamed(MenuId id);
template <typename Choice>
Choice ShowEntries(MenuId id) {
    return static_cast<Choice>(ShowNamed(id));
}
// The entries of the menus just loaded: one a file lists beyond those the
// loop knows does nothing, and one it leaves out cannot be chosen.
void NameEntries();
void Hide(MenuId id);
// Before a bar: every open drop-down goes, the second level first.
void CloseMenusForRun();
// The colours of an open field and of its label.
uint8_t LabelAttribute();
uint8_t EditAttribute();
// An address or length field on a status line; the value typed, in hex.
uint32_t AskHex(const char* label, int row, const char* initial);
