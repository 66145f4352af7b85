// Setup: the one program-wide record of settings and state, the run state
// of the driver, and the address rules that keep the RAM block's base, top
// and length consistent. Every subsystem reads Setup; the address fields
// change only through the rules declared here.
#pragma once
#include <cstdint>

struct StatusDirtyFlags {
    int16_t PathDirty;
    int16_t FileNameDirty;
    int16_t EpromAddressDirty;
    int16_t SaveFfDirty;
    int16_t ComPortDirty;
    int16_t SpeedDirty;
    int16_t RamBaseDirty;
    int16_t RamTopDirty;
    int16_t EpromTypeDirty;
    int16_t BlockLengthDirty;
};

constexpr int NameSize = 256;  // FileName, ExecFilename: 255 characters + 0

struct SetupRecord {
    int16_t ComPort;           // 1 = COM1, 2 = COM2
    uint16_t PortBase;         // 3F8h, 2F8h, 0 while no port is open
    int32_t SetSpeed;          // baud
    int16_t EpromType;         // device-type code
    uint32_t EpromAddress;
    uint32_t RamBaseAddress;
    uint32_t RamTopAddress;
    uint32_t BlockLength;
    uint32_t ProgramAddress;
    char FileName[NameSize];
    char ExecFilename[NameSize];
    // Colours: PC attribute shifted left by 8, so colour + character = cell.
    uint16_t TextColor;
    uint16_t SpecialTextColor;
    uint16_t BarTextColor;
    uint16_t BarSpecialTextColor;
    int16_t SwapFf;
    int16_t RamOn;
    int16_t Connected;
    int16_t BatchMode;
    int16_t TimingExponent;
    StatusDirtyFlags StatusDirty;
};

extern SetupRecord Setup;

// Run state of the driver (not saved).
struct RunStateRecord {
    int16_t Running;
    int16_t MenuWanted;
    char DefaultCommandPath[NameSize];
    // Working copies of the four colour attributes (not shifted), in the
    // order text, special text, bar text, bar special text.
    uint16_t ColourCopy[4];
    // FileKind of the last programming from a file.
    int16_t FileKind;
    // Whether the batch and the menus read a part back after programming
    // it (the driver turns it off at start for VELM_VERIFY=0).
    bool Verify;
};

extern RunStateRecord RunState;

// Initial values of Setup and RunState (program start, and tests).
void SetupReset();

// Set every StatusDirty flag to the value.
void SetAllStatusDirty(int16_t value);

// Copy a name into a 256-byte field, cutting what does not fit.
void SetName(char* field, const char* value);
// The characters a name of the command language is made of: letters,
// digits and \ : . / _ - (plain ASCII only).
bool IsNameCharacter(int c);
// Append ext (".ms3", ".exe") when the name holds no "." anywhere.
void AddDefaultExtension(char* field, const char* ext);

// The current directory as the status line and the configuration use it.
char* CurrentDirectoryPath(char* buffer);

constexpr uint32_t RamAddressMask = 0x7FFFF;

// Address rules (all arithmetic 32-bit unsigned, wrapping).
void SetEpromAddress(uint32_t value);
void SetRamBaseBatch(uint32_t value);
void SetRamTop(uint32_t value);
void SetBlockLengthBatch(uint32_t value);
void SetRamBaseMenu(uint32_t value);
void SetRamTopMenu(uint32_t value);
void SetBlockLengthMenu(uint32_t value);
void SetEpromEndMenu(uint32_t value);
