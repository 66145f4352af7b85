// The environment, for the driver: it reads velm's variables (VELM_COM1,
// VELM_COM2, VELM_TRACE, VELM_VERIFY, VELM_FORCE) here once at start and
// hands them on as parameters. The platform kinds read their own (TERM,
// PATH, SHELL).
#pragma once
#include <cstddef>

// The value of the variable, or nullptr when it is not set.
const char* EnvironmentValue(const char* name);
// The folder that holds the running program (/proc/self/exe less its
// name), terminated; false, with out empty, when it cannot be told.
bool ProgramFolder(char* out, size_t size);
