// The console model: one 80 x 25 grid of PC cells with a cursor and a
// current attribute, kept the same way whatever shows it. The line console
// and the headless capture are here; the full screen is drawn from the grid
// by the terminal side (terminal.cpp).
//
// Writing follows the PC console: a cell takes the byte and the current
// attribute, the cursor wraps after column 80 and the grid scrolls up when
// text runs off the bottom row.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/timerhook.h"

namespace {

// clang-format off
constexpr size_t  CaptureMax       = 4 << 20;  // headless stdout kept for tests
constexpr size_t  TailMax          = 2048;     // stdout text on the full screen not yet seen
constexpr size_t  ProblemsMax      = 4096;     // stderr lines held on the full screen / captured
constexpr size_t  ProblemLineMax   = 600;      // "velm: " + a 255-character name + reason
constexpr uint8_t PlainAttribute   = 0x07;     // light grey on black
constexpr int64_t PaintEveryMicros = 40000;    // at most 25 paints a second while drawing
// clang-format on

struct ConsoleState {
    ConsoleBackend backend;
    Cell grid[ScreenRows * ScreenColumns];
    int column;  // 0-based
    int row;     // 0-based
    uint8_t attribute;
    CursorShape shape;
    bool placed;         // cursor set since the last console text
    bool positionedRun;  // the stream is inside text that was placed
    bool lineStart;      // the stream's last byte was a line feed
    bool suspended;      // full screen left for an external program
    bool dirty;          // grid or cursor changed since the last paint
    bool repaintAll;
    int64_t lastPaint;
    size_t capturedLength;
    char captured[CaptureMax + 1];
    size_t tailLength;
    char tail[TailMax];
    size_t heldLength;  // problem lines waiting for the screen to end
    char held[ProblemsMax];
    size_t errCapturedLength;
    int bells;
    char errCaptured[ProblemsMax + 1];
};

ConsoleState Console;

int64_t NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

Cell Blank() {
    return static_cast<Cell>(' ' | (Console.attribute << 8));
}

bool OnFullScreen() {
    return Console.backend == ConsoleScreen && !Console.suspended;
}

void ScreenChanged() {
    if (!OnFullScreen()) return;
    Console.dirty = true;
    if (NowMicros() - Console.lastPaint >= PaintEveryMicros) ConsoleRefreshScreen();
}

void ScrollUp() {
    std::memmove(Console.grid, Console.grid + ScreenColumns, sizeof(Cell) * ScreenColumns * (ScreenRows - 1));
    Cell* last = Console.grid + ScreenColumns * (ScreenRows - 1);
    for (int c = 0; c < ScreenColumns; c++) last[c] = Blank();
}

void NextRow() {
    Console.column = 0;
    if (++Console.row == ScreenRows) {
        Console.row = ScreenRows - 1;
        ScrollUp();
    }
}

void GridPut(uint8_t byte) {
    switch (byte) {
        case '\n':
            NextRow();
            return;
        case '\r':
            Console.column = 0;
            return;
        case '\b':
            if (Console.column > 0) Console.column--;
            return;
        case '\a':
            return;
        default:
            break;
    }
    Console.grid[Console.row * ScreenColumns + Console.column] =
        static_cast<Cell>(byte | (Console.attribute << 8));
    if (++Console.column == ScreenColumns) NextRow();
}

void GridWrite(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) GridPut(bytes[i]);
    ScreenChanged();
}

void WriteTo(int fd, const char* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed pipe loses the log, not the run
        done += static_cast<size_t>(n);
    }
}

void WriteOut(const char* bytes, size_t count) {
    // Anything a library left in the C stream goes out first, in order.
    std::fflush(stdout);
    WriteTo(STDOUT_FILENO, bytes, count);
}

// Appends to a buffer of max bytes that keeps the most recent ones, the
// oldest giving way.
void AppendKeepingLast(char* buffer, size_t* length, size_t max, const char* bytes, size_t count) {
    if (count > max) {
        bytes += count - max;
        count = max;
    }
    if (*length + count > max) {
        size_t drop = *length + count - max;
        std::memmove(buffer, buffer + drop, *length - drop);
        *length -= drop;
    }
    std::memcpy(buffer + *length, bytes, count);
    *length += count;
}

// A long test run keeps the most recent text: that is what it looks at.
void Capture(const char* bytes, size_t count) {
    AppendKeepingLast(Console.captured, &Console.capturedLength, CaptureMax, bytes, count);
    Console.captured[Console.capturedLength] = '\0';
}

// How the bytes of a text reach the stream.
enum OutForm {
    OutAsIs = 0,        // names: Linux names are UTF-8 and go out as they are
    OutTranslated = 1,  // the program's own CP437 text
    OutShown = 2,       // text from outside: every control byte a glyph
};

// Length of the UTF-8 sequence of a printable character (U+00A0 and up)
// at bytes, or 0. C1 controls encoded in UTF-8 are no such character: some
// terminals act on them as on escape sequences.
size_t PrintableUtf8Length(const unsigned char* bytes, size_t count) {
    unsigned char lead = bytes[0];
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > count) return 0;
    for (size_t i = 1; i < length; i++) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
    }
    if (lead == 0xC2 && bytes[1] < 0xA0) return 0;
    if (lead == 0xE0 && bytes[1] < 0xA0) return 0;  // overlong
    if (lead == 0xF0 && bytes[1] < 0x90) return 0;
    if (lead == 0xF4 && bytes[1] > 0x8F) return 0;
    if (lead == 0xED && bytes[1] > 0x9F) return 0;  // surrogates
    return length;
}

// The stream of the line console (or the capture of the headless one).
// Translated: CP437 glyphs become UTF-8; control bytes that a terminal would
// act on (escape above all) are shown as their PC glyphs instead. Shown:
// line feeds and every other control byte are glyphs too, and so is any
// byte above 7Fh that does not start a printable UTF-8 character.
void StreamOut(const unsigned char* bytes, size_t count, OutForm form) {
    if (count == 0) return;
    Console.lineStart = bytes[count - 1] == '\n' && form != OutShown;
    if (Console.backend == ConsoleHeadless) {
        Capture(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    char out[1024];
    size_t used = 0;
    for (size_t i = 0; i < count; i++) {
        if (used + 4 > sizeof out) {
            WriteOut(out, used);
            used = 0;
        }
        uint8_t b = bytes[i];
        if (form == OutAsIs) {
            out[used++] = static_cast<char>(b);
        } else if (form == OutShown) {
            size_t length = b >= 0x80 ? PrintableUtf8Length(bytes + i, count - i) : 0;
            if (length > 0) {
                std::memcpy(out + used, bytes + i, length);
                used += length;
                i += length - 1;
            } else if (b >= 0x20 && b < 0x7F) {
                out[used++] = static_cast<char>(b);
            } else {
                used += Cp437ToUtf8(b, out + used);
            }
        } else if (b == 0) {
            continue;
        } else if (b == '\n' || b == '\r' || b == '\t' || b == '\b' || b == '\a' || (b >= 0x20 && b < 0x7F)) {
            out[used++] = static_cast<char>(b);
        } else {
            used += Cp437ToUtf8(b, out + used);
        }
    }
    WriteOut(out, used);
}

void StreamNewLineIfNeeded() {
    if (!Console.lineStart) {
        const unsigned char lf = '\n';
        StreamOut(&lf, 1, OutAsIs);
    }
}

void KeepTail(const char* bytes, size_t count) {
    AppendKeepingLast(Console.tail, &Console.tailLength, TailMax, bytes, count);
}

// Standard-output text written on the full screen that nobody has seen yet
// (a fatal message, the notice before a shell) is repeated on the terminal
// once the screen is gone, or it would vanish with it.
void ShowTail() {
    if (Console.tailLength == 0) return;
    size_t length = Console.tailLength;
    Console.tailLength = 0;
    Console.lineStart = true;
    StreamOut(reinterpret_cast<const unsigned char*>(Console.tail), length, OutTranslated);
    StreamNewLineIfNeeded();
}

void StdoutOut(const char* bytes, size_t count, OutForm form) {
    if (count == 0) return;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes);
    GridWrite(data, count);
    if (OnFullScreen()) {
        KeepTail(bytes, count);
        return;
    }
    if (Console.positionedRun) {
        // Text that starts with its own line feed closes the run by itself.
        if (count > 0 && data[0] != '\n') StreamNewLineIfNeeded();
        Console.positionedRun = false;
    }
    StreamOut(data, count, form);
}

// Problem lines held while the full screen was up go out once it is gone.
void ShowHeldProblems() {
    if (Console.heldLength == 0) return;
    std::fflush(stderr);
    WriteTo(STDERR_FILENO, Console.held, Console.heldLength);
    Console.heldLength = 0;
}

void WaitHook() {
    ConsoleRefreshScreen();
}

}  // namespace

void ConsoleReset() {
    if (TerminalIsOpen()) TerminalStop();
    if (KeyboardCurrentSource() == KeysFromScreen) KeyboardUse(KeysFromStdin);
    TimerSetWaitHook(nullptr);
    Console.backend = ConsoleLine;
    Console.attribute = PlainAttribute;
    for (Cell& cell : Console.grid) cell = Blank();
    Console.column = 0;
    Console.row = 0;
    Console.shape = CursorNormal;
    Console.placed = false;
    Console.positionedRun = false;
    Console.lineStart = true;
    Console.suspended = false;
    Console.dirty = false;
    Console.repaintAll = false;
    Console.lastPaint = 0;
    Console.capturedLength = 0;
    Console.captured[0] = '\0';
    Console.tailLength = 0;
    Console.heldLength = 0;
    Console.errCapturedLength = 0;
    Console.bells = 0;
    Console.errCaptured[0] = '\0';
}

ConsoleBackend ConsoleCurrentBackend() {
    return Console.backend;
}

void ConsoleUseHeadless() {
    if (Console.backend == ConsoleScreen) ConsoleUseLine();
    Console.backend = ConsoleHeadless;
    Console.lineStart = true;
    Console.positionedRun = false;
    ConsoleClearCapturedStdout();
}

void ConsoleUseLine() {
    if (Console.backend == ConsoleScreen) {
        TimerSetWaitHook(nullptr);
        TerminalStop();
        if (KeyboardCurrentSource() == KeysFromScreen) KeyboardUse(KeysFromStdin);
        Console.backend = ConsoleLine;
        Console.suspended = false;
        ShowTail();
        ShowHeldProblems();
        Console.lineStart = true;
        Console.positionedRun = false;
    }
    Console.backend = ConsoleLine;
}

ScreenStart ConsoleStartScreen() {
    if (Console.backend == ConsoleScreen) return ScreenStarted;
    // Registered before ncurses starts, so that its own signal handling
    // finds ours in place and every way out gives the terminal back.
    AtTerminate(ConsoleShutdown);
    // ncurses keeps the terminal mode it finds as the one to go back to:
    // it must be the user's, not the single-key mode of the batch phase.
    KeyboardShutdown();
    ScreenStart started = TerminalStart();
    if (started != ScreenStarted) return started;
    Console.backend = ConsoleScreen;
    Console.suspended = false;
    Console.tailLength = 0;
    if (KeyboardCurrentSource() == KeysFromStdin) KeyboardUse(KeysFromScreen);
    TimerSetWaitHook(WaitHook);
    Console.repaintAll = true;
    Console.dirty = true;
    ConsoleRefreshScreen();
    return ScreenStarted;
}

void ConsoleSuspendScreen() {
    if (!OnFullScreen()) return;
    ConsoleRefreshScreen();
    TerminalSuspend();
    Console.suspended = true;
    Console.lineStart = true;
    Console.positionedRun = false;
    ShowTail();
    ShowHeldProblems();
}

void ConsoleResumeScreen() {
    if (Console.backend != ConsoleScreen || !Console.suspended) return;
    Console.suspended = false;
    Console.tailLength = 0;
    TerminalResume();
    Console.repaintAll = true;
    Console.dirty = true;
    ConsoleRefreshScreen();
}

void ConsoleShutdown() {
    if (Console.backend == ConsoleScreen) {
        TimerSetWaitHook(nullptr);
        if (!Console.suspended) ConsoleRefreshScreen();
        TerminalStop();
        Console.backend = ConsoleLine;
        bool wasSuspended = Console.suspended;
        Console.suspended = false;
        Console.lineStart = true;
        if (!wasSuspended) ShowTail();
        ShowHeldProblems();
    }
}

void ConsoleSetAttribute(uint8_t attribute) {
    Console.attribute = attribute;
}

uint8_t ConsoleAttribute() {
    return Console.attribute;
}

void ConsoleGotoXY(int column, int row) {
    // Like the PC's gotoxy, a position off the screen is not taken.
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    Console.column = column - 1;
    Console.row = row - 1;
    Console.placed = true;
    ScreenChanged();
}

int ConsoleCursorColumn() {
    return Console.column + 1;
}

int ConsoleCursorRow() {
    return Console.row + 1;
}

void ConsoleSetCursorShape(CursorShape shape) {
    Console.shape = shape;
    ScreenChanged();
}

CursorShape ConsoleCursorShape() {
    return Console.shape;
}

void ConsoleClear() {
    for (Cell& cell : Console.grid) cell = Blank();
    Console.column = 0;
    Console.row = 0;
    Console.tailLength = 0;
    ScreenChanged();
}

void ConsoleWrite(const char* text) {
    if (text != nullptr) ConsoleWriteBytes(text, std::strlen(text));
}

void ConsoleWriteBytes(const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes);
    GridWrite(data, count);
    if (OnFullScreen()) return;
    // Text placed at a position would overwrite the log on a real screen;
    // on a stream it gets a line of its own instead.
    if (Console.placed) {
        StreamNewLineIfNeeded();
        Console.placed = false;
        Console.positionedRun = true;
    }
    StreamOut(data, count, OutTranslated);
}

void StdoutWrite(const char* text) {
    if (text != nullptr) StdoutOut(text, std::strlen(text), OutTranslated);
}

void StdoutWriteBytes(const char* bytes, size_t count) {
    if (bytes != nullptr) StdoutOut(bytes, count, OutTranslated);
}

void StdoutWriteRaw(const char* text) {
    if (text != nullptr) StdoutOut(text, std::strlen(text), OutAsIs);
}

void StdoutWriteShown(const char* text) {
    if (text != nullptr) StdoutOut(text, std::strlen(text), OutShown);
}

void ReportProblem(const char* what, const char* reason) {
    char line[ProblemLineMax];
    int n = std::snprintf(line, sizeof line, "velm: %s: %s\n", what != nullptr ? what : "",
                          reason != nullptr ? reason : "");
    if (n < 0) return;
    size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    if (length > 0) line[length - 1] = '\n';  // a cut line still ends
    if (Console.backend == ConsoleHeadless) {
        AppendKeepingLast(Console.errCaptured, &Console.errCapturedLength, ProblemsMax, line, length);
        Console.errCaptured[Console.errCapturedLength] = '\0';
    } else if (OnFullScreen()) {
        AppendKeepingLast(Console.held, &Console.heldLength, ProblemsMax, line, length);
    } else {
        std::fflush(stderr);
        WriteTo(STDERR_FILENO, line, length);
    }
}

void ReportFileProblem(const char* name, const char* fallback) {
    const char* reason = FileProblemReason();
    ReportProblem(name, reason[0] != '\0' ? reason : fallback);
    FileProblemClear();
}

const char* ConsoleCapturedStderr() {
    return Console.errCaptured;
}

void ConsoleFlush() {
    if (OnFullScreen()) ConsoleRefreshScreen();
}

void ConsoleGetRect(int left, int top, int right, int bottom, Cell* cells) {
    if (cells == nullptr || right < left || bottom < top) return;
    int64_t width = static_cast<int64_t>(right) - left + 1;
    for (int row = top < 1 ? 1 : top; row <= bottom && row <= ScreenRows; row++) {
        for (int column = left < 1 ? 1 : left; column <= right && column <= ScreenColumns; column++) {
            int64_t index = (static_cast<int64_t>(row) - top) * width + (column - left);
            cells[index] = Console.grid[(row - 1) * ScreenColumns + (column - 1)];
        }
    }
}

void ConsolePutRect(int left, int top, int right, int bottom, const Cell* cells) {
    if (cells == nullptr || right < left || bottom < top) return;
    int64_t width = static_cast<int64_t>(right) - left + 1;
    for (int row = top < 1 ? 1 : top; row <= bottom && row <= ScreenRows; row++) {
        for (int column = left < 1 ? 1 : left; column <= right && column <= ScreenColumns; column++) {
            int64_t index = (static_cast<int64_t>(row) - top) * width + (column - left);
            Console.grid[(row - 1) * ScreenColumns + (column - 1)] = cells[index];
        }
    }
    ScreenChanged();
}

Cell ConsoleCellAt(int column, int row) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return 0;
    return Console.grid[(row - 1) * ScreenColumns + (column - 1)];
}

void ConsoleRowText(int row, char* out) {
    if (out == nullptr) return;
    if (row < 1 || row > ScreenRows) {
        out[0] = '\0';
        return;
    }
    for (int c = 0; c < ScreenColumns; c++) {
        char byte = static_cast<char>(Console.grid[(row - 1) * ScreenColumns + c] & 0xFF);
        out[c] = byte == '\0' ? ' ' : byte;
    }
    out[ScreenColumns] = '\0';
}

void ConsoleBell() {
    if (OnFullScreen()) {
        TerminalBell();
    } else if (Console.backend == ConsoleHeadless) {
        Console.bells++;
    }
}

int ConsoleBellCount() { return Console.bells; }

const char* ConsoleCapturedStdout() {
    return Console.captured;
}

void ConsoleClearCapturedStdout() {
    Console.capturedLength = 0;
    Console.captured[0] = '\0';
    Console.errCapturedLength = 0;
    Console.errCaptured[0] = '\0';
}

void ConsoleRefreshScreen() {
    if (!OnFullScreen() || !TerminalIsOpen()) return;
    if (!Console.dirty && !Console.repaintAll) return;
    TerminalPaint(Console.grid, Console.column, Console.row, Console.shape, Console.repaintAll);
    Console.dirty = false;
    Console.repaintAll = false;
    Console.lastPaint = NowMicros();
}

void ConsoleKeyWasRead() {
    Console.tailLength = 0;
}

// The first ConsoleReset is the program's start: a blank grid in 07h.
namespace {
struct ConsoleStart {
    ConsoleStart() { ConsoleReset(); }
};
ConsoleStart StartConsole;
}  // namespace
