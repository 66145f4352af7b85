// The pseudo-terminal under promsim: a master end that promsim serves and a
// slave end that a host opens as if it were a serial device, reached through
// a symlink at a path of the caller's choosing. The slave's speed, as the
// host last set it, is read back from the master side.
//
// Also the small host-side helpers tests need to talk to such a device, and
// the signals that end promsim's service loop.
#pragma once
#include <cstddef>
#include <cstdint>

struct PtyEnd {
    int master;          // -1 when not open
    int slaveKeeper;     // promsim's own hold on the slave, so the line stays up
    int timer;           // the service loop's deadline clock (-1 when none)
    int64_t timerArmedFor;    // the deadline it is armed for and has not reached (-1 none)
    int64_t latencyMicros;    // a byte's time through the pty, one way (0 unknown)
    char slavePath[128];
    char linkPath[512];
};

// Create a pty, set its slave raw at 9600 baud, measure its round
// trip (while no host can have it open yet), and make linkPath a symlink
// to the slave (a stale symlink there is replaced; anything else there is
// an error). On failure error holds the reason and nothing is left behind.
bool PtyCreate(const char* linkPath, PtyEnd* end, char* error, size_t errorSize);
// Remove the symlink (only if it still points at this pty) and close.
void PtyDestroy(PtyEnd* end);

// The time a byte takes through the pty and back, in microseconds, as two
// processes that sleep until a byte comes see it: an echo thread on
// promsim's own hold on the slave answers trials bytes written on the
// master. The median (what a host sees most of the time, so that the
// wire's schedule holds on average); -1 when it cannot be measured.
int64_t PtyMeasureRoundTrip(const PtyEnd* end, int trials);

// The slave side's current line speed in baud (0 when it cannot be read).
int32_t PtyHostSpeed(const PtyEnd* end);

enum PtyWaitResult { PtyReadable = 0, PtyTimedOut = 1, PtyInterrupted = 2, PtyFailed = 3 };
// Wait until fd can be read or the deadline (TimerMicros) passes. A signal
// caught by PtyCatchSignals ends the wait early with PtyInterrupted.
PtyWaitResult PtyWait(int fd, int64_t deadlineMicros);
// promsim's wait for a byte that is due: until the master can be read or
// the absolute deadline (TimerMicros) is reached, on a timer armed at that
// very time (and left armed when the same deadline is asked again), so that
// no time-out counted from the moment of the call adds itself to the
// schedule of the bytes on the wire. Falls back to PtyWait without a timer.
PtyWaitResult PtyWaitUntil(PtyEnd* end, int64_t deadlineMicros);
// Read what is there without blocking: the count, 0 for nothing, -1 on error.
int32_t PtyRead(int fd, uint8_t* bytes, int32_t max);
// Write without blocking: the count written (may be short), -1 on error.
int32_t PtyWrite(int fd, const uint8_t* bytes, int32_t count);

// SIGTERM and SIGINT ask the service loop to stop, SIGUSR1 to save the
// memory; the signals are only delivered inside PtyWait.
void PtyCatchSignals();
bool PtyStopRequested();
// True once per SIGUSR1 received.
bool PtyTakeSaveRequest();
// True once per SIGUSR2 received (the part in the socket is changed).
bool PtyTakeSwapRequest();

// Host side (tests): open a tty raw, 8 data bits, at a speed; -1 on failure.
int PtyOpenSerial(const char* path, int32_t speed);
bool PtySetSpeed(int fd, int32_t speed);
// The serial device or pty at path, opened again by the program that holds
// it (PtyOpenSerial) for reads that wait: a read returns with the first
// bytes that come, or with none after half a second. -1 on failure.
int PtyOpenWaiting(const char* path);
void PtyCloseFd(int fd);
