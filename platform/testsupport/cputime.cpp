// The process's own CPU time from getrusage: user and system time together,
// which is what a polling loop would burn and a sleeping wait does not.
#include "platform/testsupport/cputime.h"

#include <sys/resource.h>

int64_t ProcessCpuMicros() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<int64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           static_cast<int64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

int64_t ThreadCpuMicros() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return static_cast<int64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           static_cast<int64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}
