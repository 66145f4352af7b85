// The programmer model byte by byte: the framing of each kind of exchange,
// the EPROM's one-way bits, blank check and status, speeds and the
// resynchronisation run, the garbled line, busy, and the protocol errors it
// records for a host that breaks the framing.
#include <cstring>

#include "tests/sim/modelfixture.h"
#include "platform/uart.h"

using Bytes = std::vector<int>;

// --- Framing -------------------------------------------------------------

TEST_F(ModelTest, HandshakeCommandsAnswerOnlyTheFinal02h) {
    struct Case {
        const char* name;
        std::initializer_list<int> request;
    };
    const Case cases[] = {
        {"SetAddress", {0x03, 0x45, 0x23, 0x01}}, {"SetType", {0x04, 0x0C}},
        {"Calibration", {0x08, 0x27}},            {"Beep", {0x0A}},
        {"0Ch", {0x0C, 0x00}},                    {"0Eh", {0x0E}},
        {"0Fh", {0x0F}},                          {"12h", {0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Handshake(c.request), Bytes{ProgAck});
    }
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
    EXPECT_EQ(Model.address, 0x12345u);
    EXPECT_EQ(Model.type, 12);
    EXPECT_EQ(Model.calibration, 0x27);
    EXPECT_EQ(Model.beeps, 1);
    ASSERT_EQ(Model.logCount, 8);
    EXPECT_EQ(Model.log[0].code, ProgCmdSetAddress);
    EXPECT_EQ(Model.log[0].address, 0x12345u);
    EXPECT_TRUE(Model.log[0].complete && Model.log[0].acked);
    EXPECT_EQ(Model.log[1].arg, 0x0C);
    EXPECT_EQ(Model.commandCounts[0x0A], 1);
}

TEST_F(ModelTest, FixedReplyGivesOneByteFor02hAndAdvancesThePointer) {
    for (int i = 0; i < 8; i++) Model.memory[0x100 + i] = static_cast<uint8_t>(0x10 + i);
    SetAddress(0x100);
    int final = 0;
    // 05h carries n - 1: 04h asks for five bytes.
    EXPECT_EQ(FixedReply({ProgCmdReadBlock, 0x04}, 5, &final), (Bytes{0x10, 0x11, 0x12, 0x13, 0x14}));
    EXPECT_EQ(final, ProgAck);
    EXPECT_EQ(ModelEffectiveAddress(), 0x105u);
    // A count byte of 00h asks for one byte; the pointer carried on.
    EXPECT_EQ(FixedReply({ProgCmdReadBlock, 0x00}, 1, &final), Bytes{0x15});
    EXPECT_EQ(final, ProgAck);
    EXPECT_EQ(Model.log[1].count, 5);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

TEST_F(ModelTest, CountedRepliesCarrySignatureInfoAndIdentification) {
    struct Case {
        int type;
        Bytes signature;
    };
    const Case cases[] = {
        {0, {0x89, 0x87, 0x00, 0x00}},  {1, {0x58, 0x58, 0x9E, 0x00}}, {4, {0x89, 0x53, 0x00, 0x00}},
        {5, {0x58, 0x58, 0xAD, 0x00}},  {8, {0x89, 0x58, 0x54, 0x00}}, {12, {0x1E, 0x51, 0xFF, 0x00}},
        {13, {0x1E, 0x52, 0xFF, 0x00}}, {2, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    int final = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetType(c.type);
        EXPECT_EQ(CountedReply(ProgCmdSignature, &final), c.signature);
        EXPECT_EQ(final, ProgAck);
    }
    snprintf(Model.id, sizeof Model.id, "%s", "PRG v2");
    EXPECT_EQ(CountedReply(ProgCmdIdentify, &final), (Bytes{'P', 'R', 'G', ' ', 'v', '2'}));
    EXPECT_EQ(final, ProgAck);
    Bytes info = CountedReply(ProgCmdInfo, &final);
    EXPECT_EQ(static_cast<int>(info.size()), Model.infoCount);
    EXPECT_LE(info.size(), 30u);
    EXPECT_EQ(final, ProgAck);
    // A count of 0: request, 02h, 00h, 02h, acknowledge.
    Model.id[0] = '\0';
    EXPECT_TRUE(CountedReply(ProgCmdIdentify, &final).empty());
    EXPECT_EQ(final, ProgAck);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

TEST_F(ModelTest, StatusReplyHoldsAddressTypeAndFlags) {
    SetType(8);
    SetAddress(0x1234);
    int final = 0;
    EXPECT_EQ(FixedReply({ProgCmdReadStatus}, 5, &final), (Bytes{0x34, 0x12, 0x00, 0x08, 0x00}));
    EXPECT_EQ(final, ProgAck);
}

// A host that does not keep to the framing gets no answer, and each slip is
// a protocol error with a text that names it.
TEST_F(ModelTest, MalformedRequestsAreProtocolErrors) {
    struct Case {
        const char* name;
        Bytes bytes;
        Bytes answer;
        const char* text;
    };
    const Case cases[] = {
        {"unknown code", {0x20}, {}, "unknown command"},
        {"02h alone", {0x02}, {}, "02h with no command"},
        {"01h alone", {0x01}, {}, "01h outside"},
        {"read block of 33", {0x05, 0x20}, {}, "longer than 32"},
        {"write block of 0", {0x06, 0x00}, {}, "outside 1..32"},
        {"write block of 33", {0x06, 0x21}, {}, "outside 1..32"},
        {"handshake not 02h", {0x03, 0x00, 0x00, 0x00, 0x05}, {}, "not ended by 02h"},
        {"reply asked with 03h", {0x07, 0x03}, {}, "without 02h"},
        {"type 36", {0x04, 0x24, 0x02}, {ProgRefuse}, "no such device type"},
        {"0Ch with 01h", {0x0C, 0x01, 0x02}, {ProgAck}, "other than 00h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelReset();
        HostBytes(c.bytes);
        EXPECT_EQ(All(), c.answer);
        EXPECT_EQ(Model.protocolErrors, 1);
        EXPECT_NE(strstr(Model.lastError, c.text), nullptr) << Model.lastError;
        EXPECT_EQ(Model.type, 0);
        // The model is ready for the next command.
        EXPECT_EQ(Handshake({ProgCmdBeep}), Bytes{ProgAck});
    }
}

// --- The EPROM -----------------------------------------------------------

TEST_F(ModelTest, ProgrammingClearsBitsOnlyAndAFailureReportsItsAddress) {
    SetAddress(0x200);
    EXPECT_EQ(WriteBlock({0x0F, 0xF0, 0x55}), Bytes{ProgAck});
    EXPECT_EQ(Model.memory[0x200], 0x0F);
    EXPECT_EQ(Model.memory[0x202], 0x55);
    EXPECT_EQ(ModelEffectiveAddress(), 0x203u);
    // The same bytes again, and bits cleared further: both program.
    SetAddress(0x200);
    EXPECT_EQ(WriteBlock({0x0F, 0x00, 0x55}), Bytes{ProgAck});
    // 0Fh -> 0Fh fine, 00h -> 00h fine, 55h -> 57h needs a 1 back.
    SetAddress(0x200);
    EXPECT_EQ(WriteBlock({0x0F, 0x00, 0x57, 0x00}), Bytes{ProgRefuse});
    uint32_t address = 0;
    int flags = 0;
    Status(&address, &flags);
    EXPECT_EQ(flags, ProgFlagProgramFail);
    EXPECT_EQ(address, 0x202u);
    // Programming stopped at the failing byte: the one after it is blank.
    EXPECT_EQ(Model.memory[0x203], 0xFF);
    // The next operation clears the flags.
    SetAddress(0x300);
    EXPECT_EQ(WriteBlock({0x12}), Bytes{ProgAck});
    Status(&address, &flags);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

// The chip of each part holds the memory its data sheet gives and, without
// the upper address lines, folds an address beyond it back into it: its
// last byte wraps to 0, and an address one size up lands on the same byte.
TEST_F(ModelTest, EachPartsChipHoldsItsMemoryAndFoldsBeyondIt) {
    const struct {
        int type;
        uint32_t size;
    } parts[] = {{0, 0x1000}, {1, 0x1000}, {4, 0x2000}, {5, 0x2000}, {8, 0x4000}, {12, 0x1000}, {13, 0x2000}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.type);
        ModelReset();
        SetType(part.type);
        SetAddress(part.size - 1);
        EXPECT_EQ(WriteBlock({0x02, 0x03}), Bytes{ProgAck});
        EXPECT_EQ(Model.memory[part.size - 1], 0x02);
        EXPECT_EQ(Model.memory[0x000], 0x03);
        EXPECT_EQ(Model.memory[part.size], 0xFF);  // past the chip: untouched
        SetAddress(part.size + 0x45);
        EXPECT_EQ(ModelEffectiveAddress(), 0x45u);
        EXPECT_EQ(WriteBlock({0x01}), Bytes{ProgAck});
        EXPECT_EQ(Model.memory[0x45], 0x01);
        EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
    }
    // The address is kept whole: selecting a larger part after it (the
    // order of a device selection) brings the high bits back.
    SetAddress(0x12345);
    SetType(0);  // 4 KB
    EXPECT_EQ(ModelEffectiveAddress(), 0x345u);
    SetType(8);  // 16 KB
    EXPECT_EQ(ModelEffectiveAddress(), 0x2345u);
    SetType(32);  // names no part: the whole memory answers
    EXPECT_EQ(ModelEffectiveAddress(), 0x12345u);
}

TEST_F(ModelTest, BlankCheckFromTheCurrentAddress) {
    EXPECT_EQ(Handshake({ProgCmdBlankCheck}), Bytes{ProgAck});
    Model.memory[0x123] = 0xFE;
    // Beyond the part (type 0: 4 KB) does not count.
    Model.memory[0x1000] = 0x00;
    EXPECT_EQ(Handshake({ProgCmdBlankCheck}), Bytes{ProgRefuse});
    uint32_t address = 0;
    int flags = 0;
    Status(&address, &flags);
    EXPECT_EQ(flags, ProgFlagNotBlank);  // exactly 40h
    EXPECT_EQ(address, 0x123u);
    SetAddress(0x124);
    EXPECT_EQ(Handshake({ProgCmdBlankCheck}), Bytes{ProgAck});
    Status(&address, &flags);
    EXPECT_EQ(flags, 0);
    SetAddress(0x123);
    EXPECT_EQ(Handshake({ProgCmdBlankCheck}), Bytes{ProgRefuse});
}

// --- Speeds --------------------------------------------------------------

TEST_F(ModelTest, SpeedChangeEchoesAtTheNewSpeed) {
    Host({ProgCmdChangeSpeed, 0x03});  // 57600 / 3 = 19200
    EXPECT_TRUE(All().empty());  // no handshake
    EXPECT_EQ(Model.speed, 19200);
    speed = 19200;
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(Say(ProgEcho), Bytes{ProgEcho}) << i;
    }
    // Commands follow at the new speed.
    EXPECT_EQ(Handshake({ProgCmdBeep}), Bytes{ProgAck});
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
    EXPECT_EQ(Model.log[0].arg, 0x03);
    EXPECT_TRUE(Model.log[0].acked);
}

TEST_F(ModelTest, ARefusedSpeedStaysAt9600AndAnswersNoEcho) {
    ASSERT_TRUE(ModelSetSpeeds("9600,19200"));
    Host({ProgCmdChangeSpeed, 0x01});  // 57600
    EXPECT_EQ(Model.speed, 9600);
    speed = 57600;
    EXPECT_TRUE(Say(ProgEcho).empty());
    Host({0x00});  // the host gives up
    speed = 9600;
    EXPECT_EQ(Handshake({ProgCmdBeep}), Bytes{ProgAck});
    EXPECT_FALSE(Model.log[0].acked);
}

TEST_F(ModelTest, AFailedEchoTestBringsTheModelBackTo9600) {
    Host({ProgCmdChangeSpeed, 0x02});
    speed = 28800;
    for (int i = 0; i < 10; i++) Say(ProgEcho);
    Host({0x00});  // the host missed an echo: 00h at the new speed
    EXPECT_EQ(Model.speed, 9600);
    speed = 9600;
    EXPECT_EQ(Handshake({ProgCmdBeep}), Bytes{ProgAck});
}

TEST_F(ModelTest, ResynchronisationRunReturnsTo9600FromAnyState) {
    struct Case {
        const char* name;
        int32_t modelSpeed;   // where the model stands
        int32_t hostSpeed;    // the speed the host sends the run at
        Bytes before;         // a half-finished request
    };
    const Case cases[] = {
        {"same speed, idle", 57600, 57600, {}},
        {"same speed, mid block", 19200, 19200, {0x06, 0x20, 0x11, 0x22}},
        {"same speed, mid reply", 28800, 28800, {0x05, 0x1F, 0x02}},
        {"host slower", 57600, 9600, {}},
        {"host faster", 19200, 57600, {0x03, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelReset();
        Model.speed = c.modelSpeed;
        speed = c.modelSpeed;
        HostBytes(c.before);
        speed = c.hostSpeed;
        for (int i = 0; i < 40; i++) Host({0x00});
        Host({0x01});
        All();
        EXPECT_EQ(Model.speed, 9600);
        EXPECT_EQ(Model.resyncs, 1);
        speed = 9600;
        EXPECT_EQ(Handshake({ProgCmdBeep}), Bytes{ProgAck});
        // A resynchronisation is not the host's mistake, but what it cut
        // short is told apart.
        EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
        EXPECT_EQ(Model.interrupted, c.before.empty() ? 0 : 1);
    }
}

TEST_F(ModelTest, ThirtyTwoZeroDataBytesAreNotARun) {
    // The longest run of 00h a valid request holds: a full block of zeros.
    Bytes zeros(32, 0x00);
    EXPECT_EQ(WriteBlock(zeros), Bytes{ProgAck});
    EXPECT_EQ(Model.resyncs, 0);
    EXPECT_EQ(Model.memory[0x1F], 0x00);
    // A short run ended by 01h is no resynchronisation either.
    for (int i = 0; i < 20; i++) Host({0x00});
    Host({0x01});
    EXPECT_EQ(Model.resyncs, 0);
    EXPECT_EQ(Model.protocolErrors, 1);
}

TEST_F(ModelTest, ASpeedMismatchGarblesBothWays) {
    Model.speed = 19200;
    // The host at 9600: what it sends arrives as garbage and is not obeyed.
    speed = 9600;
    Host({ProgCmdSetAddress, 0x11, 0x22, 0x33, 0x02});
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(Model.address, 0u);
    EXPECT_GT(Model.lineErrors, 0);
    // A frame other than 8E1 at the right speed: parity errors, ignored too.
    speed = 19200;
    ModelHostByte(ProgCmdBeep, 19200, false);
    ModelHostByte(ProgNext, 19200, false);
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(Model.beeps, 0);
    // The model's bytes reach a receiver at another speed with framing
    // errors and a wrong value.
    Host({ProgCmdBeep, ProgNext});
    Model.hostSpeed = 9600;
    std::vector<Received> got = AllWithErrors();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].byte, ProgAck);
    EXPECT_EQ(got[0].errors & LsrFraming, LsrFraming);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

// --- Stray FFh between commands --------------------------------------------

// FFh names no command: a host finishing a WriteBlock it cut short sends it
// after the block's last byte and between commands, and the model passes
// over it without a word. Bytes programmed as FFh change no cell.
TEST_F(ModelTest, StrayFfBetweenCommandsIsIgnoredAndFinishesACutBlock) {
    SetAddress(0x40);
    Model.memory[0x42] = 0x0F;
    // A block of four announced, two data bytes given, then the filler.
    Host({ProgCmdWriteBlock, 0x04, 0x11, 0x22});
    std::vector<int> filler(4 + 6, 0xFF);
    HostBytes(filler);
    EXPECT_TRUE(All().empty());  // no acknowledge for a block not ended by 02h
    EXPECT_EQ(Model.memory[0x40], 0x11);
    EXPECT_EQ(Model.memory[0x41], 0x22);
    EXPECT_EQ(Model.memory[0x42], 0x0F);  // FFh left the cell as it was
    EXPECT_EQ(Model.memory[0x44], 0xFF);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
    EXPECT_EQ(Model.strayFf, 10 - 2);  // one ended the block, the rest came between commands
    // The next command is understood as usual.
    EXPECT_EQ(Handshake({ProgCmdBeep}), Bytes{ProgAck});
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}
