// The program's phases: start-up, batch, interactive phase and shutdown.
#pragma once

// What the driver takes from the process's environment, once, at start.
struct StartEnvironment {
    bool verify;  // false for VELM_VERIFY=0: programming is not read back
    bool force;   // VELM_FORCE=1: a part of another type is used all the same
};
// Reads the environment: VELM_COM1, VELM_COM2 and VELM_TRACE name the
// devices and the trace file of the line; the switches come back.
StartEnvironment ReadStartEnvironment();
// The whole program; never returns (every way out ends with status 1).
// After a "--" (namesOnly) the argument is the command file whatever it
// says, "--help" and "?" included.
[[noreturn]] void ProgramMain(int argc, char** argv, const StartEnvironment& start, bool namesOnly = false);
// The shutdown sequence alone (also reached after the menu loop).
[[noreturn]] void Shutdown();
