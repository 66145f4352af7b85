// The operations a user can ask for, one function each, shared by every
// front end (the batch, the menus, the command line). Each takes its inputs
// as plain values, does the whole job on the programmer, the RAM image and
// the files (beeps included where every front end gives them), and answers
// with one typed outcome: what happened, with the address, the file and the
// system's reason where there is one. The wording is the front end's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

enum class Operation {
    Program,
    Read,
    Compare,
    BlankCheck,
    Identify,
    Load,
    Save,
    RamClear,
};

enum class Outcome {
    Done,             // did what was asked (programming: a good part, read back)
    DoneNotReadBack,  // programmed, the read-back turned off
    NotConnected,     // no programmer answering: nothing was sent
    // Esc stopped the run or its read-back (not a good part), or a read or
    // compare before its end.
    Stopped,
    // The source or destination.
    NoData,       // the object file cannot be opened or read, or holds no data
    Syntax,       // a record of the object file cannot be read
    BeyondPart,   // data past the part's end: address is the source's
    FileProblem,  // the file (or the RAM image) cannot be written or read
    RamImageProblem,  // compare: the RAM image cannot give the range
    NoAccess,     // RAM clear: the image cannot be positioned
    WriteFailed,  // RAM clear: a write to the image failed
    // The programmer.
    LinkLost,          // no answer, after the recoveries (and any retries)
    ProgramFailed,     // the part did not take a byte: address is the device's
    ReadBackLinkLost,  // the part was programmed, but could not be read back
    ReadBackFailed,    // the read-back ended on over-current: address
    ReadBackDiffers,   // the read-back found a difference (its message shown)
    OverCurrent,       // the part draws too much current
    // The part in the socket does not answer with its type's signature:
    // nothing was programmed or read (its message shown).
    WrongPart,
    Differs,           // compare: a byte differs (its message shown)
    // A request garbled on its way may have had the part written, and the
    // part shows a change there or could not be read to tell: address to
    // lastAddress (device addresses), or both 0 with unknownStretch.
    StrayWrite,
    // A difference that did not repeat when read once more: the line
    // garbled it, the part is not to blame (address: where it was seen).
    LineFault,
    // Blank check.
    NotBlank,     // the status names the first programmed byte: address
    StatusFlags,  // the check failed for another reason: flags
    NoStatus,     // the check failed and the status could not be read
    // Identify.
    NoAnswer,
};

// What went wrong with a file, for the front end's words when the system
// gave no reason of its own.
enum class FileFault : int16_t {
    None,
    NoData,       // the object file holds no data
    Syntax,       // a record cannot be read
    BeyondPart,   // data past the part's end, at the source's address
    OpenFailed,
    ReadFailed,
    WriteFailed,
};

struct OpResult {
    Outcome outcome;
    // ProgramFailed, ReadBackFailed: the device address (full, unmasked);
    // NotBlank: the device address masked to the part; BeyondPart: the
    // source's address; Program otherwise: where the run began.
    uint32_t address;
    uint8_t flags;  // StatusFlags; ProgramFailed, ReadBackFailed: the status's
    // For the line on standard error: what failed (a file name, "RAM",
    // ram.tmp), how, and the system's (or the file reader's) reason where
    // there is one. what is nullptr when there is nothing to report.
    const char* what;
    FileFault fault;
    char reason[FileProblemMax];
    // StrayWrite: the last address of the stretch, and whether no status
    // could show where it lies.
    uint32_t lastAddress;
    bool unknownStretch;
};

// Whether the operations give their beeps: the user at the bench hears
// them; a script has no one to hear them, and the waits between them cost
// its job time (the one-line jobs turn them off).
struct OpsRecord {
    bool beeps;
};
extern OpsRecord Ops;
void OpsReset();

// ProgramPart's source for the RAM image's range, and the kind a file to
// program is read as by its name (a name that says nothing: its content
// decides when it is opened).
constexpr int16_t SourceRamImage = 5;
int16_t ProgramSourceOf(const char* fileName);

// Programming from the object file fileName of kind source (a FileKind),
// or from the RAM image's range (source SourceRamImage), at the device address
// start, then reading it back (verify false: not read back). A good part
// gets the success beeps.
OpResult ProgramPart(const char* fileName, int16_t source, uint32_t start, int16_t type, bool verify);
// The device range into the RAM image from ramBase, or into fileName.
// Stopped when Esc ended it early.
OpResult ReadPart(const char* fileName, bool intoRam, uint32_t address, int32_t length, int16_t type,
                  uint32_t ramBase);
// The device range against the RAM image from its base; one beep before,
// two when every byte compared is the same (Stopped when Esc ended it
// early).
OpResult ComparePart(uint32_t address, int32_t length, int16_t type);
// The device against the object file fileName of kind (a FileKind): each
// byte the file gives, at the device address start + its file address, and
// nothing in between. The part is selected and held to its type's
// signature first. bytes: the data bytes the file holds (for the bar).
OpResult CompareFilePart(const char* fileName, int16_t kind, uint32_t start, int16_t type, int64_t bytes);
// Selecting the part before a blank check: true when selected, or when no
// programmer is connected (nothing to select).
bool SelectPart(uint32_t address, int16_t type);
// The blank check, and the status read that tells why it failed.
OpResult BlankCheckPart(int16_t type);
// Resynchronise and ask the programmer who it is; reply as Identify fills
// it, its text ended. Connected follows the answer; an answering
// programmer gets the part at address and type selected again.
OpResult IdentifyProgrammer(uint8_t* reply, uint32_t address, int16_t type);
// Ask the programmer who it is, as the link stands (no resynchronisation
// first); reply as Identify fills it. Done or NoAnswer.
OpResult AskProgrammer(uint8_t* reply);
// The part at address and type selected, and its four signature bytes.
// Done or LinkLost.
OpResult ReadPartSignature(uint32_t address, int16_t type, uint8_t* signature);
// The beeps that tell the user at the bench the programmer answered.
void IdentifiedBeeps();
// count beeps of the programmer, when Ops.beeps says someone hears them:
// every beep of every front end and operation goes through here. False
// when the programmer did not take them.
bool BenchBeeps(int16_t count);
OpResult LoadFile(const char* name, uint32_t base);
OpResult SaveFile(uint32_t start, int32_t length, const char* name);
OpResult ClearRam();

// text followed by a source address: five upper-case hexadecimal digits,
// eight where it needs them (a source address past the part can be any
// file address), into out (at least 64 bytes).
void SourceAddressMessage(char* out, const char* text, uint32_t address);
// A StrayWrite's stretch after text: "00200-00201" in the part's width,
// or unknownText when no status could show where; into out (size bytes).
void StretchMessage(char* out, size_t size, const char* text, const char* unknownText, const OpResult& r,
                    int16_t type);
// Hex digits SourceAddressMessage uses for the address.
int16_t SourceAddressDigits(uint32_t address);
