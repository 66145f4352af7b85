// A clean programmer model on the virtual clock, and a host side that
// sends bytes at a speed and collects what the model answers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/timer.h"
#include "sim/model.h"

struct Received {
    int byte;
    uint8_t errors;
};

class ModelTest : public ::testing::Test {
protected:
    int32_t speed = 9600;

    void SetUp() override {
        TimerReset();
        TimerUseVirtual(true);
        ModelReset();
    }
    void TearDown() override { TimerUseVirtual(false); }

    void Host(std::initializer_list<int> bytes) {
        for (int b : bytes) ModelHostByte(static_cast<uint8_t>(b), speed, true);
    }
    void HostBytes(const std::vector<int>& bytes) {
        for (int b : bytes) ModelHostByte(static_cast<uint8_t>(b), speed, true);
    }

    // Bytes ready by now, without letting time pass.
    std::vector<int> Ready() {
        std::vector<int> out;
        uint8_t b = 0;
        uint8_t e = 0;
        while (ModelTakeByte(TimerMicros(), &b, &e)) out.push_back(b);
        return out;
    }

    // Everything queued, letting the clock run to each byte.
    std::vector<Received> AllWithErrors() {
        std::vector<Received> out;
        int64_t at = 0;
        uint8_t b = 0;
        uint8_t e = 0;
        while (ModelPeekByte(&at)) {
            TimerSleepUntil(at);
            if (ModelTakeByte(TimerMicros(), &b, &e)) out.push_back({b, e});
        }
        return out;
    }
    std::vector<int> All() {
        std::vector<int> out;
        for (const Received& r : AllWithErrors()) out.push_back(r.byte);
        return out;
    }

    // One byte of the host and everything the model answers to it.
    std::vector<int> Say(int byte) {
        Host({byte});
        return All();
    }

    // A fixed reply of n bytes after the request: the n bytes, then what
    // the final 02h brings.
    std::vector<int> FixedReply(std::initializer_list<int> request, int n, int* final) {
        Host(request);
        std::vector<int> out;
        for (int i = 0; i < n; i++) {
            std::vector<int> one = Say(ProgNext);
            EXPECT_EQ(one.size(), 1u) << "reply byte " << i;
            if (!one.empty()) out.push_back(one[0]);
        }
        std::vector<int> last = Say(ProgNext);
        *final = last.size() == 1 ? last[0] : -1;
        return out;
    }

    // A counted reply: the data bytes (count first fetched).
    std::vector<int> CountedReply(int code, int* final) {
        Host({code});
        std::vector<int> count = Say(ProgNext);
        EXPECT_EQ(count.size(), 1u);
        std::vector<int> out;
        int n = count.empty() ? 0 : count[0];
        for (int i = 0; i < n; i++) {
            std::vector<int> one = Say(ProgNext);
            if (!one.empty()) out.push_back(one[0]);
        }
        std::vector<int> last = Say(ProgNext);
        *final = last.size() == 1 ? last[0] : -1;
        return out;
    }

    // A handshake command: request bytes, then the answer to 02h.
    std::vector<int> Handshake(std::initializer_list<int> request) {
        Host(request);
        EXPECT_TRUE(Ready().empty()) << "an answer before the final 02h";
        return Say(ProgNext);
    }

    void SetAddress(uint32_t a) {
        ASSERT_EQ(Handshake({ProgCmdSetAddress, static_cast<int>(a & 0xFF), static_cast<int>((a >> 8) & 0xFF),
                             static_cast<int>((a >> 16) & 0xFF)}),
                  std::vector<int>{ProgAck});
    }
    void SetType(int t) { ASSERT_EQ(Handshake({ProgCmdSetType, t}), std::vector<int>{ProgAck}); }

    // WriteBlock; the answer to its final 02h.
    std::vector<int> WriteBlock(const std::vector<int>& data) {
        Host({ProgCmdWriteBlock, static_cast<int>(data.size())});
        HostBytes(data);
        return Say(ProgNext);
    }

    // ReadStatus: address and flags.
    void Status(uint32_t* address, int* flags) {
        int final = 0;
        std::vector<int> s = FixedReply({ProgCmdReadStatus}, 5, &final);
        ASSERT_EQ(s.size(), 5u);
        EXPECT_EQ(final, ProgAck);
        *address = static_cast<uint32_t>(s[0] | s[1] << 8 | s[2] << 16);
        *flags = s[4];
    }
};
