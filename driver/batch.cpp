// The batch: every command of the command file with its echo line, its
// messages and what it does to Running and MenuWanted. A failed device
// operation or an unknown device type stops the batch (the rest of the file
// is not read) and the program goes on to its shutdown, so the settings are
// still saved. Without a programmer the device commands only echo, which is
// how a saved configuration is replayed on a machine with nothing attached.
//
// Everything taken from the file, the user or the programmer (names, the
// pause text, the identification reply) is written as it is: it never
// becomes a format. The pause text and the identification reply are shown
// with their control bytes as PC glyphs, so they cannot drive the terminal.
#include "driver/batch.h"

#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "data/transfer.h"
#include "driver/command.h"
#include "link/devops.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "ui/progress.h"

BatchStateRecord BatchState;

namespace {

constexpr int32_t HomeSpeed = 9600;
constexpr int IdentifyBlankLines = 6;
constexpr int32_t IdentifyBeepGapMs = 200;
constexpr int32_t IdentifyFailWaitMs = 500;
constexpr int32_t ProgramBeepGapMs = 100;

const char* const ColourLabels[4] = {"TextColor = ", "SpecialTextColor = ", "BarTextColor = ",
                                     "BarSpecialTextColor = "};

void Say(const char* text) { StdoutWrite(text); }

void SayHexLine(const char* label, uint32_t value, int16_t width) {
    Say(label);
    PrintHex(static_cast<int32_t>(value), width);
    Say("\n");
}

void EpromType(uint32_t number) {
    Setup.EpromType = static_cast<int16_t>(number & 0xFFFF);
    if (EpromTypeKnown(Setup.EpromType)) {
        Say("EpromType = ");
        Say(EpromDescription(Setup.EpromType));
        Say("\n");
    } else {
        Say("Unknown EpromType\n");
        RunState.Running = 0;
    }
}

void FileName(const char* text) {
    SetName(Setup.FileName, text);
    AddDefaultExtension(Setup.FileName, ".ms3");
    Say("FileName = ");
    StdoutWriteRaw(Setup.FileName);
    Say("\n");
}

void ExecFilename(const char* text) {
    SetName(Setup.ExecFilename, text);
    Say("ExecFilename = ");
    StdoutWriteRaw(Setup.ExecFilename);
    Say("\n");
}

void VerifyIfEmpty() {
    Say("VerifyIfEmpty : ");
    if (Setup.Connected != 0 && !SelectDevice(Setup.EpromAddress, Setup.EpromType, &LinkBusy))
        Say("Problemi di comunicazione col ZDV!\n");
    if (Setup.Connected != 0 && BlankCheck(Setup.EpromType)) {
        Say("Pass\n");
        return;
    }
    // Without a programmer the echo stays open, and the next line follows it.
    if (Setup.Connected == 0) return;
    if (!ReadStatus()) return;

    uint8_t flags = ProgrammerStatus.flags;
    if (flags == StatusNotBlank) {
        SayHexLine("not empty at address ", MaskToDevice(ProgrammerStatus.address, Setup.EpromType), 5);
        PressAnyKey();
        Command0C(0);
        return;
    }
    if ((flags & StatusLinkErrors) != 0) {
        Resynchronise();
        bool relinked = SetAddress(Setup.EpromAddress) && SetType(Setup.EpromType);
        if (!relinked) {
            RunState.Running = 0;
            Say("Errore Rx Tx\n");
        }
    }
    if ((flags & StatusOverCurrent) != 0) {
        Say("L' eprom assorbe troppa corrente\n");
        RunState.Running = 0;
    }
}

void EpromRead() {
    Say("EpromRead\n");
    if (Setup.Connected == 0) return;
    FileProblemClear();
    int16_t r = ReadEprom(Setup.FileName, Setup.RamOn, Setup.EpromAddress, static_cast<int32_t>(Setup.BlockLength),
                          Setup.EpromType, &LinkBusy);
    if (r == OpDone) return;
    RunState.Running = 0;
    if (r == OpFileError) {
        Say("Problemi con il file\n");
        ReportFileProblem(Setup.RamOn != 0 ? RamImageFileName : Setup.FileName, "errore di scrittura");
    }
    if (r == OpLinkError) Say("problemi di comunicazione con il Prom PRogrammer\n");
    if (r == OpOverCurrent) Say("L' eprom assorbe troppa corrente\n");
}

void RamClear() {
    Say("RamClear\n");
    int16_t r = RamImageClear();
    if (r == 1) Say("Errore di accesso al file temporaneo\n");
    if (r == 2) Say("Errore di scrittura nel file temporaneo\n");
}

void EpromProgram() {
    Say("EpromProgram\n");
    Setup.ProgramAddress = Setup.EpromAddress;
    if (Setup.Connected == 0) return;
    if (Setup.RamOn == 0) {
        AddDefaultExtension(Setup.FileName, ".ms3");
        RunState.FileKind = ReadKindOf(Setup.FileName);
    }
    Setup.ProgramAddress = Setup.EpromAddress;
    Beeps(1, &LinkBusy);

    int16_t source = Setup.RamOn != 0 ? SourceRam : RunState.FileKind;
    FileProblemClear();
    int16_t r = ProgramEprom(Setup.FileName, source, &Setup.ProgramAddress, Setup.EpromType, &LinkBusy);
    // What the read-back did, on a line of its own: a log without it
    // cannot tell a verified part from one that was only programmed.
    if (LastVerify.outcome == VerifyPass) Say("EpromVerify : Pass\n");
    if (LastVerify.outcome == VerifyFail) Say("EpromVerify : Fail\n");
    if (LastVerify.outcome == VerifyOff) Say("EpromVerify : off (VELM_VERIFY=0)\n");
    bool stopped = LastVerify.outcome == VerifyStopped || LastVerify.outcome == VerifyReadBackStopped;
    // A stopped run from a file leaves its bar line open.
    if (LastVerify.outcome == VerifyStopped && source != SourceRam) Say("\n");
    if (stopped) Say("EpromVerify : interrotto (non verificata)\n");
    // A run stopped with Esc goes on with the batch, but it is no good
    // part: no success beeps for it.
    if (r == ProgramDone && stopped) return;
    if (r == ProgramDone) {
        bool beeped = Beeps(1, &LinkBusy);
        WaitMs(ProgramBeepGapMs);
        if (beeped) Beeps(3, &LinkBusy);
        return;
    }
    RunState.Running = 0;
    if (r == ProgramFileError) {
        Say("Problemi con il file\n");
        ReportFileProblem(Setup.FileName, "nessun dato nel file");
    }
    if (r == ProgramSyntax) {
        Say("problemi di sintassi nel file\n");
        ReportFileProblem(Setup.FileName, "errore di sintassi");
    }
    if (r == ProgramLinkError) Say("problemi di comunicazione con il Prom PRogrammer\n");
    if (r == ProgramFailed)
        SayHexLine("Eprom non programmabile all' indirizzo ", MaskToDevice(Setup.ProgramAddress, Setup.EpromType), 5);
    // Data past the part's end is named by its address in the source.
    if (r == ProgramBeyondPart) {
        SayHexLine("Eprom non programmabile all' indirizzo ", Setup.ProgramAddress,
                   Setup.ProgramAddress > 0xFFFFF ? 8 : 5);
        ReportBeyondPart(source, Setup.FileName, Setup.ProgramAddress);
    }
}

void EpromCompare() {
    Beeps(1, &LinkBusy);
    if (Setup.Connected == 0) return;
    int16_t r = CompareEprom(Setup.EpromAddress, static_cast<int32_t>(Setup.BlockLength), Setup.EpromType, &LinkBusy);
    if (r == OpDone) Beeps(2, &LinkBusy);
    // A compare that could not use the RAM image must not pass for one
    // that found nothing.
    if (r == OpFileError) Say("Problemi con i file\n");
    if (r == OpLinkError) ShowMessage("problemi di comunicazione con il Prom PRogrammer");
    if (r == OpOverCurrent) ShowMessage("L' eprom assorbe troppa corrente");
}

void FileWrite() {
    Say("FileWrite\n");
    FileProblemClear();
    if (SaveRamToFile(Setup.RamBaseAddress, static_cast<int32_t>(Setup.BlockLength), Setup.FileName) != 0) {
        Say("Problemi con i file\n");
        ReportFileProblem(Setup.FileName, "errore di scrittura");
    }
}

void Colour(int which, uint32_t number) {
    uint16_t a = static_cast<uint16_t>(number & 0xFFFF);
    uint16_t field = static_cast<uint16_t>(a << 8);
    if (which == 0) Setup.TextColor = field;
    if (which == 1) Setup.SpecialTextColor = field;
    if (which == 2) Setup.BarTextColor = field;
    if (which == 3) Setup.BarSpecialTextColor = field;
    // The copy is the attribute the field now holds: a value above FFh keeps
    // only its low byte there too, or the two would disagree.
    RunState.ColourCopy[which] = static_cast<uint16_t>(a & 0xFF);
    SayHexLine(ColourLabels[which], a, 2);
}

void ComPort(uint32_t number) {
    int8_t p = static_cast<int8_t>(number & 0xFF);
    char line[32];
    snprintf(line, sizeof line, "ComPort = %i\n", static_cast<int>(p));
    Say(line);

    if (!BatchState.FirstComPort && p == Setup.ComPort) return;
    Setup.ComPort = p == 1 ? 1 : 2;
    if (!BatchState.FirstComPort) RestorePort(Setup.PortBase, &TakenOverState);
    BatchState.FirstComPort = false;
    OpenPort(p == 1 ? Com1Base : Com2Base, Setup.SetSpeed, &TakenOverState);
    if (ChangeSpeed(Setup.SetSpeed)) {
        Setup.Connected = 1;
    } else {
        Say("Programmatore non connesso su questo comport !\n");
        PressAnyKey();
    }
}

void SetSpeed(uint32_t number) {
    int32_t previous = Setup.SetSpeed;
    Setup.SetSpeed = static_cast<int32_t>(number);
    char line[40];
    snprintf(line, sizeof line, "SetSpeed = %li\n", static_cast<long>(Setup.SetSpeed));
    Say(line);
    if (ChangeSpeed(Setup.SetSpeed)) {
        Say("\n");
        return;
    }
    Say("Speed Error !\n");
    // A speed refused before anything was sent (no port, or one the UART
    // cannot run at) leaves the line where it was; SetSpeed must say so, or
    // the next comport would program the UART with the refused value.
    if (Setup.SetSpeed == static_cast<int32_t>(number) && Setup.SetSpeed != HomeSpeed)
        Setup.SetSpeed = Setup.PortBase == 0 ? HomeSpeed : previous;
}

void IdentifyCommand() {
    Resynchronise();
    uint8_t* reply = BatchState.IdentifyReply;
    Setup.Connected = Identify(reply) ? 1 : 0;
    if (Setup.Connected == 0) {
        Say("Prom Programmer non connesso correttamente");
        WaitMs(IdentifyFailWaitMs);
        return;
    }
    SelectDevice(Setup.EpromAddress, Setup.EpromType, &LinkBusy);
    reply[2 + reply[1]] = '\0';
    for (int i = 0; i < IdentifyBlankLines; i++) Say("\n");
    StdoutWriteShown(reinterpret_cast<const char*>(reply + 2));
    Say("\n");
    for (int i = 0; i < IdentifyBlankLines; i++) Say("\n");
    Beeps(3, &LinkBusy);
    WaitMs(IdentifyBeepGapMs);
    Beeps(1, &LinkBusy);
    WaitMs(IdentifyBeepGapMs);
    Beeps(2, &LinkBusy);
}

void SwapFf() {
    Setup.SwapFf = static_cast<int16_t>(1 - Setup.SwapFf);
    Say(Setup.SwapFf == 1 ? "Save FF bytes\n" : "Don't save FF bytes\n");
}

void Pause(const char* text) {
    StdoutWriteShown(text);
    Say("\n");
    PressAnyKey();
}

}  // namespace

void BatchReset() {
    BatchState.FirstComPort = true;
    std::memset(BatchState.IdentifyReply, 0, sizeof BatchState.IdentifyReply);
}

void ExecuteCommand(int16_t code, uint32_t number, const char* text) {
    switch (code) {
        case CodeEpromType: EpromType(number); break;
        case CodeFileName: FileName(text); break;
        case CodeExecFilename: ExecFilename(text); break;
        case CodeRamBaseAddress:
            SetRamBaseBatch(number);
            SayHexLine("RamBaseAddress = ", Setup.RamBaseAddress, 5);
            break;
        case CodeRamTopAddress:
            SetRamTop(number);
            SayHexLine("RamTopAddress = ", Setup.RamTopAddress, 5);
            break;
        case CodeEpromAddress:
            SetEpromAddress(number);
            SayHexLine("EpromAddress = ", Setup.EpromAddress, 5);
            break;
        case CodeBlockLength:
            SetBlockLengthBatch(number);
            SayHexLine("BlockLength = ", Setup.BlockLength, 5);
            break;
        case CodeVerifyIfEmpty: VerifyIfEmpty(); break;
        case CodeEpromRead: EpromRead(); break;
        case CodeRamOn:
            Setup.RamOn = 1;
            Say("RamOn\n");
            break;
        case CodeRamOff:
            Setup.RamOn = 0;
            Say("RamOff\n");
            break;
        case CodeRamClear: RamClear(); break;
        case CodeEpromProgram: EpromProgram(); break;
        case CodeEpromCompare: EpromCompare(); break;
        case CodeFileWrite: FileWrite(); break;
        case CodeTextColor:
        case CodeSpecialTextColor:
        case CodeBarTextColor:
        case CodeBarSpecialTextColor: Colour(code - CodeTextColor, number); break;
        case CodeComPort: ComPort(number); break;
        case CodeSetSpeed: SetSpeed(number); break;
        case CodeIdentify: IdentifyCommand(); break;
        case CodeSwapFf: SwapFf(); break;
        case CodePause: Pause(text); break;
        case CodeStop: RunState.MenuWanted = 0; break;
        default: break;
    }
}

// The batch stops at a word that is no command, and so does a job the user
// meant to go on: say where and why on standard error.
static void ReportCommandStop(const char* name) {
    const char* format = nullptr;
    if (CommandReader.stop == StopUnknownWord) format = "riga %ld: comando sconosciuto \"%s\"";
    if (CommandReader.stop == StopUnended) format = "riga %ld: \"%s\" senza fine riga, non eseguito";
    if (CommandReader.stop == StopNoValue) format = "riga %ld: manca il valore di \"%s\"";
    if (format == nullptr) return;
    char reason[128];
    snprintf(reason, sizeof reason, format, static_cast<long>(CommandReader.wordLine), CommandReader.word);
    ReportProblem(name, reason);
}

void RunBatch(Stream* file, const char* name) {
    // One value area for the whole batch: a value that ends with the file
    // leaves the previous command's value in place.
    static CommandValue value;
    std::memset(&value, 0, sizeof value);
    CommandReaderReset();
    while (RunState.Running == 1) {
        // An ending signal stops the batch after the command it came in.
        if (EndRequested()) RunState.Running = 0;
        if (RunState.Running == 0) break;
        int16_t code = ReadCommand(file, &value);
        if (code == EndOfCommands) {
            ReportCommandStop(name);
            break;
        }
        ExecuteCommand(code, value.number, value.text);
    }
    if (StreamClose(file) != 0) Say("Problemi con i file\n");
}
