// The command line's progress bar on standard error, only when standard
// error is a terminal: phase, bar, percent, bytes, time passed and time
// left, redrawn in place at most ten times a second and wiped at the end.
#pragma once
#include <cstdint>

// The bar's side of a run: begin, the cells reached (0..BarCells), end.
struct ProgressSink {
    void (*begin)();
    void (*step)(int32_t cells);
    void (*end)();
    int (*message)(const char* text);
};

// on: draw at all (standard error a terminal and not -q).
void CliBarReset(bool on);
// The next operation: the names of its first and later runs (programming,
// then its read-back) and the bytes each run moves.
void CliBarOperation(const char* firstPhase, const char* laterPhase, uint32_t bytes);
const ProgressSink* CliBarSink();
