// Processes: start a program and wait for it, and the program's own exit.
#pragma once

enum RunResult {
    RunDone       = 0,  // the program ran (its exit status is not looked at)
    RunNotFound   = 1,  // no such program along PATH
    RunNoMemory   = 2,  // the system had no room to start it
    RunOtherError = 3,
};

// Start the program found along PATH with its own name as the only argument
// and wait for it. "command.com" (any case) stands for the user's shell
// ($SHELL, else /bin/sh). A name ending in .EXE, .COM or .BAT that does not
// exist is tried again without the extension. The program is started
// directly with execvp, never through a shell command line. The caller
// leaves the full screen before and restores it after.
RunResult RunProgram(const char* name);

// Something to undo before the program ends (the terminal, a serial
// device's settings). Hooks run once, last registered first, on Terminate,
// on a normal exit and on SIGINT, SIGTERM and SIGHUP.
void AtTerminate(void (*hook)());
// Tests: forget every hook without running it.
void AtTerminateReset();

// End the program: run the hooks, then exit with the status.
[[noreturn]] void Terminate(int status);
// Fuzz targets: called by Terminate instead of ending the process; it must
// not return (it jumps back into the target). nullptr: exit as usual.
void SetTerminateHandler(void (*handler)(int status));
