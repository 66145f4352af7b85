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
#include "data/hexeditor.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "data/transfer.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "ui/dialogs.h"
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

static void Hide(MenuId id) {
    if (!Open[id]) return;
    Open[id] = false;
    const MenuPlacement& place = MenuPlacements[id];
    HideMenu(MenuSet, place.name, place.column, place.row);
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
    switch (Show(MenuFile)) {
        case 0: AskFileName(Setup.FileName); break;
        case 1:
            RunExternalProgram();
            FullRedraw = 1;
            break;
        case 2:
            RunShell();
            ConsoleSetCursorShape(CursorHidden);
            FullRedraw = 1;
            break;
        case 3:
            if (Setup.Connected) {
                Resynchronise();
                Beeps(3, &LinkBusy);
                if (!ReadStatus()) ShowMessage("Errore di risincronizzazione !");
            }
            break;
        case 4: LoopOn = 0; break;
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
        // The start address is shown in the type's own address bits.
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

// fromFile 0: the RAM image; 1: the object file named by FileName.
static void ProgramDevice(int fromFile) {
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
    int16_t r = ProgramDone;
    if (Setup.Connected) {
        int16_t source = SourceRam;
        if (fromFile) {
            AskFileName(Setup.FileName);
            RunState.FileKind = ReadKindOf(Setup.FileName);
            source = RunState.FileKind;
        }
        FileProblemClear();
        r = ProgramEprom(Setup.FileName, source, &Setup.ProgramAddress, Setup.EpromType, &LinkBusy);
    } else {
        ProgressSimulate();
    }
    ProgressClear();
    if (r == ProgramFileError) {
        ReportFileProblem(Setup.FileName, "nessun dato nel file");
        ShowMessage("Problemi con il file ");
    } else if (r == ProgramSyntax) {
        ReportFileProblem(Setup.FileName, "errore di sintassi");
        ShowMessage("Problemi di sintassi nel file ");
    } else if (r == ProgramBeyondPart) {
        char text[64];
        SourceAddressMessage(text, "Errore di programmazione all' indirizzo ", Setup.ProgramAddress);
        ReportBeyondPart(fromFile ? RunState.FileKind : SourceRam, Setup.FileName, Setup.ProgramAddress);
        ShowMessage(text);
    } else if (LastVerify.outcome == VerifyFail && r == ProgramLinkError) {
        // The read-back could not go on; a failed run has shown its own
        // message and prompt already.
        ShowMessage("Errore di comunicazione col programmatore.");
    } else if (LastVerify.outcome == VerifyFail && r == ProgramFailed) {
        char text[64];
        SourceAddressMessage(text, "Errore di programmazione all' indirizzo ",
                             MaskToDevice(Setup.ProgramAddress, Setup.EpromType));
        ShowMessage(text);
    } else if (r == ProgramDone && Setup.Connected &&
               (LastVerify.outcome == VerifyStopped || LastVerify.outcome == VerifyReadBackStopped)) {
        // A run or read-back stopped with Esc is no good part: no success beeps.
        ShowNotice(NoticeStopped, false);
    } else if (r == ProgramDone && Setup.Connected) {
        bool ok = Beeps(1, &LinkBusy);
        WaitMs(100);
        if (ok) Beeps(3, &LinkBusy);
        ShowNotice(LastVerify.outcome == VerifyOff ? NoticeUnverified : NoticeProgrammed, true);
    }
}

static void BlankCheckDevice() {
    if (Setup.Connected && !SelectDevice(Setup.EpromAddress, Setup.EpromType, &LinkBusy)) {
        ShowMessage("Problemi di comunicazione col ZDV!");
    }
    Beeps(1, &LinkBusy);
    if (!Setup.Connected) return;
    if (BlankCheck(Setup.EpromType)) {
        Beeps(1, &LinkBusy);
        ShowMessage("Eprom vuota ");
        return;
    }
    if (ReadStatus()) {
        if (ProgrammerStatus.flags == StatusNotBlank) {
            char text[64];
            char digits[8];
            HexToText(static_cast<int32_t>(MaskToDevice(ProgrammerStatus.address, Setup.EpromType)), digits,
                      AddressDigits);
            std::snprintf(text, sizeof text, "Eprom non vuota all' indirizzo %s", digits);
            ShowMessage(text);
            Command0C(0);
        }
    } else if (!ReadStatus()) {
        ShowMessage("Problemi di comunicazione col programmatore");
    }
}

// intoFile 0: into the RAM image; 1: into the file named by FileName.
static void ReadDevice(int intoFile) {
    CloseMenusForRun();
    Beeps(1, &LinkBusy);
    if (intoFile) AskFileName(Setup.FileName);
    if (!Setup.Connected) {
        ProgressSimulate();
        return;
    }
    FileProblemClear();
    int16_t r = ReadEprom(Setup.FileName, intoFile ? 0 : 1, Setup.EpromAddress,
                          static_cast<int32_t>(Setup.BlockLength), Setup.EpromType, &LinkBusy);
    ProgressClear();
    switch (r) {
        case OpDone:
            Beeps(2, &LinkBusy);
            ShowNotice(LastOpStopped ? NoticeReadStopped : NoticeRead, !LastOpStopped);
            break;
        case OpFileError:
            ReportFileProblem(intoFile ? Setup.FileName : RamImageFileName, "errore di scrittura");
            ShowMessage("Problemi con il file HEX");
            break;
        case OpLinkError: ShowMessage("problemi di comunicazione con il Prom PRogrammer"); break;
        case OpOverCurrent: ShowMessage("L' eprom assorbe troppa corrente"); break;
        default: break;
    }
}

static void CompareDevice() {
    Beeps(1, &LinkBusy);
    CloseMenusForRun();
    if (!Setup.Connected) {
        ProgressSimulate();
        return;
    }
    int16_t r = CompareEprom(Setup.EpromAddress, static_cast<int32_t>(Setup.BlockLength), Setup.EpromType,
                             &LinkBusy);
    ProgressClear();
    switch (r) {
        case OpDone:
            Beeps(2, &LinkBusy);
            ShowNotice(LastOpStopped ? NoticeCompareStopped : NoticeEqual, !LastOpStopped);
            break;
        case OpFileError: ShowMessage("Problemi con i file"); break;
        case OpLinkError: ShowMessage("problemi di comunicazione con il Prom PRogrammer"); break;
        case OpOverCurrent: ShowMessage("L' eprom assorbe troppa corrente"); break;
        default: break;
    }
}

static void EpromMenu() {
    switch (Show(MenuEprom)) {
        case 0: ChooseType(); break;
        case 1: {
            int d = Show(MenuFrom);
            if (d == 0 || d == 1) ProgramDevice(d);
            // Put back what was under the source menu before the eprom menu
            // goes, so that no part of it can outlive the two.
            Hide(MenuFrom);
            break;
        }
        case 2: BlankCheckDevice(); break;
        case 3:
            SetEpromAddress(AskHex("Indirizzo iniziale in EPROM = ", EpromAddressRow, EpromStartText));
            Setup.StatusDirty.EpromAddressDirty = 1;
            break;
        case 4:
            SetEpromEndMenu(AskHex("Indirizzo finale in EPROM =   ", EpromAddressRow, EpromStartText));
            // The field was typed over the EPROM start line; it must show the
            // start again even when the end changed nothing.
            Setup.StatusDirty.EpromAddressDirty = 1;
            break;
        case 5: SetBlockLengthMenu(AskHex("Lunghezza del blocco =        ", BlockLengthRow, BlockLengthText)); break;
        case 6: {
            int a = Show(MenuInto);
            if (a == 0 || a == 1) ReadDevice(a);
            Hide(MenuInto);
            break;
        }
        case 7: CompareDevice(); break;
        case 8: Command0E(); break;
        case 9: Command0F(); break;
        case 10: ReadSignature(); break;
        case 11: Command12(); break;
        default: break;
    }
    Hide(MenuEprom);
}

// ---- ram menu ----

static void RamMenu() {
    switch (Show(MenuRam)) {
        case 0: RamEditLoop(); break;
        case 1: SetRamBaseMenu(AskHex("Indirizzo iniziale in RAM =   ", RamBaseRow, RamStartText)); break;
        case 2: SetRamTopMenu(AskHex("Indirizzo finale in RAM =     ", RamTopRow, RamEndText)); break;
        case 3: SetBlockLengthMenu(AskHex("Lunghezza del blocco =        ", BlockLengthRow, BlockLengthText)); break;
        case 4: {
            int16_t r = RamImageClear();
            if (r == 1) {
                ShowMessage("Errore di accesso al file temporaneo");
            } else if (r == 2) {
                ShowMessage("Errore di scrittura nel file temporaneo");
            }
            break;
        }
        case 5:
            FileProblemClear();
            if (LoadFileToRam(Setup.FileName, Setup.RamBaseAddress) != 0) {
                ReportFileProblem(Setup.FileName, "lettura non riuscita");
                ShowMessage("Problemi con i file...");
            }
            break;
        case 6:
            AskFileName(Setup.FileName);
            FileProblemClear();
            if (SaveRamToFile(Setup.RamBaseAddress, static_cast<int32_t>(Setup.BlockLength), Setup.FileName) != 0) {
                ReportFileProblem(Setup.FileName, "errore di scrittura");
                ShowMessage("Problemi con i file...");
            }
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
    switch (Show(MenuSettings)) {
        case 0: ChooseSpeed(); break;
        case 1: AskProgramName(); break;
        case 2:
            Setup.SwapFf = static_cast<int16_t>(1 - Setup.SwapFf);
            Setup.StatusDirty.SaveFfDirty = 1;
            break;
        case 3: ChooseColours(); break;
        case 4: ChoosePort(1, Com1Base); break;
        case 5: ChoosePort(2, Com2Base); break;
        case 6: Calibrate(); break;
        case 7: ReadInfo(); break;
        default: break;
    }
    Hide(MenuSettings);
}

void MenuLoop() {
    LoopOn = 1;
    FullRedraw = 1;
    while (RunState.Running == 1 && LoopOn == 1) {
        // An ending signal: the menus close as at the quit entry.
        if (EndRequested()) break;
        DrawStatusScreen(Setup.FileName, Setup.EpromAddress, Setup.RamBaseAddress, Setup.RamTopAddress,
                         Setup.BlockLength, Setup.EpromType, FullRedraw);
        FullRedraw = 0;
        switch (Show(MenuMain)) {
            case 0: FileMenu(); break;
            case 1: EpromMenu(); break;
            case 2: RamMenu(); break;
            case 3: SettingsMenu(); break;
            default: break;  // Esc or no hot letter: round again
        }
    }
}
