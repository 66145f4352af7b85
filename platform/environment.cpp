// The process environment, for the few switches velm reads from it.
#include "platform/environment.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

bool ProgramFolder(char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte of path is kept back for the one stored below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    // Tested before the copy, so a folder that does not fit leaves out empty, never cut short:
    // "/opt/velm" needs size 10.
    if (std::strlen(path) + 1 > size) return false;
    std::strcpy(out, path);
    return true;
}
