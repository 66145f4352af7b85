// The command line for scripts and Makefiles: one job from options, run
// and ended, its outcome in the exit status.
#pragma once

// True when the arguments ask for a job: the first one starts with '-'
// and is not "--" (which ends the options before a command file).
bool CliWanted(int argc, char** argv);
// Runs the job and ends the program: 0 every operation succeeded, 1 the
// part failed, 2 a usage error or a file that cannot be read or is
// invalid, 3 the programmer cannot be reached, 128 + the signal number
// after an orderly end on a signal.
// What the driver gives a job from the start: what -h and --help print
// (the program's whole help) and what --version prints, either anywhere
// among the options, ending with 0; and VELM_FORCE=1 as it found it.
struct CliStart {
    void (*printHelp)();
    void (*printVersion)();
    bool force;
};
[[noreturn]] void CliMain(int argc, char** argv, const CliStart& start);
