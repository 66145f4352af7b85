// How a Linux tty reports line errors, turned into LSR bits.
//
// The bytes a Linux tty hands over with PARMRK set, turned back into the
// bytes on the line and the LSR error bits of each: FFh 00h x is a byte x
// received with a parity or framing error (a break comes as FFh 00h 00h),
// FFh FFh is a data byte FFh, anything else is itself.
//
// Also the schedule that paces the bytes the host sends, kept apart from the
// waits so that it can be followed on a virtual clock.
#pragma once
#include <cstdint>

struct MarkDecoder {
    int state;  // 0: plain; 1: after FFh; 2: after FFh 00h
};

// Feed one byte from the tty. Up to two line bytes come out (an FFh that
// turned out to start no mark, and the byte after it); returns how many.
int MarkDecode(MarkDecoder* decoder, uint8_t in, uint8_t bytes[2], uint8_t errors[2]);

// The error counts a serial driver keeps (TIOCGICOUNT): overruns of the
// UART and of the driver's buffer, parity and framing errors. What grew
// between two readings becomes the LSR bits the link tests: overrun 02h,
// parity 04h, framing 08h.
struct LineCounts {
    uint32_t overrun;
    uint32_t bufferOverrun;
    uint32_t parity;
    uint32_t frame;
};
uint8_t CountedErrors(const LineCounts* before, const LineCounts* after);

// A UART takes the next byte only when the one before has left. The host
// keeps the ideal back-to-back times of its bytes on the line: each may go
// when the one before has crossed, and a wake-up that comes late does not
// push the bytes after it back. Times are timer microseconds.
struct SendPace {
    int64_t frameMicros;  // one character at the current speed (0: no pacing)
    int64_t lineFreeAt;   // when the last byte handed over has crossed the line
};

// When the next byte may be handed over, asked at now: at once when the line
// is free or when something came back since the last byte (which proves it
// crossed), else when the last byte has crossed.
int64_t SendPaceDue(const SendPace* pace, int64_t now, bool heardSinceSend);
// A byte due at due was handed over at written. It is on the line from due,
// unless the sender stalled more than a whole character beyond that: then
// the schedule starts again from the write, so that bytes never pile up in
// the device more than one deep.
void SendPaceSent(SendPace* pace, int64_t due, int64_t written);
