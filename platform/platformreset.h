// Every program-wide record of the platform layer back to its start, for
// tests that must begin where a fresh program begins. Each layer above has
// its own, which calls the one below it.
#pragma once

// The files (open streams, faults, the last problem), the clock (real,
// from now), the console (line form, standard output), the keyboard
// (standard input), the UART (the Linux line, no device named, no trace),
// the problem reporter and the ending-signal state.
void PlatformRecordsReset();
