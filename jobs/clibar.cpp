// The command line's progress bar. The operations tell their progress in
// bar cells (0..BarCells, one run at a time); this turns them into a line
// on standard error: the phase, a bar, the percent, the bytes, the time
// passed and the time left, rewritten in place with a carriage return, as
// wide as the terminal is (the bytes and times dropped first, the whole
// line below MinColumns), and wiped before any other text goes to standard
// error, so that a message never lands on the bar's line.
#include "jobs/clibar.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/timer.h"
#include "ui/progress.h"

namespace {

// clang-format off
constexpr int     MaxBarWidth    = 40;      // characters of the drawn bar, at most
constexpr int     MinBarWidth    = 10;      // and at least, or the long form is dropped
constexpr int     MinColumns     = 40;      // a narrower terminal gets no bar
constexpr int     DefaultColumns = 80;      // a terminal that does not tell
// Columns left free at the right: the terminal's echo of a Ctrl-C (^C)
// lands there, on the bar's line, without wrapping, so the wipe before
// the message takes it too.
constexpr int     FreeColumns    = 3;
constexpr int64_t RedrawMicros   = 100000;  // at most ten lines a second
constexpr char    BarDone        = '#';
constexpr char    BarToDo        = '.';
constexpr char    WipeLine[]     = "\r\x1b[K";  // back to column 1, line erased
// clang-format on

struct BarStateRecord {
    bool on;
    bool drawn;  // a line stands on the terminal
    const char* firstPhase;
    const char* laterPhase;
    uint32_t bytes;
    int runs;
    int64_t started;
    int64_t lastDraw;
};

BarStateRecord Bar;

void Clock(char* out, size_t size, int64_t micros) {
    // Up to 99 hours shown; a longer estimate is no estimate.
    int seconds = static_cast<int>(micros / 1000000 > 359999 ? 359999 : (micros < 0 ? 0 : micros / 1000000));
    std::snprintf(out, size, "%d:%02d", seconds / 60, seconds % 60);
}

void Draw(int32_t cells) {
    int64_t now = TimerMicros();
    int64_t elapsed = now - Bar.started;
    if (cells < 0) cells = 0;
    if (cells > BarCells) cells = BarCells;
    int percent = static_cast<int>(cells * 100 / BarCells);
    uint32_t bytes = static_cast<uint32_t>(static_cast<uint64_t>(Bar.bytes) * static_cast<uint64_t>(cells) / BarCells);
    char passed[24];
    char left[24];
    Clock(passed, sizeof passed, elapsed);
    if (cells > 0)
        Clock(left, sizeof left, elapsed * (BarCells - cells) / cells);
    else
        std::snprintf(left, sizeof left, "-:--");
    int columns = StderrColumns();
    if (columns <= 0) columns = DefaultColumns;
    if (columns < MinColumns) return;
    const char* phase = Bar.runs > 1 ? Bar.laterPhase : Bar.firstPhase;
    // The text beside the bar, the longest form that leaves the bar its
    // room: the time passed goes first, then the bytes.
    char tail[96];
    int head = std::snprintf(nullptr, 0, "%-9s [", phase);
    int room = columns - FreeColumns - head;
    int tailLength = std::snprintf(tail, sizeof tail, "] %3d%% %6lu/%lu byte  %s, resta %s", percent,
                                   static_cast<unsigned long>(bytes), static_cast<unsigned long>(Bar.bytes), passed, left);
    if (room - tailLength < MinBarWidth)
        tailLength = std::snprintf(tail, sizeof tail, "] %3d%% %lu/%lu byte, resta %s", percent,
                                   static_cast<unsigned long>(bytes), static_cast<unsigned long>(Bar.bytes), left);
    if (room - tailLength < MinBarWidth)
        tailLength = std::snprintf(tail, sizeof tail, "] %3d%% resta %s", percent, left);
    int width = room - tailLength;
    if (width > MaxBarWidth) width = MaxBarWidth;
    if (width < 1) return;
    char bar[MaxBarWidth + 1];
    int full = cells * width / BarCells;
    for (int i = 0; i < width; ++i) bar[i] = i < full ? BarDone : BarToDo;
    bar[width] = '\0';
    char line[200];
    int n = std::snprintf(line, sizeof line, "\r%-9s [%s%s\x1b[K", phase, bar, tail);
    if (n > 0) StderrWriteBytes(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    Bar.drawn = true;
    Bar.lastDraw = now;
}

void Begin() {
    Bar.runs++;
    if (!Bar.on) return;
    Bar.started = TimerMicros();
    Draw(0);
}

void Step(int32_t cells) {
    if (!Bar.on) return;
    if (TimerMicros() - Bar.lastDraw < RedrawMicros) return;
    Draw(cells);
}

void End() {
    if (!Bar.on || !Bar.drawn) return;
    Draw(BarCells);
    StderrWriteBytes(WipeLine, sizeof WipeLine - 1);
    Bar.drawn = false;
}

// Another line is about to go to standard error: the bar's line is wiped
// first, and drawn again at the next step.
void Wipe() {
    if (!Bar.drawn) return;
    StderrWriteBytes(WipeLine, sizeof WipeLine - 1);
    Bar.drawn = false;
    Bar.lastDraw = 0;
}

int NoMessage(const char*) { return 0; }

const ProgressSink BarSink = {Begin, Step, End, NoMessage};

}  // namespace

void CliBarReset(bool on) {
    Bar = BarStateRecord{on, false, "", "", 0, 0, 0, 0};
    StderrSetBeforeText(on ? Wipe : nullptr);
}

void CliBarOperation(const char* firstPhase, const char* laterPhase, uint32_t bytes) {
    Bar.firstPhase = firstPhase;
    Bar.laterPhase = laterPhase;
    Bar.bytes = bytes;
    Bar.runs = 0;
}

const ProgressSink* CliBarSink() { return &BarSink; }
