// Fuzz target: the batch on a whole command file, then the configuration
// save and its replay, with the programmer model on the line (time is
// virtual, keys run dry: every prompt gets Esc, so every run ends).
//
// Properties beyond what the sanitizers see:
// - what a batch saves replays without stopping, to the settings it was
//   saved from (names compared without regard to case: the replay reads
//   them in upper case, and they name the same files), and saving the
//   replayed settings gives a file that replays to itself byte for byte:
//   save, replay, save is a fixed point;
// - nothing outside quotes runs from a quoted text: the input, made a
//   pause text, reads as one pause and then the stop that follows it.
// Inputs that hold a path separator are passed over: a name must not reach
// a file outside the scratch folder.
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/setup.h"
#include "data/ramimage.h"
#include "batch/batch.h"
#include "batch/command.h"
#include "batch/config.h"
#include "fuzz_common.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/uart.h"
#include "sim/model.h"
#include "sim/modelline.h"

namespace {

struct Saved {
    int16_t comPort, swapFf, epromType;
    uint32_t epromAddress, ramBase, ramTop;
    uint16_t colours[4];
    char fileName[NameSize], execFilename[NameSize];
};

Saved SettingsNow() {
    Saved s{};
    s.comPort = Setup.ComPort;
    s.swapFf = Setup.SwapFf;
    s.epromType = Setup.EpromType;
    s.epromAddress = Setup.EpromAddress;
    s.ramBase = Setup.RamBaseAddress;
    s.ramTop = Setup.RamTopAddress;
    s.colours[0] = static_cast<uint16_t>(Setup.TextColor);
    s.colours[1] = static_cast<uint16_t>(Setup.SpecialTextColor);
    s.colours[2] = static_cast<uint16_t>(Setup.BarTextColor);
    s.colours[3] = static_cast<uint16_t>(Setup.BarSpecialTextColor);
    std::memcpy(s.fileName, Setup.FileName, NameSize);
    std::memcpy(s.execFilename, Setup.ExecFilename, NameSize);
    return s;
}

// An empty name is saved as its default, which the replay then holds.
bool SameName(const char* before, const char* after, const char* whenEmpty) {
    return strcasecmp(before[0] != '\0' ? before : whenEmpty, after) == 0;
}

// The block's length is not saved (the replay gives it as top - base + 1):
// a block of length 0 (top just below base) comes back as one byte.
bool SameSettings(const Saved& a, const Saved& b) {
    bool sameBlock = a.ramBase > a.ramTop || (a.ramBase == b.ramBase && a.ramTop == b.ramTop);
    return a.comPort == b.comPort && a.swapFf == b.swapFf && a.epromType == b.epromType &&
           a.epromAddress == b.epromAddress && sameBlock &&
           std::memcmp(a.colours, b.colours, sizeof a.colours) == 0 && SameName(a.fileName, b.fileName, ".MS3") &&
           SameName(a.execFilename, b.execFilename, ".EXE");
}

void FreshRun() {
    SetupReset();
    BatchReset();
    RunState.Running = 1;
    RunState.MenuWanted = 1;
    Setup.BatchMode = 1;
    ModelReset();
    UartUseLine(ModelUartLine());
    SerialReset();
    FramingReset();
    CommandsReset();
    ProcessReset();
    std::snprintf(RunState.DefaultCommandPath, NameSize, "%s/norba.cmd", FuzzFolder().c_str());
}

void RunFile(const std::string& path) {
    Stream* stream = StreamOpen(path.c_str(), "r");
    if (stream == nullptr) std::abort();
    RunBatch(stream, path.c_str());
}

std::string Contents(const char* name) {
    std::string text;
    Stream* stream = StreamOpen(name, "rb");
    if (stream == nullptr) return text;
    for (int c = StreamGetc(stream); c != StreamEnd; c = StreamGetc(stream)) text += static_cast<char>(c);
    StreamClose(stream);
    return text;
}

// The input as a pause text: one pause, then the stop after its quote.
void QuotedTextStaysText(const uint8_t* data, size_t size) {
    std::string file = "pause = \"";
    for (size_t i = 0; i < size; i++) {
        // No quote, and no 1Ah: a text stream ends at it.
        if (data[i] != '"' && data[i] != 0x1A) file += static_cast<char>(data[i]);
    }
    file += "\" stop\n";
    std::string path = FuzzInputFile("quoted.cmd", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    Stream* stream = StreamOpen(path.c_str(), "r");
    if (stream == nullptr) std::abort();
    CommandValue value;
    std::memset(&value, 0, sizeof value);
    if (ReadCommand(stream, &value) != CodePause) __builtin_trap();
    if (ReadCommand(stream, &value) != CodeStop) __builtin_trap();
    if (ReadCommand(stream, &value) != EndOfCommands) __builtin_trap();
    StreamClose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzStartWithImage();
        ready = true;
    }
    if (size > 4096 || std::memchr(data, '/', size) != nullptr || std::memchr(data, '\\', size) != nullptr) return 0;
    QuotedTextStaysText(data, size);

    FreshRun();
    RunFile(FuzzInputFile("input.cmd", data, size));
    SaveConfiguration();
    Saved first = SettingsNow();

    FreshRun();
    RunFile(RunState.DefaultCommandPath);
    if (RunState.Running != 1) __builtin_trap();
    if (!SameSettings(first, SettingsNow())) __builtin_trap();
    SaveConfiguration();
    std::string again = Contents("norba.cmd");

    FreshRun();
    RunFile(RunState.DefaultCommandPath);
    SaveConfiguration();
    if (Contents("norba.cmd") != again) __builtin_trap();
    ConsoleClearCapturedStdout();
    FilesReset();
    return 0;
}
