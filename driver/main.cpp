// velm: drives a PROM programmer on a serial line to program, read back,
// compare and blank-check the on-chip EPROM of MCS-51 microcontrollers.
#include <cstring>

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
    if (CliWanted(argc, argv)) CliMain(argc, argv, CliStart{PrintHelp, PrintVersion, start.force});
    // "--" ends the options: the word after it is the command file, even
    // one whose name starts with a dash.
    if (argc >= 2 && std::strcmp(argv[1], "--") == 0) {
        argv[1] = argv[0];
        ProgramMain(argc - 1, argv + 1, start, true);
    }
    ProgramMain(argc, argv, start);
}
