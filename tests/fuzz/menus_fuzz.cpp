// Fuzz target: the menu file loader on a whole menu file. A fatal message
// (the loader's way to refuse a file) is an expected end: Terminate jumps
// back here instead of leaving the process. A file that loads must give
// menus that show and hide within the screen.
#include <csetjmp>
#include <cstdint>

#include "common/setup.h"
#include "fuzz_common.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ui/menus.h"

static jmp_buf Back;

static void BackToTarget(int) { std::longjmp(Back, 1); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzFolder();
        FuzzQuietWorld();
        SetTerminateHandler(BackToTarget);
        ready = true;
    }
    SetupReset();
    std::string path = FuzzInputFile("input.mnu", data, size);
    // The jump skips the loader's own clean-up, so its stream and the
    // menus it had built are given back here.
    if (setjmp(Back) != 0) {
        FilesReset();
        MenusReset();
        ConsoleClearCapturedStdout();
        return 0;
    }
    Menu* set = LoadMenus(path.c_str());
    for (Menu* menu = set; menu != nullptr; menu = menu->next) {
        if (menu->itemCount <= 0) __builtin_trap();
        KeyboardFeedText("\r");
        ShowMenu(set, menu->name, 1, 1, 0);
        HideMenu(set, menu->name, 1, 1);
    }
    MenusReset();
    ConsoleClearCapturedStdout();
    return 0;
}
