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

// Standard input, output and error are open from here on: each one that
// was closed is opened on /dev/null. The program's first call, before any
// file is opened, so that no file of the program (the RAM image) becomes
// descriptor 1 and takes the log.
void StandardDescriptorsOpen();
// Standard output was closed when the program started (it is /dev/null
// now): nothing written there reaches anyone.
bool StandardOutputWasClosed();

// Signals. ProcessStart is the program's first instruction: from there on
// SIGPIPE and SIGXFSZ are ignored (a write to a closed pipe or past the file
// size limit fails, and the caller's error path reports it), and SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM end the program at
// once through the exit hooks, status 1. ProcessEndOnBrokenPipe makes
// SIGPIPE one of them (a one-line job whose reader went away has no one
// to tell its result; the batch writes its log on and saves at its end). Once ProcessEndInOrder has been called, the first of
// those signals only asks for an end: EndRequested turns true, the
// keyboard hands out Esc so the running operation stops at its next safe
// point, and the driver runs its usual shutdown. A second signal ends the
// program at once, exit hooks run; the same signal again within a quarter
// of a second is the first one delivered twice (a Ctrl-C reaches velm and
// a timeout(1) in front of it, which passes it on) and changes nothing.
void ProcessStart();
void ProcessEndInOrder();
void ProcessEndOnBrokenPipe();
bool EndRequested();
// The signal that asked for the end (SIGINT, ...), 0 while none did.
int EndSignalNumber();
// From now on a signal that ends the program at once (before
// ProcessEndInOrder, or the second one) ends it with 128 + its number, not 1.
void ProcessStatusTellsSignal();
// An ending condition the program finds itself: the terminal it reads its
// keys from has gone (end of input, a hang-up). It asks for the end as the
// first ending signal does.
void RequestEnd();
// Tests: back to the state before ProcessEndInOrder, no end requested.
void ProcessReset();

// Something to undo before the program ends (the terminal, a serial
// device's settings). Each platform kind registers its own. Hooks run once,
// last registered first, on Terminate, on a normal exit and on a signal that
// ends the program at once. A hook registered with alsoBeforeProgram also
// runs, and stays registered, before RunProgram starts another program
// (what that program must find as the user left it, the keyboard mode).
void AtTerminate(void (*hook)(), bool alsoBeforeProgram = false);

// A fatal condition (a menu file that cannot be used, memory exhausted)
// ends the program through the orderly end the driver registers once there
// is something to save and give back; before that, or when the orderly end
// itself meets one, the program ends at once (Terminate, status 1). The
// orderly end must not return.
void SetOrderlyEnd(void (*orderlyEnd)());
[[noreturn]] void EndFatally();

// End the program: run the hooks, then exit with the status.
[[noreturn]] void Terminate(int status);
// Fuzz targets: called by Terminate instead of ending the process; it must
// not return (it jumps back into the target). nullptr: exit as usual.
void SetTerminateHandler(void (*handler)(int status));
