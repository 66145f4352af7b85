// The program's clock: microseconds since start on the monotonic clock, the
// PC's 18.2 Hz tick count derived from it, and millisecond waits. Tests run
// on a virtual clock instead, which moves only when someone waits or
// advances it, so link time-outs of whole seconds cost nothing.
#include "platform/timer.h"

#include <cerrno>
#include <ctime>

#include "platform/timerhook.h"

namespace {

struct TimerState {
    bool isVirtual;
    int64_t virtualMicros;
    int64_t realStart;  // monotonic microseconds at TimerReset
    void (*waitHook)();
};

TimerState Timer = {false, 0, -1, nullptr};

int64_t MonotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SleepMicros(int64_t micros) {
    if (micros <= 0) return;
    timespec left{};
    left.tv_sec = static_cast<time_t>(micros / 1000000);
    left.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
    // A signal (a window resize, say) must not cut a protocol wait short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void TimerReset() {
    Timer.isVirtual = false;
    Timer.virtualMicros = 0;
    Timer.realStart = MonotonicMicros();
}

void TimerUseVirtual(bool on) {
    if (on == Timer.isVirtual) return;
    if (on) {
        Timer.virtualMicros = 0;
    } else {
        // The real clock carries on from where the virtual one stood.
        Timer.realStart = MonotonicMicros() - Timer.virtualMicros;
    }
    Timer.isVirtual = on;
}

bool TimerIsVirtual() {
    return Timer.isVirtual;
}

int64_t TimerMicros() {
    if (Timer.isVirtual) return Timer.virtualMicros;
    if (Timer.realStart < 0) Timer.realStart = MonotonicMicros();
    return MonotonicMicros() - Timer.realStart;
}

int32_t TimerTicks() {
    // 18.2065 ticks per second is 1193182 / 65536 Hz, the PC timer's rate.
    int64_t micros = TimerMicros();
    return static_cast<int32_t>(micros * 1193182 / (65536LL * 1000000));
}

void WaitMs(int32_t milliseconds) {
    if (Timer.waitHook != nullptr) Timer.waitHook();
    if (milliseconds <= 0) return;
    if (Timer.isVirtual) {
        Timer.virtualMicros += static_cast<int64_t>(milliseconds) * 1000;
        return;
    }
    SleepMicros(static_cast<int64_t>(milliseconds) * 1000);
}

void TimerAdvanceMicros(int64_t micros) {
    if (Timer.isVirtual && micros > 0) Timer.virtualMicros += micros;
}

void TimerSleepUntil(int64_t micros) {
    if (Timer.isVirtual) {
        if (micros > Timer.virtualMicros) Timer.virtualMicros = micros;
        return;
    }
    // One absolute sleep on the clock TimerMicros reads: no reading of the
    // clock first, and a signal that cuts it short changes nothing of when
    // it ends.
    if (Timer.realStart < 0) Timer.realStart = MonotonicMicros();
    int64_t at = Timer.realStart + micros;
    timespec until{};
    until.tv_sec = static_cast<time_t>(at / 1000000);
    until.tv_nsec = static_cast<long>((at % 1000000) * 1000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void TimerSetWaitHook(void (*hook)()) {
    Timer.waitHook = hook;
}
