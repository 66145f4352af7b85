// How a Linux tty reports line errors, turned into LSR bits.
//
// The bytes a Linux tty hands over with PARMRK set, turned back into the
// bytes on the line and the LSR error bits of each: FFh 00h x is a byte x
// received with a parity or framing error (a break comes as FFh 00h 00h),
// FFh FFh is a data byte FFh, anything else is itself.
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
