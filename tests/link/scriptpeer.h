// A scripted far end for the UART: a line that plays a list of bytes back
// to the host, each one released when the host has sent a given number of
// bytes and then a delay has passed on the virtual clock, and that records
// every byte the host sent (with the time and how many bytes the host had
// received by then) and every divisor/LCR the UART was programmed with.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/linkreset.h"
#include "common/setup.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "ui/textfront.h"

namespace scriptpeer {

struct Answer {
    int afterSent;        // released once the host has sent this many bytes
    int64_t delayMicros;  // ... and this much later
    uint8_t byte;
    uint8_t errors = 0;   // LSR error bits the byte arrives with
};

struct SentByte {
    uint8_t byte;
    int64_t at;
    int receivedBefore;
};

struct Configured {
    uint16_t divisor;
    uint8_t lcr;
};

struct Peer {
    std::vector<Answer> script;
    std::vector<bool> released;
    std::vector<int64_t> readyAt;
    std::vector<SentByte> sent;
    std::vector<Configured> configured;
    size_t nextOut = 0;  // next script entry to hand over, in order
    int received = 0;
    int opens = 0, closes = 0;
    bool openFails = false;
};

inline Peer Line;

inline void Release(int sentCount) {
    for (size_t i = 0; i < Line.script.size(); ++i) {
        if (!Line.released[i] && Line.script[i].afterSent <= sentCount) {
            Line.released[i] = true;
            Line.readyAt[i] = TimerMicros() + Line.script[i].delayMicros;
        }
    }
}

inline bool Open(void*, int) {
    ++Line.opens;
    return !Line.openFails;
}
inline void Close(void*, int) { ++Line.closes; }
inline void Configure(void*, int, uint16_t divisor, uint8_t lcr) { Line.configured.push_back({divisor, lcr}); }
inline void Send(void*, int, uint8_t byte) {
    Line.sent.push_back({byte, TimerMicros(), Line.received});
    Release(static_cast<int>(Line.sent.size()));
}
inline bool Ready() {
    return Line.nextOut < Line.script.size() && Line.released[Line.nextOut] &&
           Line.readyAt[Line.nextOut] <= TimerMicros();
}
inline bool Wait(void*, int, int64_t deadline) {
    if (Ready()) return true;
    if (Line.nextOut < Line.script.size() && Line.released[Line.nextOut] && Line.readyAt[Line.nextOut] <= deadline) {
        TimerSleepUntil(Line.readyAt[Line.nextOut]);
        return true;
    }
    TimerSleepUntil(deadline);
    return false;
}
inline bool Receive(void*, int, uint8_t* byte, uint8_t* errors) {
    if (!Ready()) return false;
    *byte = Line.script[Line.nextOut].byte;
    *errors = Line.script[Line.nextOut].errors;
    ++Line.nextOut;
    ++Line.received;
    return true;
}

inline const UartLine PeerLine = {Open, Close, Configure, Send, Wait, Receive, nullptr};

inline void Play(std::vector<Answer> script) {
    Line.script = std::move(script);
    Line.released.assign(Line.script.size(), false);
    Line.readyAt.assign(Line.script.size(), 0);
    Line.nextOut = 0;
    Release(static_cast<int>(Line.sent.size()));
}

inline std::vector<uint8_t> SentBytes() {
    std::vector<uint8_t> out;
    for (const SentByte& s : Line.sent) out.push_back(s.byte);
    return out;
}

// Answers released one after another: the i-th after the host's
// (firstAfterSent + i)-th byte.
inline void Append(std::vector<Answer>* script, int firstAfterSent, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) script->push_back({firstAfterSent + static_cast<int>(i), 0, bytes[i]});
}

// COM1 on the peer at 9600, on the virtual clock, exponent 20 = 10 ms.
class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Line = Peer{};
        LinkRecordsReset();
        TimerUseVirtual(true);
        ConsoleUseHeadless();
        FrontEndUse(&ConsoleFrontEnd);
        UartUseLine(&PeerLine);
        SetCalibration(10, 10000);
    }
    void TearDown() override {
        UartUseLine(nullptr);
        TimerUseVirtual(false);
    }
    void TakeOver() {
        OpenPort(Com1Base, 9600, &TakenOverState);
        Line.sent.clear();
        Line.configured.clear();
    }
};

}  // namespace scriptpeer
