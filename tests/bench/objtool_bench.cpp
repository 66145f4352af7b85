// A small command-line front end to the RAM image and the object files, for
// the scripts that check velm's files against other tools. Each run makes a
// fresh ram.tmp in the current directory.
//
//   objtool load FILE BASE OUT     load FILE at BASE, write the whole image
//                                  (512 KB, raw) to OUT
//   objtool save IN START LENGTH OUT [noff]
//                                  load the raw file IN at 0, then save the
//                                  range to OUT (records in the format
//                                  its name asks for); noff leaves out FFh records
//
// Numbers are hexadecimal, as everywhere in velm. Exit status 0 when the
// transfers succeeded, 2 when one failed, 3 on a wrong command line.
#include <cstring>

#include "common/hextext.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "data/transfer.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "ui/textfront.h"

namespace {

void Say(const char* text) {
    StdoutWriteRaw(text);
}

int Usage() {
    Say("usage: objtool load FILE BASE OUT | objtool save IN START LENGTH OUT [noff]\n");
    return 3;
}

// The progress bar would only clutter the scripts' logs.
void StartQuietly() {
    SetupReset();
    Setup.BatchMode = 1;
    TimerUseVirtual(true);
    ConsoleUseHeadless();
    FrontEndUse(&ConsoleFrontEnd);
    RamImageCreate();
}

void Finish() {
    ConsoleUseLine();
    RamImageDiscard();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && strcmp(argv[1], "load") == 0) {
        StartQuietly();
        int16_t loaded = LoadFileToRam(argv[2], ParseHex(argv[3]));
        int16_t dumped = SaveRamToFile(0, static_cast<int32_t>(RamImageSize), argv[4]);
        Finish();
        if (loaded != 0) Say("objtool: the load failed\n");
        if (dumped != 0) Say("objtool: the image could not be written\n");
        return loaded == 0 && dumped == 0 ? 0 : 2;
    }
    if (argc >= 6 && strcmp(argv[1], "save") == 0) {
        StartQuietly();
        if (argc >= 7 && strcmp(argv[6], "noff") == 0) Setup.SwapFf = 0;
        int16_t loaded = LoadFileToRam(argv[2], 0);
        int16_t saved = SaveRamToFile(ParseHex(argv[3]), static_cast<int32_t>(ParseHex(argv[4])), argv[5]);
        Finish();
        if (loaded != 0) Say("objtool: the raw image could not be loaded\n");
        if (saved != 0) Say("objtool: the save failed\n");
        return loaded == 0 && saved == 0 ? 0 : 2;
    }
    return Usage();
}
