// The problem reporter: one line on standard error naming what failed and
// why, "velm: " what ": " reason, as in "velm: BAD.HEX: riga 5: checksum
// errato". Where the line goes depends on what shows the program, which
// the console tells through a hook: straight out, held while the full
// screen is up (and written once it ends or is left), or kept for tests.
#pragma once
#include <cstddef>

void ReportProblem(const char* what, const char* reason);
// As ReportProblem for a file, with the reason the failed file operation
// recorded (FileProblemReason, files.h), or fallback when it recorded none;
// the record is cleared.
void ReportFileProblem(const char* name, const char* fallback);
// The lines kept for tests.
const char* ConsoleCapturedStderr();

// Inside the platform layer.
enum class ProblemPlace { Out, Held, Kept };
// Asked at every line; without a hook lines go straight out.
void ProblemsSetPlaceHook(ProblemPlace (*hook)());
// Called before a line goes straight out to standard error (and by the
// console before its log goes there): StderrSetBeforeText, console.h.
void ProblemsSetBeforeLine(void (*hook)());
void StderrBeforeText();
// Write the held lines to standard error now.
void ProblemsShowHeld();
// Forget the kept lines (and, ProblemsReset, the held ones too).
void ProblemsClearKept();
void ProblemsReset();

// Shared with the line console: write all of bytes to fd, going on after
// an interrupted write and giving up on a closed one; and append to a
// buffer of max bytes that keeps the most recent ones.
// False when not all of it could be written.
bool WriteWhole(int fd, const char* bytes, size_t count);
void AppendKeepingLast(char* buffer, size_t* length, size_t max, const char* bytes, size_t count);
