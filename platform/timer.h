// Time: the PC timer tick count (18.2 ticks per second since start) and
// waits in milliseconds. Tests switch to a virtual clock that only moves
// when something waits, so link time-outs cost no real time.
#pragma once
#include <cstdint>

constexpr double TicksPerSecond = 18.2065;

void TimerReset();          // real clock, program start = now
void TimerUseVirtual(bool on);
bool TimerIsVirtual();
// Microseconds since program start (real or virtual).
int64_t TimerMicros();
int32_t TimerTicks();
void WaitMs(int32_t milliseconds);
// Virtual clock only: move time forward without anyone waiting.
void TimerAdvanceMicros(int64_t micros);
// Sleep until the absolute time given (virtual: jump there).
void TimerSleepUntil(int64_t micros);
