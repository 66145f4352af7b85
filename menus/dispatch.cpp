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
#include "menus/dispatch.h"

#include "common/setup.h"
#include "menus/epromenu.h"
#include "menus/filemenu.h"
#include "menus/menustate.h"
#include "menus/rammenu.h"
#include "menus/settingsmenu.h"
#include "platform/process.h"
#include "ui/status.h"

void DispatchReset() { MenuStateReset(); }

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
