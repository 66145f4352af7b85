// Starting other programs and ending this one.
//
// A program is started with fork and execvp, never through a shell command
// line, so a name typed by the user is only ever a name. The child reports
// why exec failed through a pipe that closes by itself on a successful
// exec, which lets the caller tell a missing program from a lack of memory.
//
// Exit hooks undo what the program changed outside itself (the terminal
// mode, the serial line); each platform kind registers its own, and this
// file knows none of them by name. They run once, last registered first,
// on Terminate, on a normal exit and on a signal that ends the program at
// once. After ProcessEndInOrder the first ending signal only sets a flag
// (the handler does nothing else, so it is safe whatever it interrupts);
// the second one ends the program from the handler.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace {

constexpr int HookMax = 16;
constexpr size_t ProgramMax = 4096;
constexpr int ExitStatusOnSignal = 1;  // the program always ends with 1

struct ProcessState {
    void (*hooks[HookMax])();
    bool beforeProgram[HookMax];
    int hookCount;
    bool handlersInstalled;
};

ProcessState Process = {};

// Written by the signal handler, read by the program.
volatile sig_atomic_t EndInOrder = 0;
volatile sig_atomic_t EndSignal = 0;
// A front end whose status tells a signal: 128 + its number instead of 1.
volatile sig_atomic_t StatusTellsSignal = 0;

// The signals that end the program; SIGQUIT too, so Ctrl-\ cannot leave the
// terminal in single-key mode.
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

void RunHooks() {
    // Each hook is taken off the list before it runs, so a hook that fails
    // or ends the program itself is never run twice.
    while (Process.hookCount > 0) {
        void (*hook)() = Process.hooks[--Process.hookCount];
        hook();
    }
    // An output half written goes; the file it was to replace stays.
    FilesRemovePendingOutputs();
}

// When the first ending signal came, for telling a second request from
// the same one delivered twice.
volatile sig_atomic_t FirstSignalSeconds = 0;
volatile sig_atomic_t FirstSignalMillis = 0;
constexpr long SameRequestMs = 250;

long MillisSinceFirstSignal() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a handler
    return (static_cast<long>(now.tv_sec) - FirstSignalSeconds) * 1000 + now.tv_nsec / 1000000 - FirstSignalMillis;
}

void OnSignal(int signal) {
    if (EndInOrder != 0 && EndSignal == 0) {
        EndSignal = signal;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        FirstSignalSeconds = static_cast<sig_atomic_t>(now.tv_sec);
        FirstSignalMillis = static_cast<sig_atomic_t>(now.tv_nsec / 1000000);
        return;
    }
    // A pipe that has gone keeps saying so at every write: that is no
    // second signal, and the orderly end already under way goes on.
    if (signal == SIGPIPE && EndInOrder != 0) return;
    // The same signal again at once is the same request delivered twice
    // (a Ctrl-C reaches the whole process group, and timeout(1) passes it
    // on to its command as well): only a later one ends at once.
    if (EndInOrder != 0 && signal == EndSignal && MillisSinceFirstSignal() < SameRequestMs) return;
    RunHooks();
    _exit(StatusTellsSignal != 0 ? 128 + signal : ExitStatusOnSignal);
}

void InstallHandlers() {
    if (Process.handlersInstalled) return;
    Process.handlersInstalled = true;
    std::atexit(RunHooks);
    // No SA_RESTART: a blocking read of a key must come back with EINTR, so
    // the keyboard can hand out the Esc that stops the running operation.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int ending : EndingSignals) sigaddset(&action.sa_mask, ending);
    for (int ending : EndingSignals) {
        // USR1, USR2 and ALRM end velm only while nothing else in the
        // process handles them: a harness that runs velm's code (a fuzzer's
        // watchdog alarm) keeps its own.
        if (ending == SIGUSR1 || ending == SIGUSR2 || ending == SIGALRM) {
            struct sigaction now {};
            if (sigaction(ending, nullptr, &now) == 0 && now.sa_handler != SIG_DFL) continue;
        }
        sigaction(ending, &action, nullptr);
    }
    // Writes to a pipe whose reader has gone, or past the file size limit,
    // fail with an error the callers report, instead of killing the program
    // with nothing saved and the line not given back.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

bool EndsWithDosExtension(const char* name) {
    size_t length = std::strlen(name);
    if (length < 5) return false;
    const char* dot = name + length - 4;
    return strcasecmp(dot, ".exe") == 0 || strcasecmp(dot, ".com") == 0 || strcasecmp(dot, ".bat") == 0;
}

// Along PATH, the one program whose name matches without regard to case
// (the command language hands names over in upper case).
bool FindCaselessOnPath(const char* name, char* out, size_t outSize) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || path[0] == '\0') path = "/usr/local/bin:/usr/bin:/bin";
    while (*path != '\0') {
        const char* end = std::strchr(path, ':');
        size_t length = end != nullptr ? static_cast<size_t>(end - path) : std::strlen(path);
        char dir[ProgramMax];
        if (length == 0) {
            std::memcpy(dir, ".", 2);
        } else if (length < sizeof dir) {
            std::memcpy(dir, path, length);
            dir[length] = '\0';
        } else {
            dir[0] = '\0';
        }
        if (dir[0] != '\0') {
            if (DIR* handle = opendir(dir)) {
                int matches = 0;
                while (dirent* entry = readdir(handle)) {
                    if (strcasecmp(entry->d_name, name) != 0) continue;
                    char candidate[ProgramMax];
                    int n = std::snprintf(candidate, sizeof candidate, "%s/%s", dir, entry->d_name);
                    if (n <= 0 || static_cast<size_t>(n) >= sizeof candidate) continue;
                    if (access(candidate, X_OK) != 0) continue;
                    if (++matches == 1 && static_cast<size_t>(n) < outSize)
                        std::memcpy(out, candidate, n + 1);
                }
                closedir(handle);
                if (matches == 1) return true;
            }
        }
        if (end == nullptr) break;
        path = end + 1;
    }
    return false;
}

// In the child: try the name as given, then without a DOS extension, then
// either spelling without regard to case. Returns the errno to report.
int ExecCandidates(const char* program) {
    char* argv[2] = {const_cast<char*>(program), nullptr};
    execvp(program, argv);
    int reported = errno;
    char stripped[ProgramMax];
    stripped[0] = '\0';
    if (EndsWithDosExtension(program) && std::strlen(program) < sizeof stripped) {
        std::strcpy(stripped, program);
        stripped[std::strlen(stripped) - 4] = '\0';
        char* stripArgv[2] = {stripped, nullptr};
        if (reported == ENOENT) {
            execvp(stripped, stripArgv);
            reported = errno;
        }
    }
    if (reported == ENOENT && std::strchr(program, '/') == nullptr) {
        const char* names[2] = {program, stripped};
        for (const char* name : names) {
            if (name[0] == '\0') continue;
            char found[ProgramMax];
            if (!FindCaselessOnPath(name, found, sizeof found)) continue;
            char* foundArgv[2] = {found, nullptr};
            execv(found, foundArgv);
            reported = errno;
            break;
        }
    }
    return reported;
}

RunResult ResultOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return RunNotFound;
        case ENOMEM:
        case E2BIG:
        case EAGAIN:
            return RunNoMemory;
        default:
            return RunOtherError;
    }
}

}  // namespace

RunResult RunProgram(const char* name) {
    if (name == nullptr || name[0] == '\0') return RunNotFound;
    char program[ProgramMax];
    if (strcasecmp(name, "command.com") == 0) {
        const char* shell = std::getenv("SHELL");
        if (shell == nullptr || shell[0] == '\0') shell = "/bin/sh";
        if (std::strlen(shell) >= sizeof program) return RunNotFound;
        std::strcpy(program, shell);
    } else if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) {
        // A name with a directory is a file name like any other.
        ResolveName(name, program, sizeof program);
        if (program[0] == '\0') return RunNotFound;
    } else {
        if (std::strlen(name) >= sizeof program) return RunNotFound;
        std::strcpy(program, name);
    }

    // The program gets the terminal as the user knows it.
    for (int i = Process.hookCount - 1; i >= 0; i--) {
        if (Process.beforeProgram[i]) Process.hooks[i]();
    }
    std::fflush(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return ResultOfErrno(errno);

    // Like system(): while the program runs, Ctrl-C belongs to it.
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        return ResultOfErrno(error);
    }
    if (child == 0) {
        close(report[0]);
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        int error = ExecCandidates(program);
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);  // never the exit hooks: they belong to the parent
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (got == static_cast<ssize_t>(sizeof error)) return ResultOfErrno(error);
    return RunDone;
}

static bool OutputWasClosed = false;

bool StandardOutputWasClosed() { return OutputWasClosed; }

void StandardDescriptorsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) OutputWasClosed = true;
        // The lowest free descriptor is this one: the ones below are open.
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void ProcessStart() { InstallHandlers(); }

void ProcessEndInOrder() {
    InstallHandlers();
    EndInOrder = 1;
}

void ProcessEndOnBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int ending : EndingSignals) sigaddset(&action.sa_mask, ending);
    sigaction(SIGPIPE, &action, nullptr);
}

// A terminal that went away gives its hang-up as well, most often just
// after the failed read: that signal is still the first one, and must not
// end the program at once, so the program's own finding is kept apart.
static volatile sig_atomic_t EndFound = 0;

bool EndRequested() { return EndSignal != 0 || EndFound != 0; }

void RequestEnd() { EndFound = 1; }

int EndSignalNumber() { return static_cast<int>(EndSignal); }

void ProcessStatusTellsSignal() { StatusTellsSignal = 1; }

void ProcessReset() {
    if (Process.handlersInstalled) signal(SIGPIPE, SIG_IGN);
    StatusTellsSignal = 0;
    EndInOrder = 0;
    EndSignal = 0;
    EndFound = 0;
}

void AtTerminate(void (*hook)(), bool alsoBeforeProgram) {
    if (hook == nullptr) return;
    InstallHandlers();
    for (int i = 0; i < Process.hookCount; i++) {
        if (Process.hooks[i] == hook) {
            Process.beforeProgram[i] = Process.beforeProgram[i] || alsoBeforeProgram;
            return;
        }
    }
    if (Process.hookCount < HookMax) {
        Process.beforeProgram[Process.hookCount] = alsoBeforeProgram;
        Process.hooks[Process.hookCount++] = hook;
    }
}

// Fuzz targets end a fatal message here instead of leaving the process.
static void (*TerminateHandler)(int) = nullptr;

void SetTerminateHandler(void (*handler)(int status)) { TerminateHandler = handler; }

static void (*OrderlyEnd)() = nullptr;

void SetOrderlyEnd(void (*orderlyEnd)()) { OrderlyEnd = orderlyEnd; }

void EndFatally() {
    void (*end)() = OrderlyEnd;
    // Taken off first: a fatal condition inside the orderly end ends at once.
    OrderlyEnd = nullptr;
    if (end != nullptr) end();
    Terminate(1);
}

void Terminate(int status) {
    if (TerminateHandler != nullptr) {
        TerminateHandler(status);
        std::abort();  // a handler must not come back
    }
    RunHooks();
    std::exit(status);
}
