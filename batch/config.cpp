// The configuration save. The default command file is at once the user's
// start-up script and the stored settings: it is overwritten at every
// orderly end with a fixed set of lines, in the command language, with CR LF
// line ends (the text stream's "w+") and nothing after the last item.
// Items that the replay can rebuild (the speed, the block length) are not
// written; identify finds the speed again and base and top give the length.
//
// The file is replaced as a whole: the settings go into a new file beside
// it, which takes its place only once everything is written. A save that
// fails (a full disk, a folder that takes no new file) leaves the old file
// whole, and says so on standard error; a cut norba.cmd would lose the
// settings and the user's start-up script with them.
#include "batch/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/hextext.h"
#include "common/setup.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/uart.h"
#include "ui/progress.h"

namespace {

void Item(Stream* file, const char* label, int32_t value, int16_t width) {
    StreamPuts(file, label);
    WriteHex(file, value, width);
}

void SayNotSaved(int error) {
    char reason[200];
    std::snprintf(reason, sizeof reason, "configurazione non salvata (%s), il file precedente resta com'era",
                  std::strerror(error));
    ReportProblem(RunState.DefaultCommandPath, reason);
}

void NameItem(Stream* file, const char* label, const char* name, const char* whenEmpty) {
    StreamPuts(file, label);
    StreamPuts(file, name[0] != '\0' ? name : whenEmpty);
}

}  // namespace

void SaveConfiguration() {
    // The settings are the work folder's own: a norba.cmd that is a link
    // was read for the replay, and is now replaced by a plain file; what it
    // pointed to is never written.
    bool linked = IsSymbolicLink(RunState.DefaultCommandPath);
    Stream* file = StreamOpenReplacement(RunState.DefaultCommandPath);
    if (file == nullptr) {
        SayNotSaved(errno);
        return;
    }

    // The port the settings hold (1 until a comport or a menu entry chose
    // another), not one guessed from a base address that may never have
    // been set: that would send the next start to COM2.
    Item(file, " ComPort = ", Setup.ComPort == 2 ? 2 : 1, 1);
    StreamPuts(file, "\n Identify");
    if (Setup.SwapFf == 0) StreamPuts(file, "\n SwapFf");
    NameItem(file, "\n ExecFilename = ", Setup.ExecFilename, ".EXE");
    Item(file, "\n EpromType = ", Setup.EpromType, 2);
    Item(file, "\n EpromAddress = ", static_cast<int32_t>(Setup.EpromAddress), 5);
    Item(file, "\n RamBaseAddress = ", static_cast<int32_t>(Setup.RamBaseAddress), 5);
    Item(file, "\n RamTopAddress = ", static_cast<int32_t>(Setup.RamTopAddress), 5);
    NameItem(file, "\n FileName = ", Setup.FileName, ".MS3");
    Item(file, "\n TextColor = ", Setup.TextColor >> 8, 2);
    Item(file, "\n SpecialTextColor = ", Setup.SpecialTextColor >> 8, 2);
    Item(file, "\n BarTextColor = ", Setup.BarTextColor >> 8, 2);
    Item(file, "\n BarSpecialTextColor = ", Setup.BarSpecialTextColor >> 8, 2);

    // Write errors show up at the close, which flushes what is left.
    if (StreamClose(file) != 0) {
        SayNotSaved(errno);
        ShowMessage("Errore di chiusura di NORBA.CMD");
    } else if (linked) {
        ReportProblem(RunState.DefaultCommandPath,
                      "era un collegamento simbolico: ora e' un file normale, il file a cui puntava resta com'era");
    }
}
