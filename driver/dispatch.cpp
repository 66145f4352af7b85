// The interactive phase: the bar menu over the status screen, its four
// drop-downs and the second-level menus under them, and what every entry
// does. The batch and this loop are two front ends over the same
// operations; here the results become messages on the message line.
//
// With no programmer connected the interface still works as a
// demonstration: programming, reading and comparing run the simulated bar
// and the other device entries stay quiet, except those that always talk to
// the programmer, which fail as an unanswered link (the link layer touches
// no port while none has been opened).
#include "driver/dispatch.h"

#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/serial.h"
#include "ops/operations.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "ui/dialogs.h"
#include "ui/hexeditor.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "ui/status.h"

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

// What the menus say on the message line when an operation has ended
// without a message of its own; the notice stays until the next key.
static const char NoticeProgrammed[]   = "Programmazione e verifica riuscite";
static const char NoticeUnverified[]   = "Programmazione riuscita, eprom non verificata (VELM_VERIFY=0)";
static const char NoticeStopped[]      = "Interrotto: eprom non verificata";
static const char NoticeRead[]         = "Lettura completata";
static const char NoticeReadStopped[]  = "Interrotto: lettura incompleta";
static const char NoticeEqual[]        = "Confronto: nessuna differenza";
static const char NoticeCompareStopped[] = "Interrotto: confronto incompleto";

// Menu-loop state.
static int16_t LoopOn = 1;
static int16_t FullRedraw = 1;
static int Selection[MenuCount];
// Of each menu, the entries that both the menu file lists and the loop
// knows by name, found once when the loop starts on the loaded menus.
static int Named[MenuCount];
// The drop-downs on the screen now: a device operation closes them before
// its bar appears, so that the bar never covers a menu, and their own
// closing then has nothing left to do.
static bool Open[MenuCount];

// The entry buffer: big enough to give back a whole 255-character program
// name that the user left untouched.
static char Entry[NameSize];

void DispatchReset() {
    LoopOn = 1;
    FullRedraw = 1;
    std::memset(Selection, 0, sizeof Selection);
    std::memset(Named, 0, sizeof Named);
    std::memset(Open, 0, sizeof Open);
    std::memset(Entry, 0, sizeof Entry);
}

static int Show(MenuId id) {
    const MenuPlacement& place = MenuPlacements[id];
    Open[id] = id != MenuMain;
    int c = ShowMenu(MenuSet, place.name, place.column, place.row, Selection[id]);
    if (c >= 0) Selection[id] = c;
    return c;
}

template <typename Entry>
static Entry ShowEntries(MenuId id) {
    int c = Show(id);
    return c >= 0 && c < Named[id] ? static_cast<Entry>(c) : Entry::None;
}

template <typename Entry>
static void Name(MenuId id) {
    int listed = MenuItemCount(MenuSet, MenuPlacements[id].name);
    int known = static_cast<int>(Entry::Count);
    Named[id] = listed < known ? listed : known;
}

// The entries of the menus just loaded: one a file lists beyond those the
// loop knows does nothing, and one it leaves out cannot be chosen.
static void NameEntries() {
    Name<MainEntry>(MenuMain);
    Name<FileEntry>(MenuFile);
    Name<EpromEntry>(MenuEprom);
    Name<RamEntry>(MenuRam);
    Name<SettingsEntry>(MenuSettings);
    Name<PlaceEntry>(MenuFrom);
    Name<PlaceEntry>(MenuInto);
}

static void Hide(MenuId id) {
    if (!Open[id]) return;
    Open[id] = false;
    const MenuPlacement& place = MenuPlacements[id];
    HideMenu(MenuSet, place.name, place.column, place.row);
}

// How an operation's outcome reads on the message line. An outcome that is
// not in the table shows nothing.
enum class Form {
    Message,        // the text as it is, waiting for a key
    DeviceAddress,  // the text and the address within the part
    SourceAddress,  // the text and the source's address, 5 or 8 digits
    Notice,         // a notice without a prompt, until the next key
    RingingNotice,  // the same, with the terminal's bell
};

struct Wording {
    Operation operation;
    Outcome outcome;
    const char* text;
    Form form;
};

constexpr const char* LinkLostText = "problemi di comunicazione con il Prom PRogrammer";
constexpr const char* OverCurrentText = "L' eprom assorbe troppa corrente";
constexpr const char* ProgrammingText = "Errore di programmazione all' indirizzo ";
constexpr const char* FilesText = "Problemi con i file...";

// A failed run has shown its own message and prompt already; a read-back
// that could not go on has not.
// clang-format off
constexpr Wording Wordings[] = {
    {Operation::Program,    Outcome::Done,             NoticeProgrammed,                    Form::RingingNotice},
    {Operation::Program,    Outcome::DoneNotReadBack,  NoticeUnverified,                    Form::RingingNotice},
    {Operation::Program,    Outcome::Stopped,          NoticeStopped,                       Form::Notice},
    {Operation::Program,    Outcome::NoData,           "Problemi con il file ",             Form::Message},
    {Operation::Program,    Outcome::Syntax,           "Problemi di sintassi nel file ",    Form::Message},
    {Operation::Program,    Outcome::BeyondPart,       ProgrammingText,                     Form::SourceAddress},
    {Operation::Program,    Outcome::ReadBackLinkLost, "Errore di comunicazione col programmatore.", Form::Message},
    {Operation::Program,    Outcome::ReadBackFailed,   ProgrammingText,                     Form::DeviceAddress},
    {Operation::Read,       Outcome::Done,             NoticeRead,                          Form::RingingNotice},
    {Operation::Read,       Outcome::Stopped,          NoticeReadStopped,                   Form::Notice},
    {Operation::Read,       Outcome::FileProblem,      "Problemi con il file HEX",          Form::Message},
    {Operation::Read,       Outcome::LinkLost,         LinkLostText,                        Form::Message},
    {Operation::Read,       Outcome::OverCurrent,      OverCurrentText,                     Form::Message},
    {Operation::Compare,    Outcome::Done,             NoticeEqual,                         Form::RingingNotice},
    {Operation::Compare,    Outcome::Stopped,          NoticeCompareStopped,                Form::Notice},
    {Operation::Compare,    Outcome::RamImageProblem,  "Problemi con i file",               Form::Message},
    {Operation::Compare,    Outcome::LinkLost,         LinkLostText,                        Form::Message},
    {Operation::Compare,    Outcome::OverCurrent,      OverCurrentText,                     Form::Message},
    {Operation::BlankCheck, Outcome::Done,             "Eprom vuota ",                      Form::Message},
    {Operation::BlankCheck, Outcome::NotBlank,         "Eprom non vuota all' indirizzo ",   Form::DeviceAddress},
    {Operation::Load,       Outcome::FileProblem,      FilesText,                           Form::Message},
    {Operation::Save,       Outcome::FileProblem,      FilesText,                           Form::Message},
    {Operation::RamClear,   Outcome::NoAccess,         "Errore di accesso al file temporaneo",    Form::Message},
    {Operation::RamClear,   Outcome::WriteFailed,      "Errore di scrittura nel file temporaneo", Form::Message},
};
// clang-format on

// The line on standard error first (held while the screen is up), then
// the outcome's words.
static void Tell(Operation operation, const OpResult& result) {
    for (const Wording& w : Wordings) {
        if (w.operation != operation || w.outcome != result.outcome) continue;
        if (result.what != nullptr) ReportProblem(result.what, result.reason);
        if (w.form == Form::Message) ShowMessage(w.text);
        if (w.form == Form::DeviceAddress || w.form == Form::SourceAddress) {
            uint32_t address = result.address;
            if (w.form == Form::DeviceAddress) address = MaskToDevice(address, Setup.EpromType);
            char text[64];
            SourceAddressMessage(text, w.text, address);
            ShowMessage(text);
        }
        if (w.form == Form::Notice || w.form == Form::RingingNotice) ShowNotice(w.text, w.form == Form::RingingNotice);
        return;
    }
}

// Before a bar: every open drop-down goes, the second level first.
static void CloseMenusForRun() {
    for (int id = MenuCount - 1; id > MenuMain; id--) Hide(static_cast<MenuId>(id));
}

// An open field stands out from the status line it is drawn over (the
// file-name and RAM labels are the status lines' own): in the message
// colour until the status line is drawn again.
static uint8_t LabelAttribute() { return static_cast<uint8_t>(Setup.BarSpecialTextColor >> 8); }
static uint8_t EditAttribute() { return static_cast<uint8_t>(Setup.SpecialTextColor >> 8); }

// An address or length field on a status line; the value typed, in hex.
static uint32_t AskHex(const char* label, int row, const char* initial) {
    EditField(label, FieldColumn, row, AddressDigits, LabelAttribute(), EditAttribute(), initial, Entry,
              sizeof Entry);
    return ParseHex(Entry);
}

// ---- file menu ----

static void RunExternalProgram() {
    ConsoleSetAttribute(PlainAttribute);
    ConsoleClear();
    ConsoleSuspendScreen();
    RunResult r = RunProgram(Setup.ExecFilename);
    ConsoleResumeScreen();
    if (r == RunNotFound) {
        char text[NameSize + 64];
        std::snprintf(text, sizeof text, "File da eseguire <%s> non trovato", Setup.ExecFilename);
        if (std::strlen(text) > ShownMessageLength) text[ShownMessageLength] = '\0';
        ShowMessage(text);
    } else if (r == RunNoMemory) {
        ShowMessage("Troppo poca memoria per caricare il file");
    }
}

static void RunShell() {
    ConsoleSetAttribute(PlainAttribute);
    ConsoleClear();
    ConsoleSuspendScreen();
    // A Linux shell knows no EXIT.
    StdoutWrite("Dare il comando exit per ritornare a VELM\n");
    ConsoleFlush();
    RunResult r = RunProgram("command.com");
    ConsoleResumeScreen();
    if (r == RunNotFound) {
        ShowMessage("COMMAND.COM non trovato");
    } else if (r == RunNoMemory) {
        ShowMessage("Troppo poca memoria per caricare COMMAND.COM");
    }
}

static void FileMenu() {
    switch (ShowEntries<FileEntry>(MenuFile)) {
        case FileEntry::Name: AskFileName(Setup.FileName); break;
        case FileEntry::RunProgram:
            RunExternalProgram();
            FullRedraw = 1;
            break;
        case FileEntry::Shell:
            RunShell();
            ConsoleSetCursorShape(CursorHidden);
            FullRedraw = 1;
            break;
        case FileEntry::Resynchronise:
            if (Setup.Connected) {
                Resynchronise();
                Beeps(3, &LinkBusy);
                if (!ReadStatus()) ShowMessage("Errore di risincronizzazione !");
            }
            break;
        case FileEntry::Quit: LoopOn = 0; break;
        default: break;
    }
    Hide(MenuFile);
}

// ---- eprom menu ----

static void ChooseType() {
    int t = Show(MenuTypes);
    constexpr int TypeChoices = static_cast<int>(sizeof TypeMenuCodes / sizeof TypeMenuCodes[0]);
    if (t >= 0 && t < TypeChoices) {
        Setup.EpromType = static_cast<int16_t>(TypeMenuCodes[t]);
        Setup.StatusDirty.EpromTypeDirty = 1;
        // The start address is shown as the address within the part.
        Setup.StatusDirty.EpromAddressDirty = 1;
        if (Setup.Connected && !SetType(Setup.EpromType)) {
            ShowMessage("Problemi di comunicazione !");
            Resynchronise();
            if (!SetType(Setup.EpromType) || !SetAddress(Setup.EpromAddress)) {
                ShowMessage("Errore non recuperabile. ");
            }
        }
    }
    Hide(MenuTypes);
}

// fromFile false: the RAM image; true: the object file named by FileName.
static void ProgramDevice(bool fromFile) {
    // The name prompt and the bar come on a screen without menus: a key
    // typed now cannot be taken for a hot letter of a menu still shown.
    CloseMenusForRun();
    if (fromFile && std::strchr(Setup.FileName, '.') == nullptr) {
        AddDefaultExtension(Setup.FileName, ".ms3");
        // Without a programmer no prompt follows to show the new name.
        Setup.StatusDirty.FileNameDirty = 1;
    }
    Setup.ProgramAddress = Setup.EpromAddress;
    Beeps(1, &LinkBusy);
    int16_t source = SourceRam;
    if (fromFile && Setup.Connected) {
        AskFileName(Setup.FileName);
        RunState.FileKind = ReadKindOf(Setup.FileName);
        source = RunState.FileKind;
    }
    OpResult result = ProgramPart(Setup.FileName, source, Setup.EpromAddress, Setup.EpromType);
    Setup.ProgramAddress = result.address;
    if (result.outcome == Outcome::NotConnected) ProgressSimulate();
    ProgressClear();
    Tell(Operation::Program, result);
}

// A status that did not arrive is asked for once more before the link
// counts as lost: one reply garbled on the line is not a lost programmer.
static bool StatusArrivesWhenAskedAgain() { return ReadStatus(); }

static void BlankCheckDevice() {
    if (!SelectPart(Setup.EpromAddress, Setup.EpromType)) ShowMessage("Problemi di comunicazione col ZDV!");
    Beeps(1, &LinkBusy);
    OpResult result = BlankCheckPart(Setup.EpromType);
    if (result.outcome == Outcome::Done) Beeps(1, &LinkBusy);
    Tell(Operation::BlankCheck, result);
    if (result.outcome == Outcome::NotBlank) Command0C(0);
    if (result.outcome == Outcome::NoStatus && !StatusArrivesWhenAskedAgain())
        ShowMessage("Problemi di comunicazione col programmatore");
}

// intoFile false: into the RAM image; true: into the file named by FileName.
static void ReadDevice(bool intoFile) {
    CloseMenusForRun();
    Beeps(1, &LinkBusy);
    if (intoFile) AskFileName(Setup.FileName);
    OpResult result = ReadPart(Setup.FileName, !intoFile, Setup.EpromAddress,
                               static_cast<int32_t>(Setup.BlockLength), Setup.EpromType);
    if (result.outcome == Outcome::NotConnected) {
        ProgressSimulate();
        return;
    }
    ProgressClear();
    if (result.outcome == Outcome::Done || result.outcome == Outcome::Stopped) Beeps(2, &LinkBusy);
    Tell(Operation::Read, result);
}

static void CompareDevice() {
    CloseMenusForRun();
    OpResult result = ComparePart(Setup.EpromAddress, static_cast<int32_t>(Setup.BlockLength), Setup.EpromType);
    if (result.outcome == Outcome::NotConnected) {
        ProgressSimulate();
        return;
    }
    ProgressClear();
    Tell(Operation::Compare, result);
}

static void EpromMenu() {
    switch (ShowEntries<EpromEntry>(MenuEprom)) {
        case EpromEntry::Type: ChooseType(); break;
        case EpromEntry::Program: {
            PlaceEntry from = ShowEntries<PlaceEntry>(MenuFrom);
            if (from != PlaceEntry::None) ProgramDevice(from == PlaceEntry::File);
            // Put back what was under the source menu before the eprom menu
            // goes, so that no part of it can outlive the two.
            Hide(MenuFrom);
            break;
        }
        case EpromEntry::BlankCheck: BlankCheckDevice(); break;
        case EpromEntry::StartAddress:
            SetEpromAddress(AskHex("Indirizzo iniziale in EPROM = ", EpromAddressRow, EpromStartText));
            Setup.StatusDirty.EpromAddressDirty = 1;
            break;
        case EpromEntry::EndAddress:
            SetEpromEndMenu(AskHex("Indirizzo finale in EPROM =   ", EpromAddressRow, EpromStartText));
            // The field was typed over the EPROM start line; it must show the
            // start again even when the end changed nothing.
            Setup.StatusDirty.EpromAddressDirty = 1;
            break;
        case EpromEntry::BlockLength:
            SetBlockLengthMenu(AskHex("Lunghezza del blocco =        ", BlockLengthRow, BlockLengthText));
            break;
        case EpromEntry::Read: {
            PlaceEntry into = ShowEntries<PlaceEntry>(MenuInto);
            if (into != PlaceEntry::None) ReadDevice(into == PlaceEntry::File);
            Hide(MenuInto);
            break;
        }
        case EpromEntry::Compare: CompareDevice(); break;
        case EpromEntry::Command0E: Command0E(); break;
        case EpromEntry::Command0F: Command0F(); break;
        case EpromEntry::Signature: ReadSignature(); break;
        case EpromEntry::Command12: Command12(); break;
        default: break;
    }
    Hide(MenuEprom);
}

// ---- ram menu ----

static void RamMenu() {
    switch (ShowEntries<RamEntry>(MenuRam)) {
        case RamEntry::Edit: RamEditLoop(); break;
        case RamEntry::StartAddress:
            SetRamBaseMenu(AskHex("Indirizzo iniziale in RAM =   ", RamBaseRow, RamStartText));
            break;
        case RamEntry::EndAddress: SetRamTopMenu(AskHex("Indirizzo finale in RAM =     ", RamTopRow, RamEndText)); break;
        case RamEntry::BlockLength:
            SetBlockLengthMenu(AskHex("Lunghezza del blocco =        ", BlockLengthRow, BlockLengthText));
            break;
        case RamEntry::Clear: Tell(Operation::RamClear, ClearRam()); break;
        case RamEntry::Load: Tell(Operation::Load, LoadFile(Setup.FileName, Setup.RamBaseAddress)); break;
        case RamEntry::Save:
            AskFileName(Setup.FileName);
            Tell(Operation::Save, SaveFile(Setup.RamBaseAddress, static_cast<int32_t>(Setup.BlockLength), Setup.FileName));
            break;
        default: break;
    }
    Hide(MenuRam);
}

// ---- settings menu ----

static void ChooseSpeed() {
    int v = Show(MenuSpeed);
    if (v >= 0 && v < SpeedCount) {
        if (ChangeSpeed(SpeedTable[v])) {
            Setup.Connected = 1;
        } else {
            ShowMessage("Velocita' non ammessa !");
        }
    } else if (v == SpeedCount) {
        if (SearchSpeed()) {
            Setup.Connected = 1;
            char text[64];
            std::snprintf(text, sizeof text, "Velocita' impostata = %5li", static_cast<long>(Setup.SetSpeed));
            ShowMessage(text);
        } else {
            ShowMessage("Velocita' non ammessa");
        }
    }
    Hide(MenuSpeed);
}

static void AskProgramName() {
    EditField("Nome del file da eseguire = ", FieldColumn, ExecNameRow, ExecNameWidth, LabelAttribute(),
              EditAttribute(), Setup.ExecFilename, Entry, sizeof Entry, true);
    SetName(Setup.ExecFilename, Entry);
    AddDefaultExtension(Setup.ExecFilename, ".exe");
    FullRedraw = 1;
}

// Takes over the port of the entry. The port already selected makes the
// entry a no-op, open or not: the batch's comport command is the way to
// open the selected port itself.
static void ChoosePort(int16_t com, uint16_t base) {
    if (Setup.ComPort == com) return;
    Setup.ComPort = com;
    if (Setup.PortBase != 0) RestorePort(Setup.PortBase, &TakenOverState);
    OpenPort(base, Setup.SetSpeed, &TakenOverState);
    Setup.StatusDirty.ComPortDirty = 1;
}

static void ChooseColours() {
    int k = Show(MenuColours);
    int r = k;
    if (k >= 0 && k < 4) {
        const uint16_t current[4] = {Setup.TextColor, Setup.SpecialTextColor, Setup.BarTextColor,
                                     Setup.BarSpecialTextColor};
        r = PickColour(current[k] >> 8);
        if (r != -1) RunState.ColourCopy[k] = static_cast<uint16_t>(r);
    }
    if (r != -1) {
        // Refused silently while two copies are equal; the copies wait for
        // the next change that makes the four distinct.
        RecolourMenus(MenuSet, RunState.ColourCopy[0], RunState.ColourCopy[1], RunState.ColourCopy[2],
                      RunState.ColourCopy[3]);
    }
    Hide(MenuColours);
    FullRedraw = 1;
}

// A failed calibration command is reported and the menus go on: it is a
// link failure like any other, which the user can recover from with the
// resynchronisation entry, and the message says nothing of an end.
static void Calibrate() {
    int t = Show(MenuCalibration);
    constexpr int Settings = static_cast<int>(sizeof CalibrationSettings / sizeof CalibrationSettings[0]);
    bool sent = false;
    bool ok = true;
    if (Setup.Connected && t >= 0 && t < Settings) {
        ok = SetCalibration(static_cast<uint8_t>(CalibrationSettings[t]));
        sent = true;
    }
    if (t >= 0) ShowMessage("A taratura effettuata ...");
    if (Setup.Connected) {
        if (sent && !ok) {
            ShowMessage("Errore di comunicazione! ");
        } else if (!Command0C(0)) {
            ShowMessage("Errore di comunicazione! ");
        }
    }
    Hide(MenuCalibration);
}

static void SettingsMenu() {
    switch (ShowEntries<SettingsEntry>(MenuSettings)) {
        case SettingsEntry::Speed: ChooseSpeed(); break;
        case SettingsEntry::ProgramName: AskProgramName(); break;
        case SettingsEntry::SwapFf:
            Setup.SwapFf = static_cast<int16_t>(1 - Setup.SwapFf);
            Setup.StatusDirty.SaveFfDirty = 1;
            break;
        case SettingsEntry::Colours: ChooseColours(); break;
        case SettingsEntry::Com1: ChoosePort(1, Com1Base); break;
        case SettingsEntry::Com2: ChoosePort(2, Com2Base); break;
        case SettingsEntry::Calibration: Calibrate(); break;
        case SettingsEntry::Information: ReadInfo(); break;
        default: break;
    }
    Hide(MenuSettings);
}

void MenuLoop() {
    LoopOn = 1;
    FullRedraw = 1;
    NameEntries();
    while (RunState.Running == 1 && LoopOn == 1) {
        // An ending signal: the menus close as at the quit entry.
        if (EndRequested()) break;
        DrawStatusScreen(Setup.FileName, Setup.EpromAddress, Setup.RamBaseAddress, Setup.RamTopAddress,
                         Setup.BlockLength, Setup.EpromType, FullRedraw);
        FullRedraw = 0;
        switch (ShowEntries<MainEntry>(MenuMain)) {
            case MainEntry::File: FileMenu(); break;
            case MainEntry::Eprom: EpromMenu(); break;
            case MainEntry::Ram: RamMenu(); break;
            case MainEntry::Settings: SettingsMenu(); break;
            default: break;  // Esc or no hot letter: round again
        }
    }
}
