// velm: drives a PROM programmer on a serial line to program, read back,
// compare and blank-check the on-chip EPROM of MCS-51 microcontrollers.
#include "driver/phases.h"
#include "driver/usage.h"
#include "jobs/cli.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // A closed standard descriptor would be handed to the first file
    // opened, and the log would be written into it.
    StandardDescriptorsOpen();
    // Signals first: a closed pipe or a file size limit must never end the
    // run before it has saved and given the line back.
    ProcessStart();
    // The environment is read here, once; below, parameters carry it.
    StartEnvironment start = ReadStartEnvironment();
    if (CliWanted(argc, argv)) CliMain(argc, argv, CliStart{PrintHelp, start.force});
    ProgramMain(argc, argv, start);
}
