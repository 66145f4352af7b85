// The link framing: a block sender with busy/ready flow control and the
// end-of-command handshake, and the two reply readers.
#pragma once
#include <cstdint>

// Control bytes on the wire.
constexpr uint8_t LinkReady = 0x00;  // programmer: ready again after busy
constexpr uint8_t LinkBusyByte = 0x01;  // programmer: stop sending
constexpr uint8_t LinkNext  = 0x02;  // host: end of request / next byte; programmer: acknowledge

// Busy spells the programmer may put in front of an acknowledge: each is
// 01h and its 00h. Behind a USB adapter's latency two spells of one request
// can both arrive only after the final 02h.
constexpr int LateBusyPairs = 8;

extern int16_t LinkBusy;

// What the framing has seen besides the exchanges: bytes that arrived
// while no reply was awaited (dropped before the next request went out).
struct FramingCounts {
    int64_t strayDropped;
    // Reply bytes that arrived (with a line error or without) for the last
    // fixed reply, before it ended.
    int32_t lastReplied;
};
extern FramingCounts FramingSeen;

bool SendBlock(const uint8_t* buffer, int32_t length, bool handshake, int16_t exponent, int16_t* busy);
// The same, telling how many request bytes went out (*sent): a request
// that failed with fewer than length gone leaves the programmer inside it,
// taking the next bytes it receives as that request's own.
bool SendBlockCounted(const uint8_t* buffer, int32_t length, bool handshake, int16_t exponent, int16_t* busy,
                      int32_t* sent);
bool RequestFixedReply(uint8_t* buffer, int32_t requestLength, int32_t replyLength, int16_t* busy);
// bufferSize bounds what is stored: a count that announces more bytes than
// fit is acknowledged byte by byte and the surplus dropped.
bool RequestCountedReply(uint8_t* buffer, int32_t requestLength, int32_t bufferSize, int16_t* busy);

void FramingReset();
