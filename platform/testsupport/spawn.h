// Background programs for tests and benchmarks: start one with an argument
// vector, ask it to stop, wait for its end with a time-out, and wait for a
// file it is expected to create.
#pragma once
#include <cstdint>

// argv[0] is the program's path; the vector ends with nullptr. The child
// inherits standard input, output and error. -1 when it cannot be started.
int SpawnStart(const char* const* argv);
// The same with standard output and error going to a file (created or
// emptied).
int SpawnStartTo(const char* const* argv, const char* outputPath);
// SIGTERM; false when there is no such process.
bool SpawnTerminate(int pid);
// SIGUSR1 (promsim: save the memory image now).
bool SpawnSignalUser1(int pid);
// SIGKILL, for a child that would not stop.
bool SpawnKill(int pid);
// Wait for the child's end: its exit status 0..255, 128 + n when signal n
// ended it (128 when it cannot be waited for), -1 when it is still running
// after timeoutMs.
int SpawnWait(int pid, int32_t timeoutMs);
// Wait until path exists (a symlink counts once it resolves); false after
// timeoutMs.
bool SpawnWaitForPath(const char* path, int32_t timeoutMs);
