// The CPU time the program has used, for benchmarks that set it beside the
// time on the clock.
#pragma once
#include <cstdint>

// User plus system CPU time of this process so far, in microseconds.
int64_t ProcessCpuMicros();
// The same for the calling thread only.
int64_t ThreadCpuMicros();
