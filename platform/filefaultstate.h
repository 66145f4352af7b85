// Inside the platform layer: the faults a test has asked the files to
// show. The files consult them on every write, close, truncation and open;
// only the test support (testsupport/filefaults.cpp) sets them.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t FaultFragmentMax = 256;

struct FileFaults {
    int64_t writeBudget;  // -1: no fault
    int closeFailures;
    int truncateFailures;
    bool failOpens;
    char openFragment[FaultFragmentMax];
    int renameFailures;
};

extern FileFaults FilesFaults;
