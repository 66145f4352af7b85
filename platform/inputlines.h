// Standard input as a run of lines: one line is one more part of a
// production run (Enter at a terminal, a line from a foot switch or a
// script otherwise).
#pragma once
#include <cstddef>

enum class InputLine {
    Line,     // a line was read (its line end taken off)
    End,      // end of input, or it cannot be read
    Stopped,  // an ending signal came while waiting
};

// Waits for the next line, watching for an ending signal. A line longer
// than size - 1 is cut there and the rest of it dropped.
InputLine InputReadLine(char* out, size_t size);
bool InputIsTerminal();
