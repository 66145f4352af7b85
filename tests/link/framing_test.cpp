// The framing against a scripted programmer: flow control while a request
// goes out, the end handshake with its late busy, and both reply readers,
// including a count that announces more than the caller's buffer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/link/scriptpeer.h"

namespace {

using scriptpeer::Answer;
using scriptpeer::Line;

struct BlockCase {
    const char* name;
    std::vector<uint8_t> request;
    int16_t busyBefore;
    std::vector<Answer> script;
    bool result;
    std::vector<uint8_t> sent;  // everything the host put on the line
    int16_t busyAfter;
};

const uint8_t P = LsrParity;

// n busy spells (01h, 00h) after the final 02h of a one-byte request, then
// the acknowledge.
std::vector<Answer> LateSpells(int n) {
    std::vector<Answer> script;
    for (int i = 0; i < n; ++i) {
        script.push_back({2, 400 * (2 * i), 0x01});
        script.push_back({2, 400 * (2 * i + 1), 0x00});
    }
    script.push_back({2, 400 * (2 * n), 0x02});
    return script;
}

const BlockCase BlockCases[] = {
    {"plain_command", {0x03, 0x45, 0x23, 0x01}, 0, {{5, 0, 0x02}}, true, {0x03, 0x45, 0x23, 0x01, 0x02}, 0},
    {"busy_after_second_byte",
     {0x03, 0x45, 0x23, 0x01},
     0,
     {{2, 0, 0x01}, {2, 5000, 0x00}, {5, 0, 0x02}},
     true,
     {0x03, 0x45, 0x23, 0x01, 0x02},
     0},
    {"busy_after_last_byte",
     {0x03, 0x45, 0x23, 0x01},
     0,
     {{4, 0, 0x01}, {4, 3000, 0x00}, {5, 0, 0x02}},
     true,
     {0x03, 0x45, 0x23, 0x01, 0x02},
     0},
    {"busy_never_ready", {0x03, 0x45, 0x23, 0x01}, 0, {{2, 0, 0x01}}, false, {0x03, 0x45}, 1},
    {"busy_answered_with_other_byte", {0x03, 0x45, 0x23, 0x01}, 0, {{2, 0, 0x01}, {2, 10, 0x07}}, false, {0x03, 0x45}, 1},
    {"left_busy_waits_for_ready_first", {0x0A}, 1, {{0, 8000, 0x00}, {2, 0, 0x02}}, true, {0x0A, 0x02}, 0},
    {"left_busy_without_ready_sends_nothing", {0x0A}, 1, {}, false, {}, 1},
    {"late_busy_ready_ack", {0x0A}, 0, {{2, 0, 0x01}, {2, 500, 0x00}, {2, 900, 0x02}}, true, {0x0A, 0x02}, 0},
    {"late_busy_then_ack_without_ready", {0x0A}, 0, {{2, 0, 0x01}, {2, 500, 0x02}}, false, {0x0A, 0x02}, 0},
    {"late_busy_ready_no_ack", {0x0A}, 0, {{2, 0, 0x01}, {2, 500, 0x00}}, false, {0x0A, 0x02}, 0},
    {"acknowledge_03h", {0x0A}, 0, {{2, 0, 0x03}}, false, {0x0A, 0x02}, 0},
    {"no_acknowledge", {0x0A}, 0, {}, false, {0x0A, 0x02}, 0},
    {"acknowledge_with_parity_error", {0x0A}, 0, {{2, 0, 0x02, P}}, false, {0x0A, 0x02}, 0},
    {"stray_05h_during_block", {0x06, 0x04, 0x11, 0x22, 0x33, 0x44}, 0, {{2, 0, 0x05}}, false, {0x06, 0x04}, 0},
    // Behind a USB adapter two busy spells of one request can both arrive
    // only after the final 02h; up to eight are followed.
    {"two_late_busy_spells",
     {0x0A},
     0,
     {{2, 0, 0x01}, {2, 400, 0x00}, {2, 800, 0x01}, {2, 1200, 0x00}, {2, 1600, 0x02}},
     true,
     {0x0A, 0x02},
     0},
    {"eight_late_busy_spells", {0x0A}, 0, LateSpells(8), true, {0x0A, 0x02}, 0},
    {"nine_late_busy_spells_are_too_many", {0x0A}, 0, LateSpells(9), false, {0x0A, 0x02}, 0},
    // A busy that has arrived holds the next byte back: the look comes
    // before each byte, once the line has taken the one before.
    {"busy_before_the_first_byte_holds_it",
     {0x03, 0x45, 0x23, 0x01},
     1,
     {{0, 3000, 0x00}, {0, 3001, 0x01}, {0, 6000, 0x00}, {5, 0, 0x02}},
     true,
     {0x03, 0x45, 0x23, 0x01, 0x02},
     0},
};

class Framing : public scriptpeer::PeerTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Framing, SendBlockWithHandshake) {
    const BlockCase& c = GetParam();
    TakeOver();
    LinkBusy = c.busyBefore;
    scriptpeer::Play(c.script);
    bool ok = SendBlock(c.request.data(), static_cast<int32_t>(c.request.size()), true, 20, &LinkBusy);
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(scriptpeer::SentBytes(), c.sent);
    EXPECT_EQ(LinkBusy, c.busyAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, ::testing::ValuesIn(BlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

class FramingPeer : public scriptpeer::PeerTest {};

TEST_F(FramingPeer, HostSendsNothingWhileBusy) {
    TakeOver();
    scriptpeer::Play({{2, 0, 0x01}, {2, 5000, 0x00}, {5, 0, 0x02}});
    uint8_t request[4] = {0x03, 0x45, 0x23, 0x01};
    int64_t start = TimerMicros();
    ASSERT_TRUE(SendBlock(request, 4, true, 20, &LinkBusy));
    ASSERT_EQ(Line.sent.size(), 5u);
    EXPECT_LT(Line.sent[1].at, start + 5000);
    EXPECT_GE(Line.sent[2].at, start + 5000);
}

// Bytes that came while no reply was awaited are dropped before the next
// request goes out, counted, and never taken for its answer.
TEST_F(FramingPeer, StrayInputIsDroppedBeforeARequest) {
    TakeOver();
    scriptpeer::Play({{0, 0, 0x02}, {0, 0, 0x55}, {2, 500, 0x02}});
    TimerSleepUntil(TimerMicros() + 2000);
    uint8_t beep[1] = {0x0A};
    int64_t before = FramingSeen.strayDropped;
    ASSERT_TRUE(SendBlock(beep, 1, true, 20, &LinkBusy));
    EXPECT_EQ(FramingSeen.strayDropped - before, 2);
    EXPECT_EQ(scriptpeer::SentBytes(), (std::vector<uint8_t>{0x0A, 0x02}));
    // Without that, the stray 02h would have passed for the acknowledge of
    // a beep the programmer never answered.
    Line.sent.clear();
    scriptpeer::Play({{0, 0, 0x02}});
    TimerSleepUntil(TimerMicros() + 2000);
    EXPECT_FALSE(SendBlock(beep, 1, true, 20, &LinkBusy));
}

TEST_F(FramingPeer, BusyWaitUsesTheCallersExponent) {
    // A data block at exponent 22 waits four units for ready; 20 only one.
    TakeOver();
    uint8_t request[3] = {0x06, 0x01, 0x5A};
    scriptpeer::Play({{1, 0, 0x01}, {1, 35000, 0x00}, {4, 0, 0x02}});
    EXPECT_TRUE(SendBlock(request, 3, true, 22, &LinkBusy));
    Line.sent.clear();
    scriptpeer::Play({{1, 0, 0x01}, {1, 35000, 0x00}, {4, 0, 0x02}});
    EXPECT_FALSE(SendBlock(request, 3, true, 20, &LinkBusy));
}

TEST_F(FramingPeer, FixedReplyLandsBehindTheRequest) {
    TakeOver();
    std::vector<Answer> script;
    scriptpeer::Append(&script, 2, {0x56, 0x34, 0x12, 0x99, 0x40, 0x02});
    scriptpeer::Play(script);
    uint8_t buffer[7] = {0x07, 0, 0, 0, 0, 0, 0xEE};
    ASSERT_TRUE(RequestFixedReply(buffer, 1, 5, &LinkBusy));
    EXPECT_EQ(scriptpeer::SentBytes(), (std::vector<uint8_t>{0x07, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7), (std::vector<uint8_t>{0x07, 0x56, 0x34, 0x12, 0x99, 0x40, 0xEE}));
}

TEST_F(FramingPeer, FixedReplyFailures) {
    TakeOver();
    uint8_t buffer[8] = {0x07};
    std::vector<Answer> script;
    scriptpeer::Append(&script, 2, {0x56, 0x34});  // then silence
    scriptpeer::Play(script);
    EXPECT_FALSE(RequestFixedReply(buffer, 1, 5, &LinkBusy));
    EXPECT_EQ(Line.sent.size(), 4u);  // no 02h beyond the one unanswered

    Line.sent.clear();
    script.clear();
    scriptpeer::Append(&script, 2, {1, 2, 3, 4, 5, 0x15});  // no acknowledge
    scriptpeer::Play(script);
    EXPECT_FALSE(RequestFixedReply(buffer, 1, 5, &LinkBusy));
}

TEST_F(FramingPeer, CountedReplyOfZeroBytes) {
    TakeOver();
    std::vector<Answer> script;
    scriptpeer::Append(&script, 2, {0x00, 0x02});
    scriptpeer::Play(script);
    uint8_t buffer[4] = {0x09, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(RequestCountedReply(buffer, 1, 4, &LinkBusy));
    EXPECT_EQ(scriptpeer::SentBytes(), (std::vector<uint8_t>{0x09, 0x02, 0x02}));
    EXPECT_EQ(buffer[1], 0x00);
    EXPECT_EQ(buffer[2], 0xEE);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 21);
}

TEST_F(FramingPeer, CountedReplyStoresCountThenData) {
    TakeOver();
    std::vector<Answer> script;
    scriptpeer::Append(&script, 2, {0x03, 'a', 'b', 'c', 0x02});
    scriptpeer::Play(script);
    uint8_t buffer[10] = {0x10};
    ASSERT_TRUE(RequestCountedReply(buffer, 1, 10, &LinkBusy));
    EXPECT_EQ(Line.sent.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{0x10, 3, 'a', 'b', 'c'}));
}

TEST_F(FramingPeer, CountedReplyLargerThanTheBufferDropsTheSurplus) {
    TakeOver();
    std::vector<Answer> script;
    std::vector<uint8_t> reply = {200};
    for (int i = 0; i < 200; ++i) reply.push_back(static_cast<uint8_t>(i + 1));
    reply.push_back(0x02);
    scriptpeer::Append(&script, 2, reply);
    scriptpeer::Play(script);
    uint8_t memory[16];
    memset(memory, 0xEE, sizeof memory);
    memory[0] = 0x11;
    ASSERT_TRUE(RequestCountedReply(memory, 1, 8, &LinkBusy));
    // Every byte was asked for and the reply ended with its acknowledge.
    EXPECT_EQ(Line.sent.size(), 1u + 1 + 200 + 1);
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + 8), (std::vector<uint8_t>{0x11, 200, 1, 2, 3, 4, 5, 6}));
    for (int i = 8; i < 16; ++i) EXPECT_EQ(memory[i], 0xEE) << "byte " << i;
}

TEST_F(FramingPeer, CountedReplyWithoutCount) {
    TakeOver();
    scriptpeer::Play({});
    uint8_t buffer[4] = {0x10, 0xEE};
    EXPECT_FALSE(RequestCountedReply(buffer, 1, 4, &LinkBusy));
    EXPECT_EQ(buffer[1], 0xEE);
    EXPECT_EQ(ConsoleCursorRow(), 21);  // the cursor moves all the same
}

TEST_F(FramingPeer, NoPortMeansAnUnansweredLink) {
    scriptpeer::Play({{0, 0, 0x02}});
    uint8_t buffer[8] = {0x07};
    EXPECT_FALSE(RequestFixedReply(buffer, 1, 5, &LinkBusy));
    uint8_t beep[1] = {0x0A};
    EXPECT_FALSE(SendBlock(beep, 1, true, 20, &LinkBusy));
    EXPECT_EQ(Line.opens, 0);
    EXPECT_TRUE(Line.sent.empty());
}

}  // namespace
