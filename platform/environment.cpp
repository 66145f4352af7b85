// The process environment, for the few switches velm reads from it.
#include "platform/environment.h"

#include <cstdlib>

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

void EnvironmentSet(const char* name, const char* value) {
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
}
