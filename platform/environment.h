// The environment: the one switch velm takes from it (VELM_VERIFY) is read
// through here, so that no other folder looks at the process's variables.
#pragma once

// The value of the variable, or nullptr when it is not set.
const char* EnvironmentValue(const char* name);
// Sets the variable for this process (value nullptr: removes it). Tests use
// it to run an operation with a switch turned either way.
void EnvironmentSet(const char* name, const char* value);
