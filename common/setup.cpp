// Setup and its address rules. The rules differ on purpose where a block
// would run past 7FFFFh: the batch rules were written for replaying saved
// configurations, the menu rules for a user typing one value at a time.
#include "common/setup.h"

#include <cstring>

#include "platform/files.h"

SetupRecord Setup;
RunStateRecord RunState;

void SetAllStatusDirty(int16_t value) {
    StatusDirtyFlags& d = Setup.StatusDirty;
    d.PathDirty = d.FileNameDirty = d.EpromAddressDirty = d.SaveFfDirty = value;
    d.ComPortDirty = d.SpeedDirty = d.RamBaseDirty = d.RamTopDirty = value;
    d.EpromTypeDirty = d.BlockLengthDirty = value;
}

void SetupReset() {
    std::memset(&Setup, 0, sizeof Setup);
    Setup.ComPort = 1;
    Setup.PortBase = 0;
    Setup.SetSpeed = 9600;
    Setup.TextColor = 0x0200;
    Setup.SpecialTextColor = 0x0C00;
    Setup.BarTextColor = 0x7200;
    Setup.BarSpecialTextColor = 0x7C00;
    Setup.SwapFf = 1;
    Setup.TimingExponent = 10;
    SetAllStatusDirty(1);

    std::memset(&RunState, 0, sizeof RunState);
    RunState.Running = 1;
    RunState.MenuWanted = 1;
    RunState.Verify = true;
    RunState.ColourCopy[0] = Setup.TextColor >> 8;
    RunState.ColourCopy[1] = Setup.SpecialTextColor >> 8;
    RunState.ColourCopy[2] = Setup.BarTextColor >> 8;
    RunState.ColourCopy[3] = Setup.BarSpecialTextColor >> 8;
}

// Linux paths and names are made of these as a rule (/tmp/fw/blink-v2.hex,
// my_prog.hex). A name the prompts take must come back whole when the saved
// configuration is replayed, so the prompts keep to the same class.
bool IsNameCharacter(int c) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    return letter || digit || c == '\\' || c == ':' || c == '.' || c == '/' || c == '_' || c == '-';
}

void SetName(char* field, const char* value) {
    std::strncpy(field, value, NameSize - 1);
    field[NameSize - 1] = '\0';
}

void AddDefaultExtension(char* field, const char* ext) {
    if (std::strchr(field, '.') != nullptr) return;
    size_t used = std::strlen(field);
    size_t room = NameSize - 1 - used;
    std::strncat(field, ext, room);
}

char* CurrentDirectoryPath(char* buffer) {
    CurrentDirectory(buffer, NameSize);
    return buffer;
}

void SetEpromAddress(uint32_t value) { Setup.EpromAddress = value & RamAddressMask; }

void SetRamBaseBatch(uint32_t value) {
    Setup.RamBaseAddress = value & RamAddressMask;
    Setup.RamTopAddress = (Setup.RamBaseAddress + Setup.BlockLength - 1) & RamAddressMask;
    if (Setup.RamBaseAddress > Setup.RamTopAddress) {
        Setup.RamTopAddress = Setup.RamBaseAddress;
        Setup.BlockLength = 1;
    }
}

void SetRamTop(uint32_t value) {
    Setup.RamTopAddress = value & RamAddressMask;
    if (Setup.RamBaseAddress > Setup.RamTopAddress) Setup.RamBaseAddress = Setup.RamTopAddress;
    Setup.BlockLength = Setup.RamTopAddress - Setup.RamBaseAddress + 1;
}

void SetBlockLengthBatch(uint32_t value) {
    Setup.BlockLength = value;
    uint32_t t = Setup.RamBaseAddress + Setup.BlockLength - 1;
    Setup.RamTopAddress = t & RamAddressMask;
    if (t != Setup.RamTopAddress) {
        Setup.RamBaseAddress = Setup.RamTopAddress;
        Setup.BlockLength = 1;
    }
}

// The tail shared by the RAM base and block length entries of the menus.
static void FitTopMenu() {
    uint32_t t = Setup.RamBaseAddress + Setup.BlockLength - 1;
    Setup.RamTopAddress = t & RamAddressMask;
    Setup.StatusDirty.RamTopDirty = 1;
    if (t != Setup.RamTopAddress) {
        Setup.RamTopAddress = Setup.RamBaseAddress;
        Setup.BlockLength = 1;
        Setup.StatusDirty.BlockLengthDirty = 1;
    }
}

void SetRamBaseMenu(uint32_t value) {
    Setup.RamBaseAddress = value & RamAddressMask;
    Setup.StatusDirty.RamBaseDirty = 1;
    FitTopMenu();
}

void SetRamTopMenu(uint32_t value) {
    uint32_t oldBase = Setup.RamBaseAddress;
    SetRamTop(value);
    Setup.StatusDirty.RamTopDirty = 1;
    if (Setup.RamBaseAddress != oldBase) Setup.StatusDirty.RamBaseDirty = 1;
    Setup.StatusDirty.BlockLengthDirty = 1;
}

void SetBlockLengthMenu(uint32_t value) {
    Setup.BlockLength = value % 0x80001u;
    Setup.StatusDirty.BlockLengthDirty = 1;
    FitTopMenu();
}

void SetEpromEndMenu(uint32_t value) {
    Setup.ProgramAddress = value & RamAddressMask;
    if (Setup.ProgramAddress > Setup.EpromAddress) {
        Setup.BlockLength = Setup.ProgramAddress - Setup.EpromAddress + 1;
        Setup.RamTopAddress = Setup.RamBaseAddress + Setup.BlockLength - 1;
        Setup.StatusDirty.RamTopDirty = 1;
        Setup.StatusDirty.BlockLengthDirty = 1;
        Setup.StatusDirty.EpromAddressDirty = 1;
    }
}
