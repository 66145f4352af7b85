// Busy and ready while the programmer's input backs up, the late busy before
// an acknowledge, and the faults the model injects on request; then the
// model as a UART line under the register model, on the virtual clock.
#include "tests/sim/modelfixture.h"
#include "platform/uart.h"
#include "sim/modelline.h"

using Bytes = std::vector<int>;

namespace {

// The host's side of a block with flow control: after each byte, a 01h
// means wait for 00h before the next. Returns how often busy came.
int SendWithFlowControl(ModelTest* t, const Bytes& bytes, bool obeyBusy, std::vector<int64_t>* readyTimes) {
    (void)t;
    int busy = 0;
    for (int b : bytes) {
        ModelHostByte(static_cast<uint8_t>(b), 9600, true);
        uint8_t got = 0;
        uint8_t errors = 0;
        if (!ModelTakeByte(TimerMicros(), &got, &errors)) continue;
        EXPECT_EQ(got, ProgBusy);
        busy++;
        if (!obeyBusy) continue;
        int64_t at = 0;
        EXPECT_TRUE(ModelPeekByte(&at));
        TimerSleepUntil(at);
        EXPECT_TRUE(ModelTakeByte(TimerMicros(), &got, &errors));
        EXPECT_EQ(got, ProgReady);
        if (readyTimes != nullptr) readyTimes->push_back(TimerMicros());
    }
    return busy;
}

}  // namespace

TEST_F(ModelTest, ProgrammingAtTpRaisesBusyAndAcknowledgesWhenDone) {
    Model.simulateTp = true;  // type 0: 25 x 0.1 ms per byte
    ASSERT_EQ(ModelTpMicros(0), 2500);
    Bytes block = {ProgCmdWriteBlock, 32};
    for (int i = 0; i < 32; i++) block.push_back(i);
    int64_t start = TimerMicros();
    std::vector<int64_t> readyTimes;
    int busy = SendWithFlowControl(this, block, true, &readyTimes);
    EXPECT_GE(busy, 2);
    EXPECT_EQ(Model.bytesWhileBusy, 0);
    // Ready again while two bytes are still waiting to be programmed.
    ASSERT_FALSE(readyTimes.empty());
    EXPECT_EQ(readyTimes[0] - start, 6 * 2500);
    // The acknowledge waits for the last byte to be programmed.
    EXPECT_EQ(Say(ProgNext), Bytes{ProgAck});
    EXPECT_EQ(TimerMicros() - start, 32 * 2500);
    EXPECT_EQ(Model.memory[31], 31);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

struct BusyByte {
    uint8_t byte;
    int64_t at, shownAt, endsAt;
};
std::vector<BusyByte> BusyBytes;

TEST_F(ModelTest, AHostThatIgnoresBusyIsCaught) {
    Model.simulateTp = true;
    BusyBytes.clear();
    Model.onByteWhileBusy = [](uint8_t byte, int64_t at, int64_t shownAt, int64_t endsAt) {
        BusyBytes.push_back({byte, at, shownAt, endsAt});
    };
    Bytes block = {ProgCmdWriteBlock, 32};
    for (int i = 0; i < 32; i++) block.push_back(static_cast<uint8_t>(0x40 + i));
    SendWithFlowControl(this, block, false, nullptr);
    EXPECT_GT(Model.bytesWhileBusy, 0);
    // Each such byte is told (promsim logs it), inside its busy span.
    ASSERT_EQ(BusyBytes.size(), static_cast<size_t>(Model.bytesWhileBusy));
    for (const BusyByte& b : BusyBytes) {
        EXPECT_GE(b.byte, 0x40);
        EXPECT_GE(b.at, b.shownAt);
        EXPECT_LT(b.at, b.endsAt);
    }
}

TEST_F(ModelTest, BusyStormsComeBetweenRequestBytesOnly) {
    Model.faults.busyEvery = 1;
    Model.faults.busyMicros = 3000;
    // Every byte of a handshake request but the last may raise busy...
    EXPECT_EQ(SendWithFlowControl(this, {ProgCmdSetAddress, 0x01, 0x02, 0x03}, true, nullptr), 3);
    EXPECT_EQ(Say(ProgNext), Bytes{ProgAck});
    // ...but never a reply request, where a 01h would be taken for data.
    EXPECT_EQ(SendWithFlowControl(this, {ProgCmdReadBlock, 0x00}, true, nullptr), 0);
    EXPECT_EQ(Say(ProgNext).size(), 1u);
    EXPECT_EQ(Say(ProgNext), Bytes{ProgAck});
    EXPECT_EQ(Model.bytesWhileBusy, 0);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

TEST_F(ModelTest, LateBusyComesAs01h00hBeforeTheAnswer) {
    Model.faults.lateBusyRate = 1.0;
    Model.faults.lateBusyMicros = 700;
    int64_t start = TimerMicros();
    EXPECT_EQ(Handshake({ProgCmdBeep}), (Bytes{ProgBusy, ProgReady, ProgAck}));
    EXPECT_GE(TimerMicros() - start, 700);
    // A refused command keeps its refusal behind the late busy.
    Model.memory[0] = 0x00;
    EXPECT_EQ(Handshake({ProgCmdBlankCheck}), (Bytes{ProgBusy, ProgReady, ProgRefuse}));
    // A reply ends with the bare acknowledge: the host reads it as the
    // byte after the last data byte.
    int final = 0;
    EXPECT_EQ(CountedReply(ProgCmdSignature, &final).size(), 4u);
    EXPECT_EQ(final, ProgAck);
}

TEST_F(ModelTest, ARequestThatWasBusyGetsNoLateBusyOnTop) {
    // The busy of a request's last bytes can reach the host only after its
    // final 02h, where it stands for the late busy; a second pair in front
    // of the acknowledge would break the exchange on a clean line.
    Model.faults.lateBusyRate = 1.0;
    Model.faults.busyEvery = 3;
    Model.faults.busyMicros = 300;
    EXPECT_EQ(SendWithFlowControl(this, {ProgCmdSetAddress, 0x01, 0x02, 0x03}, true, nullptr), 1);
    EXPECT_EQ(Say(ProgNext), Bytes{ProgAck});
    // The next request without a busy of its own gets the late one again.
    Model.faults.busyEvery = 0;
    EXPECT_EQ(Handshake({ProgCmdBeep}), (Bytes{ProgBusy, ProgReady, ProgAck}));
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

TEST_F(ModelTest, InjectedLineFaults) {
    struct Case {
        const char* name;
        void (*set)(ModelFaults* f);
        Bytes expected;  // answers to SetAddress and Beep in turn
        bool parityError;
    };
    const Case cases[] = {
        {"silent", [](ModelFaults* f) { f->silent = true; }, {}, false},
        {"drop 2nd out", [](ModelFaults* f) { f->dropNthOut = 2; }, {ProgAck}, false},
        {"drop 3rd in", [](ModelFaults* f) { f->dropNthIn = 3; }, {}, false},
        {"corrupt 2nd in", [](ModelFaults* f) { f->corruptNthIn = 2; }, {ProgAck}, false},  // the beep still works
        {"drop all", [](ModelFaults* f) { f->dropRate = 1.0; }, {}, false},
        {"corrupt 1st out", [](ModelFaults* f) { f->corruptNthOut = 1; }, {-1, ProgAck}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelReset();
        c.set(&Model.faults);
        Host({ProgCmdSetAddress, 0x10, 0x00, 0x00, ProgNext, ProgCmdBeep, ProgNext});
        std::vector<Received> got = AllWithErrors();
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            if (c.expected[i] >= 0) {
                EXPECT_EQ(got[i].byte, c.expected[i]);
                EXPECT_EQ(got[i].errors, 0);
            } else {
                EXPECT_NE(got[i].byte, ProgAck);
                EXPECT_EQ(got[i].errors & LsrParity, c.parityError ? LsrParity : 0);
            }
        }
    }
}

TEST_F(ModelTest, RandomFaultsFollowTheSeed) {
    auto run = [this](uint32_t seed) {
        ModelReset();
        Model.faults.seed = seed;
        Model.faults.dropRate = 0.2;
        Bytes out;
        for (int i = 0; i < 40; i++) {
            Host({ProgCmdBeep, ProgNext});
            Bytes got = All();
            out.push_back(got.empty() ? -1 : got[0]);
        }
        return out;
    };
    Bytes a = run(7);
    EXPECT_GT(Model.droppedIn + Model.droppedOut, 0);
    EXPECT_EQ(Model.corruptedIn + Model.corruptedOut, 0);
    EXPECT_EQ(run(7), a);
    EXPECT_NE(run(8), a);
    int lost = 0;
    for (int b : a) lost += b == -1 ? 1 : 0;
    EXPECT_GT(lost, 0);
    EXPECT_LT(lost, 40);
}

TEST_F(ModelTest, OverCurrentFailsEveryDeviceOperation) {
    Model.faults.overCurrent = true;
    EXPECT_EQ(WriteBlock({0x00, 0x00}), Bytes{ProgRefuse});
    EXPECT_EQ(Model.memory[0], 0xFF);
    uint32_t address = 0;
    int flags = 0;
    Status(&address, &flags);
    EXPECT_EQ(flags & ProgFlagOverCurrent, ProgFlagOverCurrent);
    int final = 0;
    FixedReply({ProgCmdReadBlock, 0x01}, 2, &final);
    EXPECT_EQ(final, ProgRefuse);
    EXPECT_EQ(Handshake({ProgCmdBlankCheck}), Bytes{ProgRefuse});
    Status(&address, &flags);
    EXPECT_EQ(flags, ProgFlagOverCurrent);
    // Commands that touch no device still work.
    EXPECT_EQ(Handshake({ProgCmdBeep}), Bytes{ProgAck});
}

TEST_F(ModelTest, AFailingCellStopsProgrammingThere) {
    Model.faults.failProgramAt = 0x10;
    SetAddress(0x0E);
    // An FFh needs no programming, so the cell is only found out by a 00h.
    EXPECT_EQ(WriteBlock({0xFF, 0xFF, 0xFF}), Bytes{ProgAck});
    SetAddress(0x0E);
    EXPECT_EQ(WriteBlock({0x00, 0x00, 0x00, 0x00}), Bytes{ProgRefuse});
    uint32_t address = 0;
    int flags = 0;
    Status(&address, &flags);
    EXPECT_EQ(flags, ProgFlagProgramFail);
    EXPECT_EQ(address, 0x10u);
    EXPECT_EQ(Model.memory[0x0F], 0x00);
    EXPECT_EQ(Model.memory[0x10], 0xFF);
    EXPECT_EQ(Model.memory[0x11], 0xFF);
}

// --- The model under the UART register model ------------------------------

class ModelLineTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        UartUseLine(ModelUartLine());
    }
    void TearDown() override {
        UartUseLine(nullptr);
        ModelTest::TearDown();
    }
    void Program(uint16_t divisor, uint8_t lcr) {
        PortOut(Com1Base + UartLcr, LcrDlab);
        PortOut(Com1Base + UartRbrThr, static_cast<uint8_t>(divisor));
        PortOut(Com1Base + UartIer, static_cast<uint8_t>(divisor >> 8));
        PortOut(Com1Base + UartLcr, lcr);
    }
    // A byte within the time-out, with the LSR error bits that came with it.
    bool Receive(int64_t timeoutMicros, uint8_t* byte, uint8_t* errors) {
        if (!PortWaitReceive(Com1Base, TimerMicros() + timeoutMicros)) return false;
        *byte = PortIn(Com1Base + UartRbrThr);
        *errors = static_cast<uint8_t>(PortIn(Com1Base + UartLsr) & LsrErrorMask);
        return true;
    }
};

TEST_F(ModelLineTest, WaitsRunTheClockToTheAnswerOrTheDeadline) {
    Program(12, 0x1B);
    Model.simulateTp = true;
    PortOut(Com1Base + UartRbrThr, ProgCmdWriteBlock);
    PortOut(Com1Base + UartRbrThr, 4);
    for (int i = 0; i < 4; i++) PortOut(Com1Base + UartRbrThr, 0x00);
    int64_t start = TimerMicros();
    PortOut(Com1Base + UartRbrThr, ProgNext);
    uint8_t byte = 0;
    uint8_t errors = 0;
    ASSERT_TRUE(Receive(1000000, &byte, &errors));
    EXPECT_EQ(byte, ProgAck);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(TimerMicros() - start, 4 * 2500);
    // Nothing more to come: the wait ends at its deadline.
    start = TimerMicros();
    EXPECT_FALSE(Receive(50000, &byte, &errors));
    EXPECT_EQ(TimerMicros() - start, 50000);
}

TEST_F(ModelLineTest, TheHostsDivisorAndFrameReachTheModel) {
    // The host at 19200 while the programmer is at 9600: no answer.
    Program(6, 0x1B);
    PortOut(Com1Base + UartRbrThr, ProgCmdBeep);
    PortOut(Com1Base + UartRbrThr, ProgNext);
    uint8_t byte = 0;
    uint8_t errors = 0;
    EXPECT_FALSE(Receive(10000, &byte, &errors));
    EXPECT_EQ(Model.beeps, 0);
    // 8N1 at the right speed is no better.
    Program(12, 0x03);
    PortOut(Com1Base + UartRbrThr, ProgCmdBeep);
    PortOut(Com1Base + UartRbrThr, ProgNext);
    EXPECT_FALSE(Receive(10000, &byte, &errors));
    // Both at 57600 after a speed change: the echo is clean.
    Program(12, 0x1B);
    PortOut(Com1Base + UartRbrThr, ProgCmdChangeSpeed);
    PortOut(Com1Base + UartRbrThr, 0x01);
    EXPECT_EQ(Model.speed, 57600);
    Program(2, 0x1B);
    PortOut(Com1Base + UartRbrThr, ProgEcho);
    ASSERT_TRUE(Receive(10000, &byte, &errors));
    EXPECT_EQ(byte, ProgEcho);
    EXPECT_EQ(errors, 0);
    // An answer still on its way when the host drops back to 9600 arrives
    // with a framing error and a wrong value.
    Model.responseMicros = 100;
    PortOut(Com1Base + UartRbrThr, ProgEcho);
    Program(12, 0x1B);
    ASSERT_TRUE(Receive(10000, &byte, &errors));
    EXPECT_NE(byte, ProgEcho);
    EXPECT_EQ(errors & LsrFraming, LsrFraming);
}
