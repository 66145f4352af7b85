// The configuration save. The default command file is at once the user's
// start-up script and the stored settings: it is overwritten at every
// orderly end with a fixed set of lines, in the command language, with CR LF
// line ends (the text stream's "w+") and nothing after the last item.
// Items that the replay can rebuild (the speed, the block length) are not
// written; identify finds the speed again and base and top give the length.
#include "driver/config.h"

#include "common/hextext.h"
#include "common/setup.h"
#include "platform/files.h"
#include "platform/uart.h"
#include "ui/progress.h"

namespace {

void Item(Stream* file, const char* label, int32_t value, int16_t width) {
    StreamPuts(file, label);
    WriteHex(file, value, width);
}

void NameItem(Stream* file, const char* label, const char* name, const char* whenEmpty) {
    StreamPuts(file, label);
    StreamPuts(file, name[0] != '\0' ? name : whenEmpty);
}

}  // namespace

void SaveConfiguration() {
    Stream* file = StreamOpen(RunState.DefaultCommandPath, "w+");
    if (file == nullptr) return;

    Item(file, " ComPort = ", Setup.PortBase == Com1Base ? 1 : 2, 1);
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
    if (StreamClose(file) != 0) ShowMessage("Errore di chiusura di NORBA.CMD");
}
