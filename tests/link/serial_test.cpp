// The serial port driver on a scripted line: what taking a port over
// programs into the UART and what giving it back restores, receive
// time-outs on the virtual clock, line errors (marked and counted), the
// calibration, the modem lines, and devices that cannot be opened or are
// no serial device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/uart.h"
#include "platform/serialmarks.h"
#include "tests/link/scriptpeer.h"

namespace {

using scriptpeer::Line;

uint8_t Reg(uint16_t offset) { return PortIn(static_cast<uint16_t>(Com1Base + offset)); }

uint16_t Divisor() {
    uint8_t lcr = Reg(UartLcr);
    PortOut(Com1Base + UartLcr, static_cast<uint8_t>(lcr | LcrDlab));
    uint16_t d = static_cast<uint16_t>(Reg(UartRbrThr) | (Reg(UartIer) << 8));
    PortOut(Com1Base + UartLcr, lcr);
    return d;
}

class SerialPort : public scriptpeer::PeerTest {
protected:
    void TearDown() override {
        UartSetFifoPresent(Com1Base, true);
        scriptpeer::PeerTest::TearDown();
    }
};

struct SpeedCase {
    int32_t speed;
    uint16_t divisor;
};

class SerialSpeeds : public SerialPort, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SerialSpeeds, OpenPortProgramsTheLink) {
    ::Setup.StatusDirty.SpeedDirty = 0;
    OpenPort(Com1Base, GetParam().speed, &TakenOverState);
    EXPECT_EQ(Divisor(), GetParam().divisor);
    EXPECT_EQ(Reg(UartLcr), 0x1B);
    EXPECT_EQ(Reg(UartIer), 0x00);
    EXPECT_EQ(Reg(UartMcr), 0x00);
    EXPECT_EQ(::Setup.PortBase, Com1Base);
    EXPECT_EQ(::Setup.SetSpeed, GetParam().speed);
    EXPECT_EQ(::Setup.StatusDirty.SpeedDirty, 1);
    ASSERT_FALSE(Line.configured.empty());
    EXPECT_EQ(Line.configured.back().divisor, GetParam().divisor);
    EXPECT_EQ(Line.configured.back().lcr, 0x1B);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialSpeeds,
                         ::testing::Values(SpeedCase{9600, 12}, SpeedCase{19200, 6}, SpeedCase{28800, 4},
                                           SpeedCase{57600, 2}));

TEST_F(SerialPort, FifoProbeTellsA16550FromAn8250) {
    OpenPort(Com1Base, 9600, &TakenOverState);
    EXPECT_EQ(Reg(UartIirFcr) & 0xC0, 0xC0);  // FCR 07h: FIFO on

    UartReset();
    UartSetFifoPresent(Com1Base, false);
    OpenPort(Com1Base, 9600, &TakenOverState);
    EXPECT_EQ(Reg(UartIirFcr) & 0xC0, 0x00);  // FCR 00h
}

TEST_F(SerialPort, OpenPortSavesWhatItFinds) {
    // A port left at 2400 baud 7O2 with OUT2 and a receive interrupt on.
    PortOut(Com1Base + UartLcr, 0x80);
    PortOut(Com1Base + UartRbrThr, 0x30);
    PortOut(Com1Base + UartIer, 0x00);
    PortOut(Com1Base + UartLcr, 0x0E);
    PortOut(Com1Base + UartIer, 0x01);
    PortOut(Com1Base + UartMcr, 0x08);
    OpenPort(Com1Base, 19200, &TakenOverState);
    const uint8_t expected[5] = {0x0E, 0x01, 0x08, 0x30, 0x00};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(TakenOverState.bytes[i], expected[i]) << "byte " << i;
    EXPECT_EQ(TakenOverState.bytes[6], 0x01);  // IIR with the FIFO still off

    // Speed changes fill the scratch record; the exit restore brings back
    // what was found at take-over.
    OpenPort(Com1Base, 57600, &ScratchState);
    OpenPort(Com1Base, 9600, &ScratchState);
    EXPECT_EQ(TakenOverState.bytes[0], 0x0E);
    EXPECT_EQ(ScratchState.bytes[0], 0x1B);
    int closesBefore = Line.closes;
    RestorePort(Com1Base, &TakenOverState);
    EXPECT_EQ(Divisor(), 0x30);
    EXPECT_EQ(Reg(UartLcr), 0x0E);
    EXPECT_EQ(Reg(UartIer), 0x01);
    EXPECT_EQ(Reg(UartMcr), 0x08);
    EXPECT_EQ(::Setup.PortBase, Com1Base);
    EXPECT_EQ(Line.closes, closesBefore + 1);  // the device was given back
}

TEST_F(SerialPort, RestoreSetsFifoFromTheWholeSavedIir) {
    UartState saved = {{0x03, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01}};
    OpenPort(Com1Base, 9600, &TakenOverState);
    UartSetFifoPresent(Com1Base, true);
    RestorePort(Com1Base, &saved);
    EXPECT_EQ(Reg(UartIirFcr) & 0xC0, 0xC0);  // 01h: FCR 07h

    saved.bytes[6] = 0x00;
    OpenPort(Com1Base, 9600, &TakenOverState);
    RestorePort(Com1Base, &saved);
    EXPECT_EQ(Reg(UartIirFcr) & 0xC0, 0x00);  // 00h: FCR 00h
}

struct TimeoutCase {
    int16_t exponent;
    int16_t timingExponent;
    int64_t micros;  // with a unit of 1024 us
};

class SerialTimeouts : public SerialPort, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(SerialTimeouts, ReceiveWaitsItsScaledTime) {
    const TimeoutCase& c = GetParam();
    SetCalibration(c.timingExponent, 1024);
    TakeOver();
    scriptpeer::Play({});
    uint8_t byte = 0x5A;
    int64_t start = TimerMicros();
    EXPECT_FALSE(ReceiveByte(&byte, c.exponent));
    EXPECT_EQ(TimerMicros() - start, c.micros);
    EXPECT_EQ(byte, 0x5A);  // nothing stored on a time-out
}

INSTANTIATE_TEST_SUITE_P(Table, SerialTimeouts,
                         ::testing::Values(TimeoutCase{20, 10, 1024},   // 1024 polls: the unit
                                           TimeoutCase{20, 7, 1024},    // 8192 polls, each shorter
                                           TimeoutCase{20, -3, 1024},   // 2^23 polls
                                           TimeoutCase{19, 10, 512},    // each step halves
                                           TimeoutCase{22, 10, 4096},   // or doubles
                                           TimeoutCase{29, 8, 524288},  // the largest blank check
                                           TimeoutCase{21, -12, 2048},  // difference 33: 2 polls, unit 1
                                           TimeoutCase{22, -10, 0}));   // difference 32 wraps to 1 poll

TEST_F(SerialPort, ReceiveAByteInTime) {
    TakeOver();
    scriptpeer::Play({{0, 700, 0x42}});
    uint8_t byte = 0;
    EXPECT_TRUE(ReceiveByte(&byte, 20));
    EXPECT_EQ(byte, 0x42);
    EXPECT_EQ(TimerMicros() >= 700, true);
}

TEST_F(SerialPort, LineErrorKeepsTheByteAndFails) {
    TakeOver();
    for (uint8_t error : {LsrParity, LsrFraming, LsrOverrun}) {
        scriptpeer::Play({{0, 0, 0x55, error}, {0, 0, 0x66}});
        uint8_t byte = 0;
        EXPECT_FALSE(ReceiveByte(&byte, 20)) << int(error);
        EXPECT_EQ(byte, 0x55);
        // The error belongs to that byte only.
        EXPECT_TRUE(ReceiveByte(&byte, 20));
        EXPECT_EQ(byte, 0x66);
    }
}

TEST_F(SerialPort, NothingTouchesAPortBeforeOneIsTakenOver) {
    scriptpeer::Play({{0, 0, 0x42}});
    SendByte(0x0A);
    uint8_t byte = 0;
    EXPECT_FALSE(ReceiveByte(&byte, 20));
    RestorePort(0, &TakenOverState);
    EXPECT_EQ(Line.opens, 0);
    EXPECT_TRUE(Line.sent.empty());
}

// A machine whose countdown costs a fixed time per step, on the virtual
// clock.
int64_t NanosPerStep = 0;
void TimedCountDown(uint32_t count) {
    TimerAdvanceMicros(static_cast<int64_t>(count) * NanosPerStep / 1000);
}

struct CalibrationCase {
    int64_t nanosPerStep;
    int16_t exponent;
    int64_t unitMicros;
};

class Calibration : public SerialPort, public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(Calibration, FirstCountdownOfFourTicksIsTheUnit) {
    NanosPerStep = GetParam().nanosPerStep;
    CalibrateTimingWith(TimedCountDown);
    EXPECT_EQ(::Setup.TimingExponent, GetParam().exponent);
    EXPECT_EQ(TimeoutUnitMicros(), GetParam().unitMicros);
}

INSTANTIATE_TEST_SUITE_P(Table, Calibration,
                         ::testing::Values(
                             // 1024 steps already last 4 ticks (about 220 ms).
                             CalibrationCase{250000, 10, 256000},
                             // 2^14 steps are the first to last 4 ticks.
                             CalibrationCase{15000, 6, 245760},
                             // A machine too fast for the countdown ever to
                             // reach 4 ticks stops doubling at 2^22 steps.
                             CalibrationCase{0, -2, 219701}));

TEST_F(SerialPort, CalibrationEndsOnThisMachine) {
    TimerUseVirtual(false);
    CalibrateTiming();
    EXPECT_GE(::Setup.TimingExponent, -2);
    EXPECT_LE(::Setup.TimingExponent, 10);
    EXPECT_GT(TimeoutUnitMicros(), 160000);  // at least four tick changes
}

struct MarkCase {
    const char* name;
    std::vector<uint8_t> tty;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> errors;
};

class ParityMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ParityMarks, BecomeTheErrorBitsOfTheMarkedByte) {
    MarkDecoder decoder{0};
    std::vector<uint8_t> bytes, errors;
    for (uint8_t in : GetParam().tty) {
        uint8_t b[2], e[2];
        int n = MarkDecode(&decoder, in, b, e);
        for (int i = 0; i < n; ++i) {
            bytes.push_back(b[i]);
            errors.push_back(e[i]);
        }
    }
    EXPECT_EQ(bytes, GetParam().bytes);
    EXPECT_EQ(errors, GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParityMarks,
    ::testing::Values(MarkCase{"plain", {0x02, 0x41}, {0x02, 0x41}, {0, 0}},
                      MarkCase{"doubled_ff", {0xFF, 0xFF, 0xFF, 0xFF, 0x02}, {0xFF, 0xFF, 0x02}, {0, 0, 0}},
                      MarkCase{"parity_error", {0x02, 0xFF, 0x00, 0x41, 0x02}, {0x02, 0x41, 0x02}, {0, LsrParity, 0}},
                      MarkCase{"break_or_bad_00h", {0xFF, 0x00, 0x00}, {0x00}, {LsrParity}},
                      MarkCase{"marked_ff", {0xFF, 0x00, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}, {LsrParity, 0}},
                      MarkCase{"lone_ff_then_byte", {0xFF, 0x41}, {0xFF, 0x41}, {0, 0}},
                      MarkCase{"split_mark_waits", {0xFF, 0x00}, {}, {}}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST_F(SerialPort, DeviceThatCannotBeOpenedNeverAnswers) {
    UartUseLine(nullptr);
    UartNameDevice(2, "/nonexistent/velm-tty");
    testing::internal::CaptureStderr();
    OpenPort(Com2Base, 9600, &TakenOverState);
    SendByte(0x0A);
    uint8_t byte = 0;
    int64_t start = TimerMicros();
    EXPECT_FALSE(ReceiveByte(&byte, 20));
    EXPECT_EQ(TimerMicros() - start, 10000);
    RestorePort(Com2Base, &TakenOverState);
    OpenPort(Com2Base, 9600, &TakenOverState);  // taken over again: no new message
    RestorePort(Com2Base, &TakenOverState);
    std::string said = testing::internal::GetCapturedStderr() + ConsoleCapturedStderr();
    UartNameDevice(2, nullptr);
    EXPECT_EQ(said, "velm: /nonexistent/velm-tty: No such file or directory\n");
    EXPECT_FALSE(UartLineOpen(Com2Base));
}

struct ModemCall {
    bool dtr, rts;
    bool operator==(const ModemCall& o) const { return dtr == o.dtr && rts == o.rts; }
};
std::vector<ModemCall> ModemCalls;

// The line hears of a divisor and frame only when a byte is to move, so it
// never sees the half-done states of a register sequence; DTR and RTS
// follow every write of MCR.
TEST_F(SerialPort, TheLineGetsFinishedSettingsAndTheModemLines) {
    UartLine line = scriptpeer::PeerLine;
    line.modem = [](void*, int, bool dtr, bool rts) { ModemCalls.push_back({dtr, rts}); };
    UartUseLine(&line);
    ModemCalls.clear();
    OpenPort(Com1Base, 19200, &TakenOverState);
    ASSERT_EQ(Line.configured.size(), 1u);
    EXPECT_EQ(Line.configured[0].divisor, 6);
    EXPECT_EQ(Line.configured[0].lcr, 0x1B);
    EXPECT_EQ(ModemCalls, (std::vector<ModemCall>{{false, false}}));
    PortOut(Com1Base + UartMcr, 0x01);
    PortOut(Com1Base + UartMcr, 0x02);
    PortOut(Com1Base + UartMcr, 0x0B);
    EXPECT_EQ(ModemCalls, (std::vector<ModemCall>{{false, false}, {true, false}, {false, true}, {true, true}}));
    // Giving the port back hands over the power-on state saved at take-over:
    // 9600 baud, 8 bits, no parity, DTR and RTS off; never a 5-bit frame.
    RestorePort(Com1Base, &TakenOverState);
    ASSERT_EQ(Line.configured.size(), 2u);
    EXPECT_EQ(Line.configured[1].divisor, 12);
    EXPECT_EQ(Line.configured[1].lcr, 0x03);
    EXPECT_EQ(ModemCalls.back(), (ModemCall{false, false}));
}

TEST(LineCounts, WhatTheDriverCountedBecomesLsrBits) {
    const struct {
        LineCounts after;
        uint8_t bits;
    } cases[] = {
        {{5, 7, 1, 2}, 0},
        {{6, 7, 1, 2}, LsrOverrun},
        {{5, 8, 1, 2}, LsrOverrun},
        {{5, 7, 2, 2}, LsrParity},
        {{5, 7, 1, 3}, LsrFraming},
        {{9, 9, 9, 9}, LsrOverrun | LsrParity | LsrFraming},
    };
    const LineCounts before{5, 7, 1, 2};
    for (const auto& c : cases) EXPECT_EQ(CountedErrors(&before, &c.after), c.bits);
}

TEST_F(SerialPort, APlainFileIsNoSerialDevice) {
    UartUseLine(nullptr);
    char name[] = "/tmp/velm-plain-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    UartNameDevice(2, name);
    testing::internal::CaptureStderr();
    OpenPort(Com2Base, 9600, &TakenOverState);
    SendByte(0x0A);
    EXPECT_FALSE(UartLineOpen(Com2Base));
    RestorePort(Com2Base, &TakenOverState);
    std::string said = testing::internal::GetCapturedStderr() + ConsoleCapturedStderr();
    UartNameDevice(2, nullptr);
    EXPECT_EQ(said, std::string("velm: ") + name + ": non e' un dispositivo seriale (terminale): nessun byte inviato\n");
    FILE* f = std::fopen(name, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
    std::remove(name);
}

}  // namespace
