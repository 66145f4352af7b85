// The link framing: requests go out byte by byte under the programmer's
// busy/ready flow control, and either end with the end-of-command handshake
// or are followed by a reply that the host fetches one byte per 02h.
//
// The busy flag outlives the call that set it: the programmer said 01h and
// the next request must first see its 00h. Nothing here retries; callers
// resynchronise.
//
// The look for a busy comes before each byte, once the line has taken the
// byte before it: a 01h that has arrived by then holds the next byte back.
// Behind a USB adapter a busy arrives late, and the programmer may even
// put several busy spells in front of the acknowledge; up to LateBusyPairs
// are followed. Bytes waiting when a request starts answer nothing the
// host asked: they are dropped, counted and noted in the wire trace.
#include "link/framing.h"

#include <cstdio>

#include "common/frontend.h"
#include "link/serial.h"
#include "platform/timer.h"

int16_t LinkBusy = 0;
FramingCounts FramingSeen = {0};

namespace {

// The reply readers always wait with the ordinary exponent; so do the two
// waits after a late busy at the end of a command.
constexpr int16_t ReplyExponent = 20;

// After the last request byte the programmer gets a millisecond to raise
// busy before the host looks again.
constexpr int32_t AfterBlockPauseMs = 1;

// Stray bytes dropped at most before one request: a line that keeps
// talking is not emptied for ever, the request then fails on its own.
constexpr int32_t StrayLimit = 4096;

bool WaitReady(int16_t exponent, int16_t* busy) {
    uint8_t byte = 0xFF;
    if (!ReceiveByte(&byte, exponent) || byte != LinkReady) return false;
    *busy = 0;
    return true;
}

// Whatever has arrived before a request goes out: no reply is awaited, so
// it cannot belong to the request. Read and dropped, so that it never
// passes for the request's answer.
void DropStrayInput() {
    uint8_t stray = 0;
    int32_t dropped = 0;
    while (dropped < StrayLimit && PollReceivedByte(&stray)) ++dropped;
    if (dropped == 0) return;
    FramingSeen.strayDropped += dropped;
    char note[64];
    snprintf(note, sizeof note, "stray: %ld byte(s) dropped before a request", static_cast<long>(dropped));
    LinkTraceNote(note);
}

// The look for a busy before the next byte: false when a byte other than
// 01h has arrived (the request fails).
bool LookForBusy(int16_t* busy) {
    uint8_t arrived = 0;
    if (!PollReceivedByte(&arrived)) return true;
    if (arrived != LinkBusyByte) return false;
    *busy = 1;
    return true;
}

}  // namespace

bool SendBlockCounted(const uint8_t* buffer, int32_t length, bool handshake, int16_t exponent, int16_t* busy,
                      int32_t* sent) {
    bool ok = true;
    int32_t next = 0;
    *sent = 0;
    if (*busy == 0) DropStrayInput();
    while (next < length && ok) {
        if (*busy != 0) ok = WaitReady(exponent, busy);
        if (!ok) break;
        // The pacing wait comes before the look, so that a busy that came
        // during it is found before the byte goes out.
        WaitLineFree();
        ok = LookForBusy(busy);
        if (!ok || *busy != 0) continue;
        SendByte(buffer[next]);
        ++next;
        *sent = next;
    }
    if (ok) {
        // The pause is a wait for input: a busy in it is seen as it comes,
        // and a pause that ends quiet was the look, costing nothing more.
        WaitOrHear(AfterBlockPauseMs);
        ok = LookForBusy(busy);
    }
    if (ok && *busy != 0) ok = WaitReady(exponent, busy);
    if (!ok) return false;
    if (!handshake) return true;

    SendByte(LinkNext);
    uint8_t answer = 0xFF;
    if (!ReceiveByte(&answer, exponent)) return false;
    // Late busy spells before the acknowledge: they do not set the busy
    // flag.
    for (int pairs = 0; answer == LinkBusyByte && pairs < LateBusyPairs; ++pairs) {
        uint8_t ready = 0xFF;
        if (!ReceiveByte(&ready, ReplyExponent) || ready != LinkReady) return false;
        if (!ReceiveByte(&answer, ReplyExponent)) return false;
    }
    return answer == LinkNext;
}

bool SendBlock(const uint8_t* buffer, int32_t length, bool handshake, int16_t exponent, int16_t* busy) {
    int32_t sent = 0;
    return SendBlockCounted(buffer, length, handshake, exponent, busy, &sent);
}

bool RequestFixedReply(uint8_t* buffer, int32_t requestLength, int32_t replyLength, int16_t* busy) {
    FramingSeen.lastReplied = 0;
    if (!SendBlock(buffer, requestLength, false, ReplyExponent, busy)) return false;
    for (int32_t i = 0; i < replyLength; ++i) {
        SendByte(LinkNext);
        bool arrived = false;
        bool clean = ReceiveByteTold(&buffer[requestLength + i], ReplyExponent, &arrived);
        if (arrived) FramingSeen.lastReplied = i + 1;
        if (!clean) return false;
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

void FramingReset() {
    LinkBusy = 0;
    FramingSeen = FramingCounts{0, 0};
}
