// Background programs for tests and benchmarks, started with posix_spawn
// (no shell in between), stopped by signal, waited for with a time-out.
#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace {

constexpr int32_t PollMs = 5;

void SleepMs(int32_t ms) {
    timespec t{};
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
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

bool SpawnTerminate(int pid) { return pid > 0 && kill(pid, SIGTERM) == 0; }

bool SpawnKill(int pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

int SpawnWait(int pid, int32_t timeoutMs) {
    for (int32_t waited = 0;; waited += PollMs) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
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
