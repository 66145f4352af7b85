// The text console: an 80 x 25 grid of PC cells (CP437 character in the low
// byte, attribute in the high byte) with a cursor and a current attribute.
//
// The grid is the model; what it is shown on is a backend:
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
#pragma once
#include <cstddef>
#include <cstdint>

using Cell = uint16_t;

constexpr int ScreenColumns = 80;
constexpr int ScreenRows    = 25;

enum ConsoleBackend { ConsoleLine = 0, ConsoleScreen = 1, ConsoleHeadless = 2 };
enum CursorShape { CursorHidden = 0, CursorBlock = 1, CursorNormal = 2 };

// Result of ConsoleStartScreen.
enum ScreenStart {
    ScreenStarted  = 0,
    ScreenNoTty    = 1,  // standard input or output is not a terminal
    ScreenBadTerm  = 2,  // TERM unset or unusable
    ScreenTooSmall = 3,  // the terminal is smaller than 80 x 25
};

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

void ConsoleSetAttribute(uint8_t attribute);
uint8_t ConsoleAttribute();
// 1-based column and row, as the PC BIOS counts them for the user.
void ConsoleGotoXY(int column, int row);
int ConsoleCursorColumn();
int ConsoleCursorRow();
void ConsoleSetCursorShape(CursorShape shape);
CursorShape ConsoleCursorShape();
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
// One line on standard error naming what failed and why:
// "velm: " what ": " reason, as in "velm: BAD.HEX: riga 5: checksum errato".
// While the full screen is up the line is held and written once the screen
// ends or is left for a program, so nothing is ever drawn over the cells.
// The headless backend keeps the lines for tests.
void ReportProblem(const char* what, const char* reason);
// As ReportProblem for a file, with the reason the failed file operation
// recorded (FileProblemReason, files.h), or fallback when it recorded none;
// the record is cleared.
void ReportFileProblem(const char* name, const char* fallback);
const char* ConsoleCapturedStderr();
// Make sure everything written so far has reached the terminal.
void ConsoleFlush();

// Copy a rectangle of cells (1-based, inclusive corners) out of the grid and
// back in. The buffer holds (right-left+1)*(bottom-top+1) cells, row by row.
// Parts of the rectangle outside the screen are skipped.
void ConsoleGetRect(int left, int top, int right, int bottom, Cell* cells);
void ConsolePutRect(int left, int top, int right, int bottom, const Cell* cells);

// Read back the grid (all backends keep it).
Cell ConsoleCellAt(int column, int row);
// Text of one row (80 characters, CP437 bytes, terminated) into out[81].
void ConsoleRowText(int row, char* out);

// Headless backend: everything that went to standard output so far (and,
// ConsoleCapturedStderr, the problem lines); clearing clears both.
const char* ConsoleCapturedStdout();
// The terminal bell on the full screen; the headless backend counts the
// rings for tests; the line console has none.
void ConsoleBell();
int ConsoleBellCount();
void ConsoleClearCapturedStdout();
