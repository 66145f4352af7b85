// The batch phase: the command file executed command by command, each one
// echoed on standard output, so the console keeps a log of what was set
// and done. The same commands replay the saved configuration at start.
#pragma once
#include <cstdint>

#include "ops/programmer.h"

struct Stream;

struct BatchStateRecord {
    // True until the first comport of the run: only later ones give a
    // port back before taking the next.
    bool FirstComPort;
    // The identify reply: [0] the command, [1] the count, then the text
    // and room for its terminator.
    uint8_t IdentifyReply[IdentifyReplySize];
    // The command file being run, for lines on standard error.
    const char* FileName;
};

extern BatchStateRecord BatchState;

// Start of the run (and tests): first-selection mark set, reply cleared.
void BatchReset();

// Executes commands until the end of the file or until Running is 0, then
// closes the file. BatchMode must already be 1.
// name: the command file's name, for the line on standard error when a
// word that is no command ends the batch.
void RunBatch(Stream* file, const char* name);

// One command with its value, as the loop runs it (tests drive it too).
void ExecuteCommand(int16_t code, uint32_t number, const char* text);
