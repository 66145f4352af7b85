// A production run on the command line: one image burnt into part after
// part, each with its own serial number, one result line and one log line
// each, the next number kept in a file between runs so that no number is
// ever used twice, and a summary at the end. Without --repeat the same
// options number one part.
#pragma once
#include <cstdint>

#include "common/serialstamp.h"
#include "jobs/jobs.h"

struct ProductionPlan {
    const char* file;      // the image
    int16_t kind;          // its read kind
    JobPart part;
    bool verify;
    bool quiet;
    bool repeat;           // part after part until q or the end of input
    bool stamped;          // --serial given
    SerialField field;
    bool startGiven;
    uint64_t start;        // --serial-start (default 1)
    uint64_t step;         // --serial-step (default 1)
    const char* serialFile;
    const char* log;
};

// Runs it and gives the programmer back; the exit status: 0 every part ok
// (or already programmed), 1 a part refused or failed, 2 a usage error or
// a file that cannot be read or written, 3 the programmer cannot be
// reached, 128 + N after signal N.
int ProductionRun(const ProductionPlan* plan, const JobPort* port);
