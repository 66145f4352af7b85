// The environment, for the folders above the platform layer: the switches
// they take from it (VELM_VERIFY) are read through here, so that no folder
// but platform/ looks at the process's variables. The platform kinds read
// their own (VELM_COM1, VELM_COM2, VELM_TRACE, TERM, PATH, SHELL).
#pragma once
#include <cstddef>

// The value of the variable, or nullptr when it is not set.
const char* EnvironmentValue(const char* name);
// Sets the variable for this process (value nullptr: removes it). Tests use
// it to run an operation with a switch turned either way.
void EnvironmentSet(const char* name, const char* value);
// The folder that holds the running program (/proc/self/exe less its
// name), terminated; false, with out empty, when it cannot be told.
bool ProgramFolder(char* out, size_t size);
