// The command set against the in-process programmer, on the virtual clock:
// request bytes, the speed change with its echo test, the speed search,
// resynchronisation from a wrong speed, beeps, device selection with its
// recovery, blank-check time-outs by type, and the signature and
// information displays. A tap between the UART and the model records every
// byte the host sent with the speed it went out at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link/linkreset.h"
#include "common/setup.h"
#include "link/commands.h"
#include "link/guard.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "sim/model.h"
#include "sim/modelline.h"
#include "tests/link/scriptpeer.h"
#include "ui/textfront.h"

namespace {

struct Tapped {
    uint8_t byte;
    int32_t speed;
    int64_t at;
};

struct TapRecord {
    std::vector<Tapped> sent;
    int32_t speed = 9600;
};

TapRecord Tap;

const UartLine* Model_() { return ModelUartLine(); }

bool TapOpen(void*, int com) { return Model_()->open(Model_()->context, com); }
void TapClose(void*, int com) { Model_()->close(Model_()->context, com); }
void TapConfigure(void*, int com, uint16_t divisor, uint8_t lcr) {
    Tap.speed = divisor == 0 ? 0 : 115200 / divisor;
    Model_()->configure(Model_()->context, com, divisor, lcr);
}
void TapSend(void*, int com, uint8_t byte) {
    Tap.sent.push_back({byte, Tap.speed, TimerMicros()});
    Model_()->send(Model_()->context, com, byte);
}
bool TapWait(void*, int com, int64_t deadline) { return Model_()->wait(Model_()->context, com, deadline); }
bool TapReceive(void*, int com, uint8_t* byte, uint8_t* errors) {
    return Model_()->receive(Model_()->context, com, byte, errors);
}

const UartLine TapLine = {TapOpen, TapClose, TapConfigure, TapSend, TapWait, TapReceive, nullptr};

constexpr int64_t Unit = 219701;  // four ticks, as on a fast machine

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        Tap = TapRecord{};
        LinkRecordsReset();
        TimerUseVirtual(true);
        ::Setup.BatchMode = 1;
        ConsoleUseHeadless();
        FrontEndUse(&ConsoleFrontEnd);
        KeyboardUse(KeysFromFeed);
        ModelReset();
        UartUseLine(&TapLine);
        SetCalibration(10, Unit);
        OpenPort(Com1Base, 9600, &TakenOverState);
        Tap.sent.clear();
    }
    void TearDown() override {
        UartUseLine(nullptr);
        TimerUseVirtual(false);
    }
    static std::vector<uint8_t> Sent() {
        std::vector<uint8_t> out;
        for (const Tapped& t : Tap.sent) out.push_back(t.byte);
        return out;
    }
    static uint16_t HostDivisor() {
        uint8_t lcr = PortIn(Com1Base + UartLcr);
        PortOut(Com1Base + UartLcr, static_cast<uint8_t>(lcr | LcrDlab));
        uint16_t d = static_cast<uint16_t>(PortIn(Com1Base + UartRbrThr) | (PortIn(Com1Base + UartIer) << 8));
        PortOut(Com1Base + UartLcr, lcr);
        return d;
    }
    static void ExpectCleanModel() {
        EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
        EXPECT_EQ(Model.lineErrors, 0);
    }
};

TEST_F(Commands, SetAddressSendsThreeLowBytes) {
    ASSERT_TRUE(SetAddress(0x12345));
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0x03, 0x45, 0x23, 0x01, 0x02}));
    EXPECT_EQ(Model.address, 0x12345u);
    Tap.sent.clear();
    ASSERT_TRUE(SetAddress(0x1000000));
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00, 0x02}));
    ExpectCleanModel();
}

TEST_F(Commands, WriteThenReadABlock) {
    uint8_t data[32];
    for (int i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>(0xF0 - i);
    ASSERT_TRUE(SetAddress(0x100) && SetType(4));
    ASSERT_TRUE(WriteBlock(data, 32, 4));
    ASSERT_TRUE(SetAddress(0x100));
    uint8_t buffer[2 + 32] = {};
    ASSERT_TRUE(ReadBlock(buffer, 32));
    EXPECT_EQ(buffer[0], 0x05);
    EXPECT_EQ(buffer[1], 31);  // 05h carries n - 1
    EXPECT_EQ(memcmp(buffer + 2, data, 32), 0);
    EXPECT_EQ(memcmp(Model.memory + 0x100, data, 32), 0);
    // Out-of-range counts never reach the line.
    Tap.sent.clear();
    EXPECT_FALSE(ReadBlock(buffer, 0));
    EXPECT_FALSE(WriteBlock(data, 33, 4));
    EXPECT_TRUE(Tap.sent.empty());
    ExpectCleanModel();
}

TEST_F(Commands, StatusAfterAFailedBlankCheck) {
    Model.memory[0x1ABC] = 0x00;  // inside the 89C52's 8 KB
    ASSERT_TRUE(SetAddress(0) && SetType(13));
    EXPECT_FALSE(BlankCheck(13));
    ASSERT_TRUE(ReadStatus());
    EXPECT_EQ(ProgrammerStatus.flags, StatusNotBlank);
    EXPECT_EQ(ProgrammerStatus.address, 0x1ABCu);
    ExpectCleanModel();
}

TEST_F(Commands, ChangeSpeedWithItsEchoTest) {
    ASSERT_TRUE(ChangeSpeed(19200));
    std::vector<uint8_t> sent = Sent();
    ASSERT_EQ(sent.size(), 2u + 256u);
    EXPECT_EQ(sent[0], 0x0D);
    EXPECT_EQ(sent[1], 0x03);
    EXPECT_EQ(Tap.sent[1].speed, 9600);
    for (size_t i = 2; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i], 0xAA);
        ASSERT_EQ(Tap.sent[i].speed, 19200);
    }
    EXPECT_EQ(HostDivisor(), 6);
    EXPECT_EQ(::Setup.SetSpeed, 19200);
    EXPECT_EQ(Model.speed, 19200);
    // The speed change never disturbs the state that goes back at exit.
    EXPECT_EQ(TakenOverState.bytes[0], 0x03);
    EXPECT_EQ(ScratchState.bytes[0], 0x1B);
    ExpectCleanModel();
}

TEST_F(Commands, EchoFailureOnThe200thFallsBackTo9600) {
    Model.faults.dropNthOut = 200;
    EXPECT_FALSE(ChangeSpeed(19200));
    std::vector<uint8_t> sent = Sent();
    ASSERT_EQ(sent.size(), 2u + 200u + 1u);
    EXPECT_EQ(sent.back(), 0x00);
    EXPECT_EQ(Tap.sent.back().speed, 19200);
    EXPECT_GE(TimerMicros() - Tap.sent.back().at, 300000);
    EXPECT_EQ(::Setup.SetSpeed, 9600);
    EXPECT_EQ(HostDivisor(), 12);
    EXPECT_EQ(Model.speed, 9600);
    // Host and programmer are together again.
    EXPECT_TRUE(SetAddress(0x10));
}

// The end of a run cut short in the middle of a block: the programmer takes
// the speed change for data, so it is brought back in step first; without
// a programmer that ever answered nothing more is tried.
TEST_F(Commands, BackToHomeSpeedFromTheMiddleOfABlock) {
    ASSERT_TRUE(ChangeSpeed(57600));
    ::Setup.Connected = 1;
    for (uint8_t byte : {uint8_t{0x06}, uint8_t{0x20}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) SendByte(byte);
    Tap.sent.clear();
    EXPECT_TRUE(BackToHomeSpeed());
    std::vector<uint8_t> sent = Sent();
    std::vector<uint8_t> resync(40, 0x00);
    resync.push_back(0x01);
    EXPECT_NE(std::search(sent.begin(), sent.end(), resync.begin(), resync.end()), sent.end());
    EXPECT_EQ(::Setup.SetSpeed, 9600);
    EXPECT_EQ(Model.speed, 9600);
    EXPECT_STREQ(ConsoleCapturedStdout(), "");  // nobody is left to read the speed found
    EXPECT_TRUE(SetAddress(0x10));
}

TEST_F(Commands, BackToHomeSpeedTriesNoMoreWithoutAProgrammerThatAnswered) {
    Model.faults.dropNthOut = 1;
    EXPECT_FALSE(BackToHomeSpeed());
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0x0D, 0x06, 0xAA, 0x00}));  // no resynchronisation
}

// A port whose device did not open: nothing can answer there, so a speed
// change (the switch back at the end among them) fails at once, waiting
// for no echo and no fall back, and leaves the port at 9600 as a failed
// echo test does.
bool NoDeviceOpens(void*, int) { return false; }
const UartLine NoDeviceLine = {NoDeviceOpens, TapClose, TapConfigure, TapSend, TapWait, TapReceive, nullptr};

TEST_F(Commands, APortWithoutItsDeviceGivesUpAtOnce) {
    UartUseLine(&NoDeviceLine);
    OpenPort(Com1Base, 19200, &TakenOverState);
    ASSERT_FALSE(UartLineOpen(Com1Base));
    int64_t before = TimerMicros();
    EXPECT_FALSE(ChangeSpeed(57600));
    EXPECT_FALSE(BackToHomeSpeed());
    EXPECT_EQ(TimerMicros(), before);
    EXPECT_TRUE(Tap.sent.empty());
    EXPECT_EQ(::Setup.SetSpeed, 9600);
    EXPECT_EQ(HostDivisor(), 12);
}

TEST_F(Commands, ChangeSpeedRefusesSpeedsWithNoDivisor) {
    // No divisor at all, above 57600 (the divisor byte would be 00h), not a
    // whole divisor of 57600 (38400 would leave the programmer at 57600),
    // and below 57600 / 255.
    for (int32_t speed : {0, -9600, 57601, 115200, 115201, 1000000, 38400, 10000, 225, 1}) {
        EXPECT_FALSE(ChangeSpeed(speed)) << speed;
    }
    EXPECT_TRUE(Tap.sent.empty());
    EXPECT_EQ(::Setup.SetSpeed, 9600);
    EXPECT_EQ(HostDivisor(), 12);
}

TEST_F(Commands, SearchSpeedFindsTheOnlySpeedAccepted) {
    ASSERT_TRUE(ModelSetSpeeds("19200"));
    ASSERT_TRUE(SearchSpeed());
    EXPECT_EQ(::Setup.SetSpeed, 19200);
    // 57600 and 28800 fail, 19200 works, 9600 is never tried.
    EXPECT_EQ(ModelLogCount(0x0D), 3);
    EXPECT_EQ(Model.log[0].arg, 0x01);
    EXPECT_EQ(Model.log[1].arg, 0x02);
    EXPECT_EQ(Model.log[2].arg, 0x03);
}

TEST_F(Commands, ResynchroniseFromAWrongSpeed) {
    ASSERT_TRUE(ChangeSpeed(28800));
    // The host loses track and sits at 9600 while the programmer is at 28800.
    OpenPort(Com1Base, 9600, &ScratchState);
    Tap.sent.clear();
    ConsoleClearCapturedStdout();
    Resynchronise();
    std::vector<uint8_t> sent = Sent();
    ASSERT_GE(sent.size(), 41u);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(sent[i], 0x00) << i;
    EXPECT_EQ(sent[40], 0x01);
    EXPECT_EQ(Tap.sent[40].speed, 9600);
    EXPECT_EQ(Model.resyncs, 1);
    EXPECT_EQ(::Setup.SetSpeed, 57600);
    EXPECT_EQ(std::string(ConsoleCapturedStdout()), "Velocita' impostata = 57600\n");
    EXPECT_TRUE(SetAddress(0x10));
}

TEST_F(Commands, ResynchroniseForgetsABusyWhoseReadyWasLost) {
    // The 00h that would end a busy never arrived: without the resync every
    // command would wait for it in vain.
    LinkBusy = 1;
    EXPECT_FALSE(SetAddress(0x10));
    EXPECT_NE(LinkBusy, 0);
    Resynchronise();
    EXPECT_EQ(LinkBusy, 0);
    EXPECT_TRUE(SetAddress(0x10));
    EXPECT_TRUE(Command0E());
}

TEST_F(Commands, ResynchroniseReportsTheSpeedFound) {
    ASSERT_TRUE(ModelSetSpeeds("9600,19200"));
    ConsoleClearCapturedStdout();
    Resynchronise();
    EXPECT_EQ(std::string(ConsoleCapturedStdout()), "Velocita' impostata = 19200\n");
    ASSERT_TRUE(ModelSetSpeeds("9600"));
    ConsoleClearCapturedStdout();
    Resynchronise();
    EXPECT_EQ(std::string(ConsoleCapturedStdout()), "Velocita' impostata =  9600\n");

    // On the screen it is a message that waits for a key.
    ::Setup.BatchMode = 0;
    FrontEndUse(&ScreenFrontEnd);
    ConsoleClearCapturedStdout();
    KeyboardFeedText("x");
    Resynchronise();
    EXPECT_EQ(KeyboardPending(), 0u);
    EXPECT_EQ(std::string(ConsoleCapturedStdout()), "");
}

TEST_F(Commands, BeepsStopAtTheFirstFailure) {
    ::Setup.Connected = 1;
    Model.faults.dropNthIn = 3;  // the second beep's code byte is lost
    KeyboardFeedText("\r");
    EXPECT_FALSE(Beeps(3, &LinkBusy));
    EXPECT_EQ(Model.beeps, 1);
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0x0A, 0x02, 0x0A, 0x02}));
    std::string out = ConsoleCapturedStdout();
    size_t first = out.find("Problemi anche col Beep!");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("Problemi anche col Beep!", first + 1), std::string::npos);
}

TEST_F(Commands, BeepsSendNothingWhenNotConnected) {
    ::Setup.Connected = 0;
    EXPECT_FALSE(Beeps(2, &LinkBusy));
    EXPECT_TRUE(Tap.sent.empty());
    ::Setup.Connected = 1;
    EXPECT_TRUE(Beeps(2, &LinkBusy));
    EXPECT_EQ(Model.beeps, 2);
}

TEST_F(Commands, SelectDeviceRecoversOnce) {
    Model.faults.dropNthIn = 2;  // the first address byte is lost
    ASSERT_TRUE(SelectDevice(0x2345, 13, &LinkBusy));
    EXPECT_EQ(Model.resyncs, 1);
    EXPECT_EQ(Model.address, 0x2345u);
    EXPECT_EQ(Model.type, 13);
}

TEST_F(Commands, SelectDeviceGivesUpAfterOneRecovery) {
    Model.faults.silent = true;
    EXPECT_FALSE(SelectDevice(0x2345, 13, &LinkBusy));
    int resyncRuns = 0;
    for (size_t i = 0; i < Tap.sent.size(); ++i) {
        bool run = Tap.sent[i].byte == 0x01 && i >= 40;
        for (size_t k = 1; run && k <= 40; ++k) run = Tap.sent[i - k].byte == 0x00;
        if (run) ++resyncRuns;
    }
    EXPECT_EQ(resyncRuns, 1);
}

struct BlankCase {
    int16_t type;
    int64_t waitUnits;  // 2^(type / 4 + 21 - 20)
};

class BlankCheckTimeouts : public Commands, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankCheckTimeouts, AcknowledgeAwaitedByType) {
    Model.faults.silent = true;
    int64_t start = TimerMicros();
    EXPECT_FALSE(BlankCheck(GetParam().type));
    // One millisecond after the request, then the wait for the answer.
    EXPECT_EQ(TimerMicros() - start, 1000 + GetParam().waitUnits * Unit);
}

INSTANTIATE_TEST_SUITE_P(Types, BlankCheckTimeouts,
                         ::testing::Values(BlankCase{0, 2}, BlankCase{5, 4}, BlankCase{8, 8}, BlankCase{13, 16},
                                           BlankCase{35, 512}));

TEST_F(Commands, SignatureGoesToColumn41Row22) {
    ASSERT_TRUE(SetType(1));
    ReadSignature();
    char row[81];
    ConsoleRowText(22, row);
    EXPECT_EQ(std::string(row + 40, 8), "58589e00");
    ExpectCleanModel();
}

TEST_F(Commands, SignatureShowsZerosWhenNoReplyCame) {
    Model.faults.silent = true;
    ReadSignature();
    char row[81];
    ConsoleRowText(22, row);
    EXPECT_EQ(std::string(row + 40, 8), "00000000");
}

TEST_F(Commands, InfoBytesAsHexOnTheMessageLine) {
    Model.infoCount = 3;
    Model.info[0] = 0x01;
    Model.info[1] = 0xAB;
    Model.info[2] = 0x7F;
    ConsoleClearCapturedStdout();
    ReadInfo();
    std::string out = ConsoleCapturedStdout();
    EXPECT_NE(out.find("01ab7f  "), std::string::npos) << out;
    ExpectCleanModel();
}

TEST_F(Commands, IdentifyFillsTheCallersBuffer) {
    snprintf(Model.id, sizeof Model.id, "%s", "PROMSIM 1.0");
    uint8_t buffer[IdentifyBufferSize];
    memset(buffer, 0xEE, sizeof buffer);
    ASSERT_TRUE(Identify(buffer));
    EXPECT_EQ(buffer[1], 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 2), 11), "PROMSIM 1.0");
    ExpectCleanModel();
}

}  // namespace

namespace {

using scriptpeer::Line;

class PrivateBusy : public scriptpeer::PeerTest {};

TEST_F(PrivateBusy, SingleByteCommandsKeepTheirOwnBusyFlag) {
    TakeOver();
    LinkBusy = 1;  // left set by an earlier command; 0Eh does not care
    scriptpeer::Play({{1, 0, 0x01}, {1, 100, 0x00}, {2, 0, 0x02}});
    EXPECT_TRUE(Command0E());
    EXPECT_EQ(LinkBusy, 1);
    // 0Fh is left busy by a programmer that never says ready ...
    Line.sent.clear();
    scriptpeer::Play({{1, 0, 0x01}});
    EXPECT_FALSE(Command0F());
    // ... which holds up the next 0Fh, but neither 12h nor 0Eh.
    Line.sent.clear();
    scriptpeer::Play({});
    EXPECT_FALSE(Command0F());
    EXPECT_TRUE(Line.sent.empty());
    // 12h goes out after the FFh that end whatever the failure left the
    // programmer inside.
    scriptpeer::Play({{SettleFillerCount + 2, 0, 0x02}});
    EXPECT_TRUE(Command12());
    EXPECT_EQ(Line.sent.size(), static_cast<size_t>(SettleFillerCount + 2));
}

}  // namespace
