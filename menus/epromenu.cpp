// The eprom menu: the part type, programming, blank check, the addresses
// and length, reading, comparing, and the programmer's numbered commands.
#include "menus/epromenu.h"

#include <cstring>

#include "common/devicetypes.h"
#include "common/setup.h"
#include "menus/menustate.h"
#include "menus/wording.h"
#include "ops/operations.h"
#include "ops/programmer.h"
#include "ui/dialogs.h"
#include "ui/progress.h"
#include "ui/status.h"

static void ChooseType() {
    int t = Show(MenuTypes);
    constexpr int TypeChoices = static_cast<int>(sizeof TypeMenuCodes / sizeof TypeMenuCodes[0]);
    if (t >= 0 && t < TypeChoices) {
        Setup.EpromType = static_cast<int16_t>(TypeMenuCodes[t]);
        Setup.StatusDirty.EpromTypeDirty = 1;
        // The start address is shown as the address within the part.
        Setup.StatusDirty.EpromAddressDirty = 1;
        if (Setup.Connected && !ProgrammerSetType(Setup.EpromType)) {
            ShowMessage("Problemi di comunicazione !");
            if (!ProgrammerReselect(Setup.EpromAddress, Setup.EpromType)) {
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
    BenchBeeps(1);
    int16_t source = SourceRamImage;
    if (fromFile && Setup.Connected) {
        AskFileName(Setup.FileName);
        RunState.FileKind = ProgramSourceOf(Setup.FileName);
        source = RunState.FileKind;
    }
    OpResult result = ProgramPart(Setup.FileName, source, Setup.EpromAddress, Setup.EpromType, RunState.Verify);
    Setup.ProgramAddress = result.address;
    if (result.outcome == Outcome::NotConnected) ProgressSimulate();
    ProgressClear();
    Tell(Operation::Program, result);
}

static void BlankCheckDevice() {
    if (!SelectPart(Setup.EpromAddress, Setup.EpromType)) ShowMessage("Problemi di comunicazione col ZDV!");
    BenchBeeps(1);
    OpResult result = BlankCheckPart(Setup.EpromType);
    if (result.outcome == Outcome::Done) BenchBeeps(1);
    Tell(Operation::BlankCheck, result);
    BlankRecovery recovery = RecoverBlankCheck(result, Setup.EpromAddress, Setup.EpromType);
    if (recovery.relinkFailed) ShowMessage("Errore di risincronizzazione !");
    if (recovery.overCurrent) ShowMessage("L' eprom assorbe troppa corrente");
    if (recovery.statusLost) ShowMessage("Problemi di comunicazione col programmatore");
}

// intoFile false: into the RAM image; true: into the file named by FileName.
static void ReadDevice(bool intoFile) {
    CloseMenusForRun();
    BenchBeeps(1);
    if (intoFile) AskFileName(Setup.FileName);
    OpResult result = ReadPart(Setup.FileName, !intoFile, Setup.EpromAddress,
                               static_cast<int32_t>(Setup.BlockLength), Setup.EpromType, Setup.RamBaseAddress);
    if (result.outcome == Outcome::NotConnected) {
        ProgressSimulate();
        return;
    }
    ProgressClear();
    if (result.outcome == Outcome::Done || result.outcome == Outcome::Stopped) BenchBeeps(2);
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

void EpromMenu() {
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
        case EpromEntry::Command0E: ProgrammerCommand(NumberedCommand::C0E); break;
        case EpromEntry::Command0F: ProgrammerCommand(NumberedCommand::C0F); break;
        case EpromEntry::Signature: ProgrammerShowSignature(); break;
        case EpromEntry::Command12: ProgrammerCommand(NumberedCommand::C12); break;
        default: break;
    }
    Hide(MenuEprom);
}
