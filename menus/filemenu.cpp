// The file menu: the file name, an external program or the shell, the
// resynchronisation of the programmer, the quit entry.
#include "menus/filemenu.h"

#include <cstdio>
#include <cstring>

#include "common/setup.h"
#include "menus/menustate.h"
#include "menus/wording.h"
#include "ops/operations.h"
#include "ops/programmer.h"
#include "platform/console.h"
#include "platform/process.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

// Carries out one choice from the file menu and then closes that menu. The two entries that start
// an outside program share one sequence: plain colours, a cleared screen, the screen suspended,
// the program run, the screen resumed, and only then a message if it could not start. Their redraw
// and the quit are only requested here, through FullRedraw and LoopOn.
static void RunExternalProgram() {
    ConsoleSetAttribute(PlainAttribute);
    ConsoleClear();
    ConsoleSuspendScreen();
    RunResult r = RunProgram(Setup.ExecFilename);
    ConsoleResumeScreen();
    if (r == RunNotFound) {
        char text[NameSize + 64];
        std::snprintf(text, sizeof text, "File da eseguire <%s> non trovato", Setup.ExecFilename);
        // The fixed words take 31 characters, so a name longer than 39 runs past the 70 shown, and
        // the cut loses the closing words first.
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

void FileMenu() {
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
            // Without a connected programmer the entry does nothing: no beeps, no status request
            // and no message.
            if (Setup.Connected) {
                ProgrammerResynchronise();
                BenchBeeps(3);
                if (!ProgrammerStatusArrives()) ShowMessage("Errore di risincronizzazione !");
            }
            break;
        // Clearing the flag does not leave at once: the menu is still hidden below.
        case FileEntry::Quit: LoopOn = 0; break;
        default: break;
    }
    Hide(MenuFile);
}
