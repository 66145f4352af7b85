// The platform layer's records back to start, in the order a program
// start leaves them.
#include "platform/platformreset.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/problems.h"
#include "platform/process.h"
#include "platform/runfiles.h"
#include "platform/timer.h"
#include "platform/uart.h"

void PlatformRecordsReset() {
    FilesReset();
    TimerReset();
    ConsoleReset();
    KeyboardReset();
    UartUseLine(nullptr);
    UartNameDevice(1, nullptr);
    UartNameDevice(2, nullptr);
    UartNameTrace(nullptr);
    ProblemsReset();
    ProcessReset();
    RunFilesReset();
}
