// The command-file language: keywords with an optional value after "=",
// separated by white space, read one command at a time. The saved
// configuration is written in the same language, so every start replays it.
#pragma once
#include <cstdint>

#include "common/setup.h"

struct Stream;

// Command codes: the index of the keyword pair in KeywordTable.
enum CommandCode : int16_t {
    CodeEpromType = 0,
    CodeFileName = 1,
    CodeExecFilename = 2,
    CodeRamBaseAddress = 3,
    CodeRamTopAddress = 4,
    CodeEpromAddress = 5,
    CodeBlockLength = 6,
    CodeVerifyIfEmpty = 7,
    CodeEpromRead = 8,
    CodeRamOn = 9,
    CodeRamOff = 10,
    CodeRamClear = 11,
    CodeEpromProgram = 12,
    CodeEpromCompare = 13,
    CodeFileWrite = 14,
    CodeTextColor = 15,
    CodeSpecialTextColor = 16,
    CodeBarTextColor = 17,
    CodeBarSpecialTextColor = 18,
    CodeComPort = 19,
    CodeSetSpeed = 20,
    CodeIdentify = 21,
    CodeSwapFf = 22,
    CodePause = 23,
    CodeStop = 24,
};

// End of the file, a word that is no keyword, or a value that does not
// begin as its kind requires.
constexpr int16_t EndOfCommands = 25;

enum ValueKind : int16_t { ValueNone = 0, ValueNumber = 1, ValueName = 2, ValueText = 3 };

struct KeywordEntry {
    const char* word;
    int16_t kind;
};

constexpr int KeywordCount = 50;  // a long and a short form per command
constexpr int KeywordSize = 32;   // letters kept of a word; longer never matches

extern const KeywordEntry KeywordTable[KeywordCount];

// What the caller keeps from call to call. A call that returns before the
// value leaves it as it was.
struct CommandValue {
    uint32_t number;
    char text[NameSize];  // at most 255 characters and the terminator
    bool cut;             // the name or text had more: text is only its start
};

// Why the last EndOfCommands came and where, for the batch's line on
// standard error. Reading a file from its start (another stream, or the
// first call after an EndOfCommands) starts the record afresh.
enum CommandStop : int16_t {
    StopEndOfFile   = 0,  // nothing more in the file
    StopUnknownWord = 1,  // a word that is no keyword
    StopUnended     = 2,  // a keyword with nothing after it, not even a line end
    StopNoValue     = 3,  // a keyword whose "=" or opening quote is missing
};
constexpr int CommandWordShown = 40;  // characters of the offending word kept
struct CommandReaderRecord {
    const Stream* file;
    bool ended;
    int32_t line;      // line the reader is on, from 1
    int32_t wordLine;  // line of the last word
    int16_t stop;
    char word[CommandWordShown + 1];  // as written; characters outside ASCII shown as "?"
};
extern CommandReaderRecord CommandReader;
// Forget the file read before, so that the next ReadCommand counts lines
// from the start of whatever it is given (a batch's start; tests).
void CommandReaderReset();

// The next command of the open file: its code, 0 to 25.
int16_t ReadCommand(Stream* file, CommandValue* value);
// Reads on while *current is white; 1 when a non-white character is
// current, 0 when the file ended while skipping.
int16_t SkipWhite(Stream* file, int* current);
