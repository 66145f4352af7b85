// The link framing: a block sender with busy/ready flow control and the
// end-of-command handshake, and the two reply readers.
#pragma once
#include <cstdint>

// Control bytes on the wire.
constexpr uint8_t LinkReady = 0x00;  // programmer: ready again after busy
constexpr uint8_t LinkBusyByte = 0x01;  // programmer: stop sending
constexpr uint8_t LinkNext  = 0x02;  // host: end of request / next byte; programmer: acknowledge

extern int16_t LinkBusy;

bool SendBlock(const uint8_t* buffer, int32_t length, bool handshake, int16_t exponent, int16_t* busy);
bool RequestFixedReply(uint8_t* buffer, int32_t requestLength, int32_t replyLength, int16_t* busy);
// bufferSize bounds what is stored: a count that announces more bytes than
// fit is acknowledged byte by byte and the surplus dropped.
bool RequestCountedReply(uint8_t* buffer, int32_t requestLength, int32_t bufferSize, int16_t* busy);

void FramingReset();
