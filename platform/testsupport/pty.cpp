// promsim's pseudo-terminal: the master end it serves, the slave end a host
// opens through a symlink, the slave's speed read back through the master
// (the kernel answers termios requests on a master with the slave's
// settings), waits that sleep in ppoll() and wake for the stop signals (the
// service loop's on a timerfd armed at an absolute time), and
// the raw host-side opens that tests use.
//
// Only the kernel's termbits are included, never <termios.h>: the two
// define the same structures differently, and only termios2 carries an
// arbitrary speed such as 28800.
#include "platform/testsupport/pty.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/timer.h"

namespace {

struct PtySignals {
    bool caught;
    sigset_t waitMask;  // the mask inside PtyWait: stop and save signals let through
};

PtySignals Signals = {false, {}};
volatile sig_atomic_t StopFlag = 0;
volatile sig_atomic_t SaveFlag = 0;
volatile sig_atomic_t SwapFlag = 0;

void OnStop(int) { StopFlag = 1; }
void OnSave(int) { SaveFlag = 1; }
void OnSwap(int) { SwapFlag = 1; }

void SetError(char* error, size_t size, const char* what, const char* path) {
    if (error == nullptr || size == 0) return;
    snprintf(error, size, "%s%s%s: %s", what, path[0] != '\0' ? " " : "", path, strerror(errno));
}

constexpr uint8_t WaitingReadTenths = 5;

bool SetRaw(int fd, int32_t speed) {
    termios2 t{};
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = static_cast<speed_t>(speed);
    t.c_ospeed = static_cast<speed_t>(speed);
    // Reads of a non-blocking handle return at once either way (EAGAIN
    // when empty, VTIME being set); those of a handle from PtyOpenWaiting
    // wait up to VTIME for the first byte.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = WaitingReadTenths;
    return ioctl(fd, TCSETS2, &t) == 0;
}

void CloseQuietly(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

bool PtyCreate(const char* linkPath, PtyEnd* end, char* error, size_t errorSize) {
    // The simulator paces bytes at wire speed with timed waits; the default
    // 50 us of timer slack would add itself to every byte of a reply.
    prctl(PR_SET_TIMERSLACK, 1000, 0, 0, 0);
    *end = PtyEnd{-1, -1, -1, -1, 0, {}, {}};
    if (strlen(linkPath) >= sizeof end->linkPath) {
        errno = ENAMETOOLONG;
        SetError(error, errorSize, "link path", linkPath);
        return false;
    }
    end->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (end->master < 0) {
        SetError(error, errorSize, "posix_openpt", "");
        return false;
    }
    if (grantpt(end->master) != 0 || unlockpt(end->master) != 0 ||
        ptsname_r(end->master, end->slavePath, sizeof end->slavePath) != 0) {
        SetError(error, errorSize, "pty slave", "");
        CloseQuietly(&end->master);
        return false;
    }
    int flags = fcntl(end->master, F_GETFL);
    if (flags < 0 || fcntl(end->master, F_SETFL, flags | O_NONBLOCK) != 0) {
        SetError(error, errorSize, "pty master", "");
        CloseQuietly(&end->master);
        return false;
    }
    // Holding the slave open keeps the master from hanging up whenever the
    // host closes its end, and keeps the line's settings between opens. It
    // is set raw at once, so nothing is echoed back before the host has set
    // it up.
    end->slaveKeeper = open(end->slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (end->slaveKeeper < 0 || !SetRaw(end->slaveKeeper, 9600)) {
        SetError(error, errorSize, "", end->slavePath);
        CloseQuietly(&end->slaveKeeper);
        CloseQuietly(&end->master);
        return false;
    }
    constexpr int LatencyTrials = 64;
    int64_t roundTrip = PtyMeasureRoundTrip(end, LatencyTrials);
    end->latencyMicros = roundTrip > 0 ? roundTrip / 2 : 0;
    struct stat st{};
    if (lstat(linkPath, &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            SetError(error, errorSize, "", linkPath);
            CloseQuietly(&end->slaveKeeper);
            CloseQuietly(&end->master);
            return false;
        }
        unlink(linkPath);
    }
    if (symlink(end->slavePath, linkPath) != 0) {
        SetError(error, errorSize, "", linkPath);
        CloseQuietly(&end->slaveKeeper);
        CloseQuietly(&end->master);
        return false;
    }
    snprintf(end->linkPath, sizeof end->linkPath, "%s", linkPath);
    end->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return true;
}

void PtyDestroy(PtyEnd* end) {
    if (end->linkPath[0] != '\0') {
        char target[sizeof end->slavePath] = {};
        ssize_t n = readlink(end->linkPath, target, sizeof target - 1);
        if (n > 0 && strcmp(target, end->slavePath) == 0) unlink(end->linkPath);
        end->linkPath[0] = '\0';
    }
    CloseQuietly(&end->timer);
    CloseQuietly(&end->slaveKeeper);
    CloseQuietly(&end->master);
}

int64_t PtyMeasureRoundTrip(const PtyEnd* end, int trials) {
    constexpr int MaxTrials = 64;
    constexpr int WaitMs = 100;
    if (end->master < 0 || end->slaveKeeper < 0 || trials <= 0) return -1;
    if (trials > MaxTrials) trials = MaxTrials;
    int slave = end->slaveKeeper;
    std::thread echo([slave, trials]() {
        for (int i = 0; i < trials; ++i) {
            pollfd p{slave, POLLIN, 0};
            uint8_t byte = 0;
            if (poll(&p, 1, WaitMs) != 1 || read(slave, &byte, 1) != 1 || write(slave, &byte, 1) != 1) return;
        }
    });
    int64_t spans[MaxTrials];
    int got = 0;
    for (int i = 0; i < trials; ++i) {
        uint8_t byte = 0x55;
        int64_t sent = TimerMicros();
        if (write(end->master, &byte, 1) != 1) break;
        pollfd p{end->master, POLLIN, 0};
        if (poll(&p, 1, WaitMs) != 1 || (p.revents & POLLIN) == 0) break;
        int64_t back = TimerMicros();
        if (read(end->master, &byte, 1) != 1) break;
        spans[got++] = back - sent;
    }
    echo.join();
    if (got < trials) return -1;
    // Insertion sort: a handful of values.
    for (int i = 1; i < got; ++i) {
        int64_t v = spans[i];
        int j = i - 1;
        for (; j >= 0 && spans[j] > v; --j) spans[j + 1] = spans[j];
        spans[j + 1] = v;
    }
    return spans[got / 2];
}

int32_t PtyHostSpeed(const PtyEnd* end) {
    termios2 t{};
    if (end->master < 0 || ioctl(end->master, TCGETS2, &t) != 0) return 0;
    return static_cast<int32_t>(t.c_ospeed);
}

PtyWaitResult PtyWait(int fd, int64_t deadlineMicros) {
    if (Signals.caught && (StopFlag != 0 || SaveFlag != 0 || SwapFlag != 0)) return PtyInterrupted;
    int64_t left = deadlineMicros - TimerMicros();
    if (left < 0) left = 0;
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left / 1000000);
    timeout.tv_nsec = static_cast<long>((left % 1000000) * 1000);
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    int r = ppoll(&p, 1, &timeout, Signals.caught ? &Signals.waitMask : nullptr);
    if (r < 0) return errno == EINTR ? PtyInterrupted : PtyFailed;
    if (r == 0) return PtyTimedOut;
    if ((p.revents & POLLIN) != 0) return PtyReadable;
    return PtyFailed;  // hang-up or error with nothing to read
}

PtyWaitResult PtyWaitUntil(PtyEnd* end, int64_t deadlineMicros) {
    if (end->timer < 0) return PtyWait(end->master, deadlineMicros);
    if (Signals.caught && (StopFlag != 0 || SaveFlag != 0 || SwapFlag != 0)) return PtyInterrupted;
    if (end->timerArmedFor != deadlineMicros) {
        // The timer's clock is the monotonic one under TimerMicros: the same
        // instant in its own terms. Arming it again also clears a past expiry.
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        int64_t at = static_cast<int64_t>(mono.tv_sec) * 1000000000LL + mono.tv_nsec +
                     (deadlineMicros - TimerMicros()) * 1000LL;
        if (at <= 0) at = 1;
        itimerspec arm{};
        arm.it_value.tv_sec = static_cast<time_t>(at / 1000000000LL);
        arm.it_value.tv_nsec = static_cast<long>(at % 1000000000LL);
        if (timerfd_settime(end->timer, TFD_TIMER_ABSTIME, &arm, nullptr) != 0) {
            end->timerArmedFor = -1;
            return PtyWait(end->master, deadlineMicros);
        }
        end->timerArmedFor = deadlineMicros;
    }
    pollfd p[2] = {{end->master, POLLIN, 0}, {end->timer, POLLIN, 0}};
    int r = ppoll(p, 2, nullptr, Signals.caught ? &Signals.waitMask : nullptr);
    if ((p[1].revents & POLLIN) != 0) end->timerArmedFor = -1;  // reached: the next wait arms it afresh
    if (r < 0) return errno == EINTR ? PtyInterrupted : PtyFailed;
    if ((p[0].revents & POLLIN) != 0) return PtyReadable;
    if ((p[0].revents & (POLLHUP | POLLERR)) != 0) return PtyFailed;
    return PtyTimedOut;
}

int32_t PtyRead(int fd, uint8_t* bytes, int32_t max) {
    ssize_t n = read(fd, bytes, static_cast<size_t>(max));
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    return static_cast<int32_t>(n);
}

int32_t PtyWrite(int fd, const uint8_t* bytes, int32_t count) {
    ssize_t n = write(fd, bytes, static_cast<size_t>(count));
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    return static_cast<int32_t>(n);
}

void PtyCatchSignals() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGUSR2);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &block, &old);
    Signals.waitMask = old;
    sigdelset(&Signals.waitMask, SIGTERM);
    sigdelset(&Signals.waitMask, SIGINT);
    sigdelset(&Signals.waitMask, SIGUSR1);
    sigdelset(&Signals.waitMask, SIGUSR2);
    struct sigaction stop{};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    struct sigaction save{};
    save.sa_handler = OnSave;
    sigemptyset(&save.sa_mask);
    sigaction(SIGUSR1, &save, nullptr);
    struct sigaction swap{};
    swap.sa_handler = OnSwap;
    sigemptyset(&swap.sa_mask);
    sigaction(SIGUSR2, &swap, nullptr);
    Signals.caught = true;
}

bool PtyStopRequested() { return StopFlag != 0; }

bool PtyTakeSwapRequest() {
    if (SwapFlag == 0) return false;
    SwapFlag = 0;
    return true;
}

bool PtyTakeSaveRequest() {
    if (SaveFlag == 0) return false;
    SaveFlag = 0;
    return true;
}

int PtyOpenSerial(const char* path, int32_t speed) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!SetRaw(fd, speed)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool PtySetSpeed(int fd, int32_t speed) { return SetRaw(fd, speed); }

int PtyOpenWaiting(const char* path) {
    // Without waiting for a carrier on the way in, blocking from then on.
    int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void PtyCloseFd(int fd) {
    if (fd >= 0) close(fd);
}
