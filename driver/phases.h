// The program's phases: start-up, batch, interactive phase and shutdown.
#pragma once

// The whole program; never returns (every way out ends with status 1).
[[noreturn]] void ProgramMain(int argc, char** argv);
// The shutdown sequence alone (also reached after the menu loop).
[[noreturn]] void Shutdown();
