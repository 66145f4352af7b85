// Lines from standard input, read byte by byte so that nothing after the
// line is taken from a pipe a script still writes to, with a poll that
// lets an ending signal end the wait.
#include "platform/inputlines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace {
constexpr int SignalLookMs = 100;  // how often a wait looks for an ending signal
}

bool InputIsTerminal() { return isatty(0) == 1; }

InputLine InputReadLine(char* out, size_t size) {
    size_t used = 0;
    for (;;) {
        if (EndRequested()) return InputLine::Stopped;
        pollfd p{0, POLLIN, 0};
        int ready = poll(&p, 1, SignalLookMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return InputLine::End;
        if (ready == 0) continue;
        char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            out[used] = '\0';
            // A last line without its line end still counts as a line.
            return used > 0 ? InputLine::Line : InputLine::End;
        }
        if (c == '\n') {
            if (used > 0 && out[used - 1] == '\r') --used;
            out[used] = '\0';
            return InputLine::Line;
        }
        if (used + 1 < size) out[used++] = c;
    }
}
