// The Linux line's own timing and record: the schedule that paces the bytes
// the host sends, followed on given times, and the wire trace that
// VELM_TRACE asks for, written while a pty stands in for the programmer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/uart.h"
#include "platform/testsupport/pty.h"
#include "platform/serialmarks.h"
#include "tests/link/scriptpeer.h"
#include "tests/scratchdir.h"

namespace {

// One send: when the sender asks, whether a byte came back since the last
// one, and how late the write happened after the byte was due.
struct PaceStep {
    int64_t asked;
    bool heard;
    int64_t lateBy;
    int64_t due;  // expected
};

struct PaceCase {
    const char* name;
    int64_t frame;
    std::vector<PaceStep> steps;
};

class SendSchedule : public ::testing::TestWithParam<PaceCase> {};

TEST_P(SendSchedule, KeepsTheIdealBackToBackTimes) {
    SendPace pace{GetParam().frame, 0};
    int n = 0;
    for (const PaceStep& step : GetParam().steps) {
        int64_t due = SendPaceDue(&pace, step.asked, step.heard);
        EXPECT_EQ(due, step.due) << "byte " << n;
        SendPaceSent(&pace, due, due + step.lateBy);
        ++n;
    }
}

// 191 us is one 8E1 character at 57600 baud.
INSTANTIATE_TEST_SUITE_P(
    Table, SendSchedule,
    ::testing::Values(
        // A block sent as fast as the sender can: every byte one frame after
        // the one before, the first at once.
        PaceCase{"back_to_back", 191, {{1000, false, 0, 1000}, {1001, false, 0, 1191}, {1192, false, 0, 1382}}},
        // Wake-ups 40 us late do not push the later bytes back.
        PaceCase{"late_wakeups_not_carried",
                 191,
                 {{1000, false, 40, 1000}, {1041, false, 40, 1191}, {1232, false, 40, 1382}, {1423, false, 0, 1573}}},
        // A sender that comes after the line went idle starts a new schedule.
        PaceCase{"idle_line_starts_afresh", 191, {{1000, false, 0, 1000}, {5000, false, 0, 5000}, {5001, false, 0, 5191}}},
        // An answer proves the byte crossed: no wait.
        PaceCase{"answer_heard", 191, {{1000, false, 0, 1000}, {1050, true, 0, 1050}, {1060, false, 0, 1241}}},
        // A stall of more than a frame restarts from the write, so bytes do
        // not pile up in the device.
        PaceCase{"long_stall_restarts", 191, {{1000, false, 500, 1000}, {1501, false, 0, 1501}, {1502, false, 0, 1692}}},
        // No speed programmed: nothing is paced.
        PaceCase{"no_frame", 0, {{1000, false, 0, 1000}, {1000, false, 0, 1000}}}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

class WireTrace : public scriptpeer::PeerTest {
protected:
    void SetUp() override {
        scriptpeer::PeerTest::SetUp();
        dir = EnterScratchFolder("velm-trace");
        UartUseLine(nullptr);
        link = (dir.folder / "com1").string();
        char error[256];
        ASSERT_TRUE(PtyCreate(link.c_str(), &programmer, error, sizeof error)) << error;
        UartNameDevice(1, link.c_str());
    }
    void TearDown() override {
        UartShutdown();
        PtyDestroy(&programmer);
        UartNameDevice(1, nullptr);
        UartNameTrace(nullptr);
        LeaveScratchFolder(dir);
        scriptpeer::PeerTest::TearDown();
    }
    // What the programmer end received so far.
    std::vector<uint8_t> Received() {
        std::vector<uint8_t> got;
        uint8_t bytes[64];
        for (int tries = 0; tries < 100 && PtyWait(programmer.master, TimerMicros() + 10000) == PtyReadable; ++tries) {
            int32_t n = PtyRead(programmer.master, bytes, sizeof bytes);
            if (n <= 0) break;
            got.insert(got.end(), bytes, bytes + n);
        }
        return got;
    }
    ScratchDir dir;
    std::string link;
    PtyEnd programmer{};
};

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(WireTrace, OneLinePerByteAndPerSpeedAppended) {
    std::string trace = (dir.folder / "wire.trace").string();
    {
        std::ofstream earlier(trace);
        earlier << "an earlier run\n";
    }
    UartNameTrace(trace.c_str());
    OpenPort(Com1Base, 9600, &TakenOverState);
    SendByte(0x0D);
    SendByte(0x03);
    ASSERT_EQ(Received(), (std::vector<uint8_t>{0x0D, 0x03}));
    OpenPort(Com1Base, 19200, &ScratchState);
    OpenPort(Com1Base, 19200, &ScratchState);  // the same speed again: no line
    uint8_t answer[] = {0xAA, 0xFF};
    ASSERT_EQ(PtyWrite(programmer.master, answer, 2), 2);
    uint8_t byte = 0;
    ASSERT_TRUE(ReceiveByte(&byte, 20));
    EXPECT_EQ(byte, 0xAA);
    ASSERT_TRUE(ReceiveByte(&byte, 20));
    EXPECT_EQ(byte, 0xFF);
    RestorePort(Com1Base, &TakenOverState);

    std::vector<std::string> lines = Lines(trace);
    const std::string t = "([0-9]+)";
    const std::vector<std::string> expected = {
        "an earlier run",
        "# COM1 " + link + " opened at " + t,
        "set -- 9600 " + t + " 8E1",  // the link's frame, never the device as found
        "out 0D 9600 " + t + " 00",
        "out 03 9600 " + t + " 00",
        "set -- 19200 " + t + " 8E1",
        "in  AA 19200 " + t + " 00",
        "in  FF 19200 " + t + " 00",
        "set -- 9600 " + t + " 8N1",  // given back as found
        "# COM1 closed at " + t,
    };
    ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
    long long last = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(expected[i]))) << lines[i];
        if (m.size() > 1) {
            long long at = std::stoll(m[1].str());
            EXPECT_GE(at, last) << lines[i];  // microseconds since start, in order
            last = at;
        }
    }
}

// A busy that comes back while the line is still taking a byte holds the
// next byte back until the ready: the look for it comes before each byte,
// after the pacing wait, and finds the 01h that came during it. At 600 baud
// a byte takes 18 ms on the line, room enough for the programmer's end to
// answer within it on a loaded machine. A byte that came while nothing was
// asked is dropped before the request and noted in the trace.
TEST_F(WireTrace, BusyDuringThePacingHoldsTheNextByteAndStraysAreNoted) {
    // Real time: the pacing is what is tested. Exponent 20 = 200 ms.
    TimerUseVirtual(false);
    SetCalibration(10, 200000);
    std::string trace = (dir.folder / "wire.trace").string();
    UartNameTrace(trace.c_str());
    OpenPort(Com1Base, 600, &TakenOverState);
    uint8_t stray = 0x55;
    ASSERT_EQ(PtyWrite(programmer.master, &stray, 1), 1);
    TimerSleepUntil(TimerMicros() + 50000);

    int64_t readySentAt = 0;
    bool sentWhileBusy = true;
    std::thread peer([&] {
        std::vector<uint8_t> got;
        uint8_t bytes[16];
        int64_t deadline = TimerMicros() + 3000000;
        bool busySent = false;
        while (got.size() < 5 && TimerMicros() < deadline) {
            if (PtyWait(programmer.master, TimerMicros() + 10000) != PtyReadable) continue;
            int32_t n = PtyRead(programmer.master, bytes, sizeof bytes);
            for (int32_t i = 0; i < n; ++i) got.push_back(bytes[i]);
            if (!got.empty() && !busySent) {
                busySent = true;
                uint8_t busy = 0x01;
                PtyWrite(programmer.master, &busy, 1);
                TimerSleepUntil(TimerMicros() + 100000);
                // Nothing may have come while the programmer was busy.
                sentWhileBusy = PtyWait(programmer.master, TimerMicros() + 1000) == PtyReadable;
                readySentAt = TimerMicros();
                uint8_t ready = 0x00;
                PtyWrite(programmer.master, &ready, 1);
            }
        }
        uint8_t ack = 0x02;
        PtyWrite(programmer.master, &ack, 1);
    });
    uint8_t request[4] = {0x03, 0x45, 0x23, 0x01};
    bool ok = SendBlock(request, 4, true, 22, &LinkBusy);
    peer.join();
    RestorePort(Com1Base, &TakenOverState);
    EXPECT_TRUE(ok);
    ASSERT_GT(readySentAt, 0);
    EXPECT_FALSE(sentWhileBusy);
    bool noted = false;
    for (const std::string& line : Lines(trace))
        if (line.find("# COM1 stray: 1 byte(s) dropped before a request at ") == 0) noted = true;
    EXPECT_TRUE(noted);
}

TEST_F(WireTrace, OffWithoutTheVariableAndAnUnwritableFileIsTold) {
    OpenPort(Com1Base, 9600, &TakenOverState);
    SendByte(0x0A);
    RestorePort(Com1Base, &TakenOverState);
    for (const auto& entry : std::filesystem::directory_iterator(dir.folder))
        EXPECT_EQ(entry.path().filename(), "com1");  // no trace written anywhere here

    std::string bad = (dir.folder / "missing" / "wire.trace").string();
    UartNameTrace(bad.c_str());
    testing::internal::CaptureStderr();
    OpenPort(Com1Base, 9600, &TakenOverState);
    SendByte(0x0A);
    RestorePort(Com1Base, &TakenOverState);
    std::string said = testing::internal::GetCapturedStderr() + ConsoleCapturedStderr();
    EXPECT_EQ(said, "velm: " + bad + ": No such file or directory\n");
    EXPECT_EQ(Received(), (std::vector<uint8_t>{0x0A, 0x0A}));  // the job goes on without a trace
}

}  // namespace
