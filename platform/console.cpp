// The console: the line console on standard output and the headless
// capture, and the switching between them and the full screen, which the
// terminal side (terminal.cpp) draws from the cell grid (cells.cpp). The
// grid tells of its changes, the keyboard of its reads and the problem
// reporter asks where its lines go, each through a hook set here.
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/keyhook.h"
#include "platform/problems.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/timerhook.h"

namespace {

// clang-format off
constexpr size_t  CaptureMax       = 4 << 20;  // headless stdout kept for tests
constexpr size_t  TailMax          = 2048;     // stdout text on the full screen not yet seen
constexpr uint8_t PlainAttribute   = 0x07;     // light grey on black
constexpr int64_t PaintEveryMicros = 40000;    // at most 25 paints a second while drawing
// clang-format on

struct ConsoleState {
    ConsoleBackend backend;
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
    int bells;  // rings counted by the headless backend
};

ConsoleState Console;

// Where the program's standard-output text goes: standard output, or, for
// a front end that keeps standard output for results of its own, standard
// error or nowhere (-1).
int LogFd = STDOUT_FILENO;

int64_t NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool OnFullScreen() {
    return Console.backend == ConsoleScreen && !Console.suspended;
}

void ScreenChanged() {
    if (!OnFullScreen()) return;
    Console.dirty = true;
    if (NowMicros() - Console.lastPaint >= PaintEveryMicros) ConsoleRefreshScreen();
}

void WriteOut(const char* bytes, size_t count) {
    // Anything a library left in the C stream goes out first, in order.
    std::fflush(stdout);
    if (LogFd == STDERR_FILENO) StderrBeforeText();
    if (LogFd >= 0) WriteWhole(LogFd, bytes, count);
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
    CellsWrite(data, count);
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
void ShowHeldProblems() { ProblemsShowHeld(); }

ProblemPlace WhereProblemsGo() {
    if (Console.backend == ConsoleHeadless) return ProblemPlace::Kept;
    if (OnFullScreen()) return ProblemPlace::Held;
    return ProblemPlace::Out;
}

void WaitHook() {
    ConsoleRefreshScreen();
}

void EchoKey(const char* bytes, size_t count) { StdoutWriteBytes(bytes, count); }

const KeyboardHooks KeyHooks = {ConsoleRefreshScreen, ConsoleKeyWasRead, EchoKey};

}  // namespace

void ConsoleReset() {
    if (TerminalIsOpen()) TerminalStop();
    if (KeyboardCurrentSource() == KeysFromScreen) KeyboardUse(KeysFromStdin);
    TimerSetWaitHook(nullptr);
    CellsSetChangeHook(ScreenChanged);
    KeyboardSetHooks(&KeyHooks);
    ProblemsSetPlaceHook(WhereProblemsGo);
    Console.backend = ConsoleLine;
    CellsReset(PlainAttribute);
    LogFd = STDOUT_FILENO;
    Console.positionedRun = false;
    Console.lineStart = true;
    Console.suspended = false;
    Console.dirty = false;
    Console.repaintAll = false;
    Console.lastPaint = 0;
    Console.capturedLength = 0;
    Console.captured[0] = '\0';
    Console.tailLength = 0;
    ProblemsReset();
    Console.bells = 0;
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

void ConsoleClear() {
    Console.tailLength = 0;
    CellsClear();
}

void ConsoleWrite(const char* text) {
    if (text != nullptr) ConsoleWriteBytes(text, std::strlen(text));
}

void ConsoleWriteBytes(const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes);
    CellsWrite(data, count);
    if (OnFullScreen()) return;
    // Text placed at a position would overwrite the log on a real screen;
    // on a stream it gets a line of its own instead.
    if (CellsTakePlaced()) {
        StreamNewLineIfNeeded();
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

void ConsoleSetLog(ConsoleLog where) {
    LogFd = where == LogToStdout ? STDOUT_FILENO : where == LogToStderr ? STDERR_FILENO : -1;
}

void ConsoleEndLogLine() {
    if (OnFullScreen()) return;
    StreamNewLineIfNeeded();
    CellsTakePlaced();
}

bool ResultWrite(const char* text) {
    if (text == nullptr) return true;
    if (Console.backend == ConsoleHeadless) {
        Capture(text, std::strlen(text));
        return true;
    }
    return WriteWhole(STDOUT_FILENO, text, std::strlen(text));
}

void StderrWriteBytes(const char* bytes, size_t count) {
    if (bytes == nullptr || Console.backend == ConsoleHeadless) return;
    WriteWhole(STDERR_FILENO, bytes, count);
}

bool StderrIsTerminal() { return Console.backend != ConsoleHeadless && isatty(STDERR_FILENO) == 1; }

int StderrColumns() {
    winsize size{};
    if (!StderrIsTerminal() || ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void StderrSetBeforeText(void (*hook)()) { ProblemsSetBeforeLine(hook); }

void ConsoleFlush() {
    if (OnFullScreen()) ConsoleRefreshScreen();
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
    ProblemsClearKept();
}

void ConsoleRefreshScreen() {
    if (!OnFullScreen() || !TerminalIsOpen()) return;
    if (!Console.dirty && !Console.repaintAll) return;
    TerminalPaint(CellsGrid(), CellsColumn(), CellsRow(), ConsoleCursorShape(), Console.repaintAll);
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
