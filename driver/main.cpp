// velm: drives a PROM programmer on a serial line to program, read back,
// compare and blank-check the on-chip EPROM of MCS-51 microcontrollers.
#include "driver/phases.h"

int main(int argc, char** argv) { ProgramMain(argc, argv); }
