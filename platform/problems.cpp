// The problem reporter. A held line would otherwise be drawn over the cells
// of the full screen, or lost with it; a kept one is what a test reads.
#include "platform/problems.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace {

// clang-format off
constexpr size_t ProblemsMax    = 4096;  // lines held on the full screen / kept
constexpr size_t ProblemLineMax = 1024;  // "velm: " + a 255-character name + reason (a list, for a refused type)
// clang-format on

struct ProblemsState {
    size_t heldLength;
    char held[ProblemsMax];
    size_t keptLength;
    char kept[ProblemsMax + 1];
};

ProblemsState Problems;
ProblemPlace (*PlaceHook)() = nullptr;

}  // namespace

bool WriteWhole(int fd, const char* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // a closed pipe loses the log, not the run
        done += static_cast<size_t>(n);
    }
    return true;
}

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

void ProblemsSetPlaceHook(ProblemPlace (*hook)()) { PlaceHook = hook; }

namespace {
void (*BeforeLine)() = nullptr;
}

void ProblemsSetBeforeLine(void (*hook)()) { BeforeLine = hook; }

void StderrBeforeText() {
    if (BeforeLine != nullptr) BeforeLine();
}

void ReportProblem(const char* what, const char* reason) {
    char line[ProblemLineMax];
    int n = std::snprintf(line, sizeof line, "velm: %s: %s\n", what != nullptr ? what : "",
                          reason != nullptr ? reason : "");
    if (n < 0) return;
    size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    if (length > 0) line[length - 1] = '\n';  // a cut line still ends
    ProblemPlace place = PlaceHook != nullptr ? PlaceHook() : ProblemPlace::Out;
    if (place == ProblemPlace::Kept) {
        AppendKeepingLast(Problems.kept, &Problems.keptLength, ProblemsMax, line, length);
        Problems.kept[Problems.keptLength] = '\0';
    } else if (place == ProblemPlace::Held) {
        AppendKeepingLast(Problems.held, &Problems.heldLength, ProblemsMax, line, length);
    } else {
        std::fflush(stderr);
        StderrBeforeText();
        WriteWhole(STDERR_FILENO, line, length);
    }
}

void ReportFileProblem(const char* name, const char* fallback) {
    const char* reason = FileProblemReason();
    ReportProblem(name, reason[0] != '\0' ? reason : fallback);
    FileProblemClear();
}

const char* ConsoleCapturedStderr() { return Problems.kept; }

void ProblemsShowHeld() {
    if (Problems.heldLength == 0) return;
    std::fflush(stderr);
    WriteWhole(STDERR_FILENO, Problems.held, Problems.heldLength);
    Problems.heldLength = 0;
}

void ProblemsClearKept() {
    Problems.keptLength = 0;
    Problems.kept[0] = '\0';
}

void ProblemsReset() {
    Problems.heldLength = 0;
    BeforeLine = nullptr;
    ProblemsClearKept();
}
