// The text console: the cell grid (cells.h) and what it is shown on, a
// backend:
//   - ConsoleLine:     the batch phase. Text goes to standard output line
//                      after line; positioning, clearing and cursor shape
//                      only affect the grid. Text placed at a position goes
//                      out on a line of its own. CP437 bytes above 7Fh are
//                      written as their UTF-8 characters.
//   - ConsoleScreen:   the interactive phase, rendered on the terminal
//                      through ncurses.
//   - ConsoleHeadless: tests; nothing leaves the process, every cell and
//                      attribute can be read back, and standard-output text
//                      is collected in a buffer.
//
// Standard output of the program is the line console: the batch log line
// after line. Problems go to standard error through the problem reporter
// (problems.h), which asks the console where its lines go.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/cells.h"
#include "platform/problems.h"

enum ConsoleBackend { ConsoleLine = 0, ConsoleScreen = 1, ConsoleHeadless = 2 };

// Starts in ConsoleLine with attribute 07h, cursor at (1,1), grid blank.
void ConsoleReset();

ConsoleBackend ConsoleCurrentBackend();
// Switch to the headless backend (tests); clears the captured stdout text.
void ConsoleUseHeadless();
// Leave the full screen (if it is on) and go back to the line console.
void ConsoleUseLine();
// Enter the full screen. On failure the console stays a line console and
// the reason is returned; the caller prints its own notice.
ScreenStart ConsoleStartScreen();
// Leave the full screen temporarily (external program, shell) and come back
// to it; ConsoleResumeScreen repaints every cell. While it is left, output
// goes out as on the line console. Standard-output text written on the full
// screen since the last key read (a notice before a shell, a fatal message)
// is repeated on the terminal when the screen is left, or it would vanish
// with it.
void ConsoleSuspendScreen();
void ConsoleResumeScreen();
// Give the terminal back in its normal state; safe to call at any time and
// more than once (fatal exits call it).
void ConsoleShutdown();

// Clear the grid with blanks in the current attribute and home the cursor.
void ConsoleClear();

// Write text at the cursor in the current attribute, byte by byte as CP437,
// wrapping at column 80 and scrolling at the bottom like the PC console.
// "\n" moves to the start of the next row, "\r" to the start of the row.
// Texts are written literally: nothing here interprets a format.
void ConsoleWrite(const char* text);
void ConsoleWriteBytes(const char* bytes, size_t count);

// Standard output of the program (the batch log, PressAnyKey, ...). On the
// line console and headless backend it goes out as a stream, closing any
// positioned text first; on the full screen it is written at the cursor as
// DOS would do. CP437 bytes are translated to UTF-8 on a real stream, and
// control bytes other than LF, CR, tab, backspace and bell are shown as
// their PC glyphs (a terminal never receives an escape sequence from here).
// The headless capture keeps the CP437 bytes as they were written.
void StdoutWrite(const char* text);
void StdoutWriteBytes(const char* bytes, size_t count);
// As StdoutWrite, but the bytes come from a file or the user and are
// passed through untouched (no CP437 translation).
void StdoutWriteRaw(const char* text);
// As StdoutWrite, for text that came from outside the program (the
// programmer's identification, a command file's pause text): every control
// byte, line feeds included, and every byte that starts no printable UTF-8
// character is shown as its PC glyph, as a DOS screen showed it.
void StdoutWriteShown(const char* text);
// A front end that keeps standard output for result lines of its own sends
// the program's standard-output text (the log, the bar, the messages) to
// standard error or nowhere instead; LogToStdout is the start.
enum ConsoleLog { LogToStdout = 0, LogToStderr = 1, LogDiscarded = 2 };
void ConsoleSetLog(ConsoleLog where);
// Ends the log's current line when text stands on it (positioned text and
// displays that leave no line end), so the next line starts afresh.
void ConsoleEndLogLine();
// A result line of such a front end: standard output as it is (headless:
// the captured standard output). False when it could not be written (a
// full disk, a closed pipe): a script would not see the result.
bool ResultWrite(const char* text);
// Bytes straight to standard error (a progress bar of the front end's own;
// nothing on the headless backend), and whether it is a terminal.
void StderrWriteBytes(const char* bytes, size_t count);
bool StderrIsTerminal();
// The width of the terminal on standard error in columns (0 when it is no
// terminal or does not say).
int StderrColumns();
// Called before a line of text (a problem, the log diverted to standard
// error) goes to standard error, so that a line drawn in place there, a
// progress bar, can be wiped first; nullptr: none.
void StderrSetBeforeText(void (*hook)());
// Make sure everything written so far has reached the terminal.
void ConsoleFlush();

// Inside the platform layer: paint now if anything changed (before a key
// read, on ConsoleFlush, before a wait); and the user has seen the screen
// up to here (a key was read).
void ConsoleRefreshScreen();
void ConsoleKeyWasRead();

// Headless backend: everything that went to standard output so far (and,
// ConsoleCapturedStderr, the problem lines); clearing clears both.
const char* ConsoleCapturedStdout();
// The terminal bell on the full screen; the headless backend counts the
// rings for tests; the line console has none.
void ConsoleBell();
int ConsoleBellCount();
void ConsoleClearCapturedStdout();
