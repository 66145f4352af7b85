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
#include "batch/batch.h"

#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "batch/command.h"
#include "ops/operations.h"
#include "ops/programmer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "ui/outcomereason.h"
#include "ui/progress.h"

BatchStateRecord BatchState;

namespace {

constexpr int32_t HomeSpeed = 9600;
constexpr int IdentifyBlankLines = 6;
constexpr int32_t IdentifyFailWaitMs = 500;

const char* const ColourLabels[4] = {"TextColor = ", "SpecialTextColor = ", "BarTextColor = ",
                                     "BarSpecialTextColor = "};

void Say(const char* text) { StdoutWrite(text); }

void SayHexLine(const char* label, uint32_t value, int16_t width) {
    Say(label);
    PrintHex(static_cast<int32_t>(value), width);
    Say("\n");
}

// How an operation's outcome reads in the log: the line (or message), how
// an address follows it, and whether the batch stops there. An outcome
// that is not in the table says nothing.
enum class Form {
    Line,           // the text as it is
    DeviceAddress,  // the text and the address within the part, 5 digits
    SourceAddress,  // the text and the source's address, 5 or 8 digits
    Message,        // a message that waits for a key
    Stretch,        // the text and a stretch of the part, in its width
};

struct Wording {
    Operation operation;
    Outcome outcome;
    const char* text;
    Form form;
    bool stops;
};

constexpr const char* LinkLostLine = "problemi di comunicazione con il Prom PRogrammer\n";
constexpr const char* NotProgrammable = "Eprom non programmabile all' indirizzo ";
constexpr const char* StrayLine = "Eprom forse scritta da una richiesta alterata a ";
constexpr const char* LineFaultLine = "Errore di linea (non si ripete) all' indirizzo ";

// clang-format off
constexpr Wording Wordings[] = {
    {Operation::Program,    Outcome::NoData,           "Problemi con il file\n",          Form::Line,          true},
    {Operation::Program,    Outcome::Syntax,           "problemi di sintassi nel file\n", Form::Line,          true},
    {Operation::Program,    Outcome::LinkLost,         LinkLostLine,                      Form::Line,          true},
    {Operation::Program,    Outcome::ReadBackLinkLost, LinkLostLine,                      Form::Line,          true},
    {Operation::Program,    Outcome::ProgramFailed,    NotProgrammable,                   Form::DeviceAddress, true},
    {Operation::Program,    Outcome::ReadBackFailed,   NotProgrammable,                   Form::DeviceAddress, true},
    // The difference has had its message.
    {Operation::Program,    Outcome::ReadBackDiffers,  "",                                Form::Line,          true},
    // So has a part that is not the type chosen.
    {Operation::Program,    Outcome::WrongPart,        "",                                Form::Line,          true},
    // Data past the part's end is named by its address in the source.
    {Operation::Program,    Outcome::BeyondPart,       NotProgrammable,                   Form::SourceAddress, true},
    {Operation::Program,    Outcome::StrayWrite,       StrayLine,                         Form::Stretch,       true},
    {Operation::Program,    Outcome::LineFault,        LineFaultLine,                     Form::DeviceAddress, true},
    {Operation::Read,       Outcome::StrayWrite,       StrayLine,                         Form::Stretch,       true},
    {Operation::Compare,    Outcome::StrayWrite,       StrayLine,                         Form::Stretch,       false},
    {Operation::Compare,    Outcome::LineFault,        LineFaultLine,                     Form::DeviceAddress, false},
    {Operation::Read,       Outcome::FileProblem,      "Problemi con il file\n",          Form::Line,          true},
    {Operation::Read,       Outcome::LinkLost,         LinkLostLine,                      Form::Line,          true},
    {Operation::Read,       Outcome::WrongPart,        "",                                Form::Line,          true},
    {Operation::Read,       Outcome::OverCurrent,      "L' eprom assorbe troppa corrente\n", Form::Line,       true},
    {Operation::Compare,    Outcome::RamImageProblem,  "Problemi con i file\n",           Form::Line,          false},
    {Operation::Compare,    Outcome::LinkLost,         "problemi di comunicazione con il Prom PRogrammer", Form::Message, false},
    {Operation::Compare,    Outcome::OverCurrent,      "L' eprom assorbe troppa corrente", Form::Message,      false},
    {Operation::BlankCheck, Outcome::Done,             "Pass\n",                          Form::Line,          false},
    {Operation::BlankCheck, Outcome::NotBlank,         "not empty at address ",           Form::DeviceAddress, false},
    {Operation::Identify,   Outcome::NoAnswer,         "Prom Programmer non connesso correttamente", Form::Line, false},
    {Operation::Save,       Outcome::FileProblem,      "Problemi con i file\n",           Form::Line,          false},
    {Operation::RamClear,   Outcome::NoAccess,         "Errore di accesso al file temporaneo\n", Form::Line,   false},
    {Operation::RamClear,   Outcome::WriteFailed,      "Errore di scrittura nel file temporaneo\n", Form::Line, false},
};
// clang-format on

// The outcome's words, then its line on standard error when it names a
// file; a stopping outcome ends the batch.
void Tell(Operation operation, const OpResult& result) {
    for (const Wording& w : Wordings) {
        if (w.operation != operation || w.outcome != result.outcome) continue;
        if (w.form == Form::Line) Say(w.text);
        if (w.form == Form::DeviceAddress) SayHexLine(w.text, MaskToDevice(result.address, Setup.EpromType), 5);
        if (w.form == Form::SourceAddress) SayHexLine(w.text, result.address, SourceAddressDigits(result.address));
        if (w.form == Form::Message) ShowMessage(w.text);
        if (w.form == Form::Stretch) {
            char text[96];
            StretchMessage(text, sizeof text, w.text, "indirizzi non noti", result, Setup.EpromType);
            Say(text);
            Say("\n");
        }
        if (w.stops) RunState.Running = 0;
        char reason[FileProblemMax];
        if (result.what != nullptr) ReportProblem(result.what, OutcomeReason(result, reason, sizeof reason));
        return;
    }
}

// A code that names no device is refused and EpromType keeps what it held:
// stored, it would be saved cut to two digits and stop every later start
// at that line, with the settings after it lost. Standard error says where
// and which codes there are.
void RefuseType(uint32_t number) {
    char reason[720];
    int used = snprintf(reason, sizeof reason, "riga %ld: tipo di eprom %lX sconosciuto, resta %02X; tipi conosciuti:",
                        static_cast<long>(CommandReader.wordLine), static_cast<unsigned long>(number),
                        static_cast<unsigned>(Setup.EpromType));
    for (int type = 0; type < DeviceTypeCount && used > 0 && used < static_cast<int>(sizeof reason); type++) {
        if (!EpromTypeKnown(type)) continue;
        used += snprintf(reason + used, sizeof reason - static_cast<size_t>(used), "\n  %02X %s", static_cast<unsigned>(type),
                         EpromDescription(type));
    }
    ReportProblem(BatchState.FileName != nullptr ? BatchState.FileName : "comandi", reason);
}

void EpromType(uint32_t number) {
    int16_t code = static_cast<int16_t>(number & 0xFFFF);
    if (!EpromTypeKnown(code)) {
        RefuseType(number);
        Say("Unknown EpromType\n");
        RunState.Running = 0;
        return;
    }
    Setup.EpromType = code;
    Say("EpromType = ");
    Say(EpromDescription(Setup.EpromType));
    Say("\n");
}

void FileName(const char* text) {
    // The default extension must fit whole, or the name would end in a
    // part of it: another file's name.
    if (std::strchr(text, '.') == nullptr && std::strlen(text) + std::strlen(".ms3") > NameSize - 1) {
        ReportProblem("filename", "nome piu' lungo di 255 caratteri con .ms3: rifiutato, resta il nome di prima");
        return;
    }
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
    if (!SelectPart(Setup.EpromAddress, Setup.EpromType)) Say("Problemi di comunicazione col ZDV!\n");
    OpResult result = BlankCheckPart(Setup.EpromType);
    // Without a programmer the echo stays open, and the next line follows it.
    Tell(Operation::BlankCheck, result);
    if (result.outcome == Outcome::NotBlank) PressAnyKey();
    BlankRecovery recovery = RecoverBlankCheck(result, Setup.EpromAddress, Setup.EpromType);
    if (recovery.relinkFailed) {
        RunState.Running = 0;
        Say("Errore Rx Tx\n");
    }
    if (recovery.overCurrent) {
        Say("L' eprom assorbe troppa corrente\n");
        RunState.Running = 0;
    }
}

void EpromRead() {
    Say("EpromRead\n");
    Tell(Operation::Read, ReadPart(Setup.FileName, Setup.RamOn != 0, Setup.EpromAddress,
                                   static_cast<int32_t>(Setup.BlockLength), Setup.EpromType, Setup.RamBaseAddress));
}

void RamClear() {
    Say("RamClear\n");
    Tell(Operation::RamClear, ClearRam());
}

void EpromProgram() {
    Say("EpromProgram\n");
    Setup.ProgramAddress = Setup.EpromAddress;
    if (Setup.Connected == 0) return;
    if (Setup.RamOn == 0) {
        AddDefaultExtension(Setup.FileName, ".ms3");
        RunState.FileKind = ProgramSourceOf(Setup.FileName);
    }
    Setup.ProgramAddress = Setup.EpromAddress;
    BenchBeeps(1);
    int16_t source = Setup.RamOn != 0 ? SourceRamImage : RunState.FileKind;
    OpResult result = ProgramPart(Setup.FileName, source, Setup.EpromAddress, Setup.EpromType, RunState.Verify);
    Setup.ProgramAddress = result.address;
    // A run stopped with Esc goes on with the batch, but it is no good
    // part (ProgramPart gave it no success beeps).
    Tell(Operation::Program, result);
}

void EpromCompare() {
    Tell(Operation::Compare,
         ComparePart(Setup.EpromAddress, static_cast<int32_t>(Setup.BlockLength), Setup.EpromType));
}

void FileWrite() {
    Say("FileWrite\n");
    Tell(Operation::Save, SaveFile(Setup.RamBaseAddress, static_cast<int32_t>(Setup.BlockLength), Setup.FileName));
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
    if (!BatchState.FirstComPort) PortRelease();
    BatchState.FirstComPort = false;
    PortTake(p == 1 ? 1 : 2);
    if (SpeedSwitch(Setup.SetSpeed)) {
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
    if (SpeedSwitch(Setup.SetSpeed)) {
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
    uint8_t* reply = BatchState.IdentifyReply;
    OpResult result = IdentifyProgrammer(reply, Setup.EpromAddress, Setup.EpromType);
    Tell(Operation::Identify, result);
    if (result.outcome != Outcome::Done) {
        WaitMs(IdentifyFailWaitMs);
        return;
    }
    for (int i = 0; i < IdentifyBlankLines; i++) Say("\n");
    StdoutWriteShown(reinterpret_cast<const char*>(reply + 2));
    Say("\n");
    for (int i = 0; i < IdentifyBlankLines; i++) Say("\n");
    IdentifiedBeeps();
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
    BatchState.FileName = nullptr;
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
    BatchState.FileName = name;
    while (RunState.Running == 1) {
        // An ending signal stops the batch after the command it came in.
        if (EndRequested()) RunState.Running = 0;
        if (RunState.Running == 0) break;
        int16_t code = ReadCommand(file, &value);
        if (code == EndOfCommands) {
            ReportCommandStop(name);
            break;
        }
        // A name cut to what the buffer holds could be another file's
        // name: it is refused whole, and the name set before stays.
        if (value.cut && (code == CodeFileName || code == CodeExecFilename)) {
            ReportProblem(code == CodeFileName ? "filename" : "execfilename",
                          "nome piu' lungo di 255 caratteri: rifiutato, resta il nome di prima");
            value.cut = false;
            continue;
        }
        ExecuteCommand(code, value.number, value.text);
    }
    if (StreamClose(file) != 0) Say("Problemi con i file\n");
}
