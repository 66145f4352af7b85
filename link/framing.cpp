// The link framing: requests go out byte by byte under the programmer's
// busy/ready flow control, and either end with the end-of-command handshake
// or are followed by a reply that the host fetches one byte per 02h.
//
// The busy flag outlives the call that set it: the programmer said 01h and
// the next request must first see its 00h. Nothing here retries; callers
// resynchronise.
#include "link/framing.h"

#include "common/frontend.h"
#include "link/serial.h"
#include "platform/timer.h"

int16_t LinkBusy = 0;

namespace {

// The reply readers always wait with the ordinary exponent; so do the two
// waits after a late busy at the end of a command.
constexpr int16_t ReplyExponent = 20;

// After the last request byte the programmer gets a millisecond to raise
// busy before the host looks again.
constexpr int32_t AfterBlockPauseMs = 1;

bool WaitReady(int16_t exponent, int16_t* busy) {
    uint8_t byte = 0xFF;
    if (!ReceiveByte(&byte, exponent) || byte != LinkReady) return false;
    *busy = 0;
    return true;
}

}  // namespace

bool SendBlock(const uint8_t* buffer, int32_t length, bool handshake, int16_t exponent, int16_t* busy) {
    bool ok = true;
    int32_t next = 0;
    while (next < length && ok) {
        if (*busy != 0) ok = WaitReady(exponent, busy);
        if (ok) {
            SendByte(buffer[next]);
            ++next;
            uint8_t arrived = 0;
            if (PollReceivedByte(&arrived)) {
                if (arrived == LinkBusyByte) {
                    *busy = 1;
                } else {
                    ok = false;
                }
            }
        }
    }
    WaitMs(AfterBlockPauseMs);
    if (ok && *busy != 0) ok = WaitReady(exponent, busy);
    if (!ok) return false;
    if (!handshake) return true;

    SendByte(LinkNext);
    uint8_t answer = 0xFF;
    if (!ReceiveByte(&answer, exponent)) return false;
    if (answer == LinkNext) return true;
    if (answer != LinkBusyByte) return false;
    // A late busy before the acknowledge: it does not set the busy flag.
    uint8_t ready = 0xFF;
    if (!ReceiveByte(&ready, ReplyExponent) || ready != LinkReady) return false;
    uint8_t ack = 0xFF;
    return ReceiveByte(&ack, ReplyExponent) && ack == LinkNext;
}

bool RequestFixedReply(uint8_t* buffer, int32_t requestLength, int32_t replyLength, int16_t* busy) {
    if (!SendBlock(buffer, requestLength, false, ReplyExponent, busy)) return false;
    for (int32_t i = 0; i < replyLength; ++i) {
        SendByte(LinkNext);
        if (!ReceiveByte(&buffer[requestLength + i], ReplyExponent)) return false;
    }
    SendByte(LinkNext);
    uint8_t ack = 0xFF;
    return ReceiveByte(&ack, ReplyExponent) && ack == LinkNext;
}

bool RequestCountedReply(uint8_t* buffer, int32_t requestLength, int32_t bufferSize, int16_t* busy) {
    if (!SendBlock(buffer, requestLength, false, ReplyExponent, busy)) return false;
    // Bytes that do not fit behind the request are fetched and acknowledged
    // like the others, so the programmer ends its reply as usual, and then
    // dropped.
    uint8_t surplus = 0;
    uint8_t* countAt = requestLength < bufferSize ? &buffer[requestLength] : &surplus;
    SendByte(LinkNext);
    bool counted = ReceiveByte(countAt, ReplyExponent);
    FrontReplyPlace();
    if (!counted) return false;
    int32_t count = *countAt;
    for (int32_t i = 1; i <= count; ++i) {
        int32_t at = requestLength + i;
        uint8_t* into = at < bufferSize ? &buffer[at] : &surplus;
        SendByte(LinkNext);
        if (!ReceiveByte(into, ReplyExponent)) return false;
    }
    SendByte(LinkNext);
    uint8_t ack = 0xFF;
    return ReceiveByte(&ack, ReplyExponent) && ack == LinkNext;
}

void FramingReset() { LinkBusy = 0; }
