// The program's spine: start-up, the batch phase, the interactive phase and
// the shutdown, always in this order. SIGINT, SIGTERM, SIGHUP and SIGQUIT
// also end the run through the shutdown, once the RAM image exists. Every way out ends with status 1, the
// normal end included, so scripts cannot tell a run by its status; they read
// its log. The configuration is written only by an orderly shutdown, never
// by an exit on a start-up failure.
#include "driver/phases.h"

#include <cstdio>
#include <cstring>

#include "common/setup.h"
#include "data/ramimage.h"
#include "batch/batch.h"
#include "batch/config.h"
#include "menus/dispatch.h"
#include "ops/partcheck.h"
#include "driver/usage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/uart.h"
#include "ui/textfront.h"
#include "ui/menus.h"

namespace {

constexpr int ExitStatus = 1;
constexpr uint8_t PlainAttribute = 0x07;
const char CommandFileName[] = "/norba.cmd";
const char MenuFileName[] = "norba.mnu";

// A batch that replayed the saved settings themselves and was cut short by
// an ending signal has read only part of them: the rest would be saved as
// their defaults. The file then stays as it was.
bool KeepSavedSettings = false;

// The configuration is saved into this path whatever file was executed.
// A directory whose name leaves no room for the file name is replaced by
// "." (the program never changes directory): a cut path would save the
// settings into some other file.
void BuildDefaultCommandPath() {
    char* path = RunState.DefaultCommandPath;
    CurrentDirectory(path, NameSize - sizeof CommandFileName + 1);
    std::strcat(path, CommandFileName);
}

// The menus need a real terminal of at least 80 x 25. Without one the run
// goes on to its orderly end, settings saved, with one line on standard
// error saying why no menus came.
bool StartScreen() {
    ScreenStart started = ConsoleStartScreen();
    if (started == ScreenStarted) return true;
    const char* why = "nessun terminale";
    if (started == ScreenBadTerm) why = "terminale sconosciuto o inutilizzabile (TERM)";
    if (started == ScreenTooSmall) why = "il terminale e' piu' piccolo di 80 x 25";
    ReportProblem(why, "interfaccia a menu non disponibile");
    return false;
}

void InteractivePhase() {
    Setup.BatchMode = 0;
    if (!StartScreen()) {
        // No screen was ever shown: what the shutdown has to say goes to the
        // console as text, as after a batch that ended with stop.
        Setup.BatchMode = 1;
        return;
    }
    ConsoleSetAttribute(static_cast<uint8_t>(Setup.TextColor >> 8));
    ConsoleSetCursorShape(CursorHidden);
    ConsoleClear();
    LoadMenus(MenuFileName);
    FrontEndUse(&ScreenFrontEnd);
    MenuLoop();
}

// "?" asks for the usage and the help (quoted, or the shell takes it for a
// one-letter file name), as do the usual -h and --help.
bool HelpWanted(int argc, char** argv) {
    if (argc != 2) return false;
    return std::strcmp(argv[1], "?") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0;
}

}  // namespace

void Shutdown() {
    // A fatal condition from here on ends at once: this is the orderly end.
    SetOrderlyEnd(nullptr);
    RamImageDiscard();

    ConsoleSetAttribute(static_cast<uint8_t>(Setup.TextColor >> 8));
    ConsoleClear();
    ConsoleGotoXY(1, 1);
    ConsoleWrite("Attendere il salvataggio della configurazione");

    if (KeepSavedSettings) {
        ReportProblem(RunState.DefaultCommandPath, "lettura interrotta, la configurazione resta com'era");
    } else {
        SaveConfiguration();
    }

    if (Setup.PortBase != 0) {
        // Back in step first if the run was cut short, so the next start
        // finds the programmer at 9600.
        BackToHomeSpeed();
        RestorePort(Setup.PortBase, &TakenOverState);
    }

    ConsoleSetAttribute(PlainAttribute);
    ConsoleClear();
    ConsoleSetCursorShape(CursorNormal);
    // On a line console the notice stands on a line of its own; end it, so
    // the shell's prompt does not follow it on the same line.
    if (ConsoleCurrentBackend() != ConsoleScreen) StdoutWrite("\n");
    // Only now may a second velm take the folder: the settings are saved
    // and the programmer is given back.
    RamImageRelease();
    ConsoleShutdown();
    KeyboardShutdown();
    Terminate(ExitStatus);
}

StartEnvironment ReadStartEnvironment() {
    UartNameDevice(1, EnvironmentValue("VELM_COM1"));
    UartNameDevice(2, EnvironmentValue("VELM_COM2"));
    UartNameTrace(EnvironmentValue("VELM_TRACE"));
    const char* verify = EnvironmentValue("VELM_VERIFY");
    const char* force = EnvironmentValue("VELM_FORCE");
    return StartEnvironment{verify == nullptr || std::strcmp(verify, "0") != 0,
                            force != nullptr && std::strcmp(force, "1") == 0};
}

void ProgramMain(int argc, char** argv, const StartEnvironment& start, bool namesOnly) {
    SetupReset();
    RunState.Verify = start.verify;
    DispatchReset();
    BatchReset();
    // The batch shows the operations through the text interface's log
    // form, the menus (InteractivePhase) through its screen form.
    FrontEndUse(&ConsoleFrontEnd);

    CalibrateTiming();
    BuildDefaultCommandPath();
    // VELM_FORCE=1: a part that does not answer with its type's signature
    // is programmed, read or compared all the same (the mismatch is still
    // reported on standard error).
    PartCheckOverride(start.force, "VELM_FORCE=1");

    // More than one argument is a mistake the usage line answers.
    if (argc > 2) {
        PrintUsageLine();
        Terminate(ExitStatus);
    }
    if (!namesOnly && HelpWanted(argc, argv)) {
        PrintHelp();
        Terminate(ExitStatus);
    }
    if (!namesOnly && argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        PrintVersion();
        Terminate(ExitStatus);
    }

    const char* commandFile = argc >= 2 ? argv[1] : RunState.DefaultCommandPath;
    FileProblemClear();
    Stream* commands = StreamOpen(commandFile, "r");
    if (commands == nullptr) {
        StdoutWrite(" Problemi con il file di comandi\n");
        ReportFileProblem(commandFile, "apertura non riuscita");
        // A first start in a new folder: what to copy there, and from where.
        if (argc < 2 && FileSize(commandFile) < 0) ReportSampleFiles();
        Terminate(ExitStatus);
    }

    // From here an ending signal stops the running operation and the usual
    // shutdown saves and gives everything back; before, there was nothing
    // to save and the signal ends the program at once, like a failed start.
    // The image is made after this, so that a signal while it is filled
    // (or in the pause after) still finds it emptied at the end.
    ProcessEndInOrder();
    // Names and the reply buffer start empty (SetupReset and BatchReset).
    RamImageCreate();
    // Now there is something to give back: a fatal condition (a menu file
    // that cannot be used, memory exhausted) ends through the shutdown.
    SetOrderlyEnd(Shutdown);
    Setup.EpromType = 0;
    Setup.ProgramAddress = 0;

    Setup.BatchMode = 1;
    RunBatch(commands, commandFile);
    if (EndRequested() && (argc < 2 || SameFile(argv[1], RunState.DefaultCommandPath))) KeepSavedSettings = true;

    if (RunState.Running == 1 && RunState.MenuWanted == 1) InteractivePhase();
    Shutdown();
}
