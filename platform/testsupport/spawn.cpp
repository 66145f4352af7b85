// Background programs for tests and benchmarks, started with posix_spawn
// (no shell in between), stopped by signal, waited for with a time-out.
#include "platform/testsupport/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <ctime>

// Starting a program yields a pid that the caller passes to the signal senders and then to
// SpawnWait, which reaps the child. After that the pid may be reused, so it must not be signalled
// again. Both waits check first and sleep afterwards, so even a time-out of 0 makes one check.
extern char** environ;

namespace {

constexpr int32_t PollMs = 5;

void SleepMs(int32_t ms) {
    timespec t{};
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep leaves the remaining time in t, so an interrupted sleep resumes instead of
    // restarting.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

int SpawnStart(const char* const* argv) {
    pid_t pid = -1;
    // posix_spawn takes char* const*; it does not change the strings.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    return static_cast<int>(pid);
}

int SpawnStartTo(const char* const* argv, const char* outputPath) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    pid_t pid = -1;
    // Order matters: descriptor 2 copies 1 after the file is opened, so both share one file
    // offset.
    bool ok = posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
              posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok ? static_cast<int>(pid) : -1;
}

// kill treats 0 and negative pids as groups of processes; the -1 of a failed start must not reach
// it.
bool SpawnSignalUser1(int pid) { return pid > 0 && kill(pid, SIGUSR1) == 0; }

bool SpawnTerminate(int pid) { return pid > 0 && kill(pid, SIGTERM) == 0; }

bool SpawnKill(int pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

int SpawnWait(int pid, int32_t timeoutMs) {
    // Only nominal sleep time is counted: with timeoutMs 12 the checks come at 0, 5, 10 and 15.
    for (int32_t waited = 0;; waited += PollMs) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // SIGKILL (9) gives 137, the same as a plain exit with status 137.
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return 128;
        }
        if (r < 0 && errno != EINTR) return 128;
        if (waited >= timeoutMs) return -1;
        SleepMs(PollMs);
    }
}

bool SpawnWaitForPath(const char* path, int32_t timeoutMs) {
    for (int32_t waited = 0;; waited += PollMs) {
        struct stat st{};
        if (stat(path, &st) == 0) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(PollMs);
    }
}
