// Programming reads the part back and compares it with the source, and
// catches a programmer that lost step: a data byte garbled on its way to
// the programmer ends the block early there, the rest of the block is
// taken as commands, and the host's closing 02h may finish one of them
// with an acknowledge that looks like the block's. Whatever byte of a
// block suffers, the run must end with a failure the user is told, or
// with the chip exactly right.
#include "devops_fixture.h"

#include "data/objfile.h"

namespace {

constexpr int16_t Type = 8;  // the 87C54, 16 KB

class Verifying : public DeviceOps {
protected:
    ProgramCode ProgramFile(const std::string& content, uint32_t start = 0x1000) {
        WriteFile("prog.hex", content);
        address_ = start;
        return ProgramEprom("prog.hex", KindHex, &address_, Type, &LinkBusy, verify_, &readBack_);
    }
    uint32_t address_ = 0;
    bool verify_ = true;
    VerifyOutcome readBack_ = VerifyNotRun;
};

const std::vector<uint8_t> A = Pattern(32, 1), B = Pattern(32, 2);

TEST_F(Verifying, ReadsBackWhatWasProgrammedOnly) {
    ASSERT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x100, B) + HexEnd()), ProgramDone);
    // Each stretch read back is a checked run: the status follows it.
    EXPECT_EQ(Log(), "03:1000 04:8 10 11 06:32@1000 07 03:1100 06:32@1100 07 03:1000 05:32@1000 07 03:1100 05:32@1100 07");
    EXPECT_EQ(readBack_, VerifyPass);
    ExpectCleanExchange();
}

TEST_F(Verifying, ADifferenceIsTheCompareMessageAndAFailure) {
    // The byte changes on the chip between programming and reading back.
    Model.onCommand = [](const ModelCommand* command) {
        if (command->code == ProgCmdSetAddress && Model.commandCounts[ProgCmdReadStatus] == 2)
            Model.memory[0x1105] = 0x00;
    };
    EXPECT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x100, B) + HexEnd()), ProgramVerifyDiffer);
    EXPECT_NE(Stdout().find("Errore di confronto all' indirizzo 01105 Tasto > \n"), std::string::npos) << Stdout();
    EXPECT_EQ(readBack_, VerifyFail);
    EXPECT_EQ(Stdout().find("<Enter>-riprova"), std::string::npos);
}

// The read-back's SetAddress garbled on its way (the low byte 00h taken as
// 80h), onto a place that holds the very bytes of the file, while the part
// lost a byte at 1005h: the read from the wrong place would pass. The
// status after the run shows the pointer elsewhere, the run is read again
// from 1000h, and the lost byte is found.
TEST_F(Verifying, AReadBackFromTheWrongPlaceCannotPassForAGoodPart) {
    PutChip(0x1080, A);
    Trigger = {ProgCmdReadStatus, 1, 0, [] {
                   Model.memory[0x1005] = 0x00;
                   Model.faults.alterNthIn = Model.bytesIn + 2;  // 03h, then the low address byte
                   Model.faults.alterMask = 0x80;
               }};
    EXPECT_EQ(ProgramFile(HexRecord(0, A) + HexEnd()), ProgramVerifyDiffer) << Log();
    EXPECT_EQ(Model.alteredIn, 1);
    EXPECT_EQ(Model.resyncs, 1);
    EXPECT_NE(Stdout().find("Errore di confronto all' indirizzo 01005"), std::string::npos) << Stdout();
    EXPECT_EQ(readBack_, VerifyFail);
}

TEST_F(Verifying, RamSourceIsComparedWithTheImage) {
    PutRam(0x200, Pattern(0x50));
    ::Setup.RamBaseAddress = 0x200;
    ::Setup.RamTopAddress = 0x24F;
    // The cell changes once the run has programmed it, and stays so.
    Model.onCommand = [](const ModelCommand* command) {
        if (command->code == ProgCmdReadStatus && Model.memory[0x1041] == Pattern(0x50)[0x41]) Model.memory[0x1041] ^= 0x01;
    };
    address_ = 0x1000;
    EXPECT_EQ(ProgramEprom("", SourceRam, &address_, Type, &LinkBusy), ProgramVerifyDiffer);
    EXPECT_NE(Stdout().find("Errore di confronto all' indirizzo 01041"), std::string::npos) << Stdout();
}

TEST_F(Verifying, TheCallerTurnsItOff) {
    verify_ = false;
    ASSERT_EQ(ProgramFile(HexRecord(0, A) + HexEnd()), ProgramDone);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
    EXPECT_EQ(readBack_, VerifyOff);
}

// Esc (or an ending signal, which the keyboard answers as Esc) during the
// read-back: the block in hand is compared, then the read-back stops. The
// result is that of a run Esc stopped, the part is not verified, and no
// compare message appears. After a retry the read-back covers the whole
// part, minutes at 9600 baud: Esc in the read of the erased rest (past the
// source's eight blocks) stops it as soon.
struct StoppedReadBack {
    const char* what;
    int16_t source;  // KindHex or SourceRam
    bool retried;    // a first run failed: the whole part is read back
};

int32_t StopAtBlock = 0;
void FeedEscAtStopBlock() { Trigger = {ProgCmdReadBlock, StopAtBlock, 0, FeedEsc}; }

class StoppedReadBacks : public Verifying, public ::testing::WithParamInterface<StoppedReadBack> {};

TEST_P(StoppedReadBacks, StopAfterTheBlockInHandAndAreNotAPass) {
    std::vector<uint8_t> bytes = Pattern(0x100, 3);
    StopAtBlock = GetParam().retried ? 10 : 2;
    FeedEscAtStopBlock();
    if (GetParam().retried) {
        Model.faults.failProgramAt = 0x1005;
        Trigger = {ProgCmdReadStatus, 1, 0, [] {
                       Model.faults.failProgramAt = -1;
                       KeyboardFeedText("x\r");
                       FeedEscAtStopBlock();
                   }};
    }
    ProgramCode result;
    if (GetParam().source == SourceRam) {
        PutRam(0, bytes);
        ::Setup.RamBaseAddress = 0;
        ::Setup.RamTopAddress = 0xFF;
        address_ = 0x1000;
        result = ProgramEprom("", SourceRam, &address_, Type, &LinkBusy, true, &readBack_);
    } else {
        std::string file;
        for (uint16_t at = 0; at < 0x100; at += 0x40)
            file += HexRecord(at, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 0x40));
        result = ProgramFile(file + HexEnd());
    }
    EXPECT_EQ(result, ProgramDone) << Stdout();
    EXPECT_EQ(readBack_, VerifyReadBackStopped);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], StopAtBlock) << Log();
    EXPECT_EQ(Model.resyncs, GetParam().retried ? 1 : 0);
    EXPECT_EQ(Stdout().find("Errore di confronto"), std::string::npos) << Stdout();
    EXPECT_EQ(Chip(0x1000, 0x100), bytes);
    ExpectCleanExchange();
}

INSTANTIATE_TEST_SUITE_P(Sources, StoppedReadBacks,
                         ::testing::Values(StoppedReadBack{"file", KindHex, false},
                                           StoppedReadBack{"ram", SourceRam, false},
                                           StoppedReadBack{"file_whole_part", KindHex, true},
                                           StoppedReadBack{"ram_whole_part", SourceRam, true}),
                         [](const ::testing::TestParamInfo<StoppedReadBack>& info) {
                             return std::string(info.param.what);
                         });

// After a retried programming the rest of the part must read FFh: the
// read-back runs to the part's own last byte, for every type, and never
// past it (a read past it would fold back over what the part holds).
struct WholePart {
    int16_t type;
    uint32_t size;
};

class WholeParts : public Verifying, public ::testing::WithParamInterface<WholePart> {};

TEST_P(WholeParts, AfterARetryTheReadBackEndsAtThePartsEnd) {
    const WholePart& p = GetParam();
    Model.faults.failProgramAt = 0x105;
    Trigger = {ProgCmdReadStatus, 1, 0, [] {
                   Model.faults.failProgramAt = -1;
                   KeyboardFeedText("x\r");
               }};
    WriteFile("prog.hex", HexRecord(0x100, A) + HexEnd());
    address_ = 0;
    ASSERT_EQ(ProgramEprom("prog.hex", KindHex, &address_, p.type, &LinkBusy, true, &readBack_), ProgramDone)
        << Stdout();
    EXPECT_EQ(readBack_, VerifyPass);
    uint32_t end = 0;
    int64_t bytes = 0;
    for (int i = 0; i < Model.logCount; ++i) {
        const ModelCommand& c = Model.log[i];
        if (c.code != ProgCmdReadBlock) continue;
        bytes += c.count;
        if (c.address + c.count > end) end = c.address + c.count;
    }
    EXPECT_EQ(end, p.size);
    EXPECT_EQ(bytes, static_cast<int64_t>(p.size) + 32);  // the file's block, then the whole part
    ExpectCleanExchange();
}

INSTANTIATE_TEST_SUITE_P(EveryPart, WholeParts,
                         ::testing::Values(WholePart{0, 0x1000}, WholePart{1, 0x1000}, WholePart{4, 0x2000},
                                           WholePart{5, 0x2000}, WholePart{8, 0x4000}, WholePart{12, 0x1000},
                                           WholePart{13, 0x2000}),
                         [](const ::testing::TestParamInfo<WholePart>& info) {
                             return "type" + std::to_string(info.param.type);
                         });

// Every byte of the first block garbled on its way to the programmer, in
// turn: 06h, the count, the 32 data bytes and the closing 02h. The data
// holds bytes that read as commands (0Bh blank check, 03h address, 06h
// block, 0Ah beep), as in the run that first showed it.
struct Garbled {
    int keys;  // 0: every prompt declined; 1: the first retry taken
};

class GarbledBlock : public Verifying, public ::testing::WithParamInterface<Garbled> {};

int64_t GarbleAt = 0;

TEST_P(GarbledBlock, EndsWithAFailureOrTheRightChip) {
    std::vector<uint8_t> first = Pattern(32, 5);
    const uint8_t commands[] = {0x0B, 0x03, 0x06, 0x0A, 0x02, 0x05, 0x07, 0x01};
    for (size_t i = 0; i < sizeof commands; i++) first[3 + 4 * i] = commands[i];
    std::vector<uint8_t> second = Pattern(32, 9);
    std::vector<uint8_t> expected(0x2000, 0xFF);
    std::copy(first.begin(), first.end(), expected.begin() + 0x1000);
    std::copy(second.begin(), second.end(), expected.begin() + 0x1020);
    std::string file = HexRecord(0, first) + HexRecord(0x20, second) + HexEnd();

    int failures = 0;
    for (int64_t at = 1; at <= 35; at++) {
        SCOPED_TRACE("byte " + std::to_string(at) + " of the block");
        std::memset(Model.memory, 0xFF, sizeof Model.memory);
        Model.faults = ModelFaults{};
        Model.faults.failProgramAt = -1;
        LinkBusy = 0;
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        if (GetParam().keys == 1) KeyboardFeedText("x\r");
        ConsoleClearCapturedStdout();
        Model.logCount = 0;
        GarbleAt = at;
        Trigger = {ProgCmdInfo, 1, 0, [] { Model.faults.corruptNthIn = Model.bytesIn + GarbleAt; }};
        Model.onCommand = RunTrigger;
        ProgramCode result = ProgramFile(file);
        std::string out = Stdout();
        if (result == ProgramDone) {
            EXPECT_EQ(Chip(0, 0x2000), expected) << Log() << "\n" << out;
        } else {
            failures++;
            bool told = out.find("Errore di programmazione all' indirizzo ") != std::string::npos ||
                        out.find("Errore di comunicazione col programmatore.") != std::string::npos ||
                        out.find("Errore di confronto all' indirizzo ") != std::string::npos;
            EXPECT_TRUE(told) << result << "\n" << Log() << "\n" << out;
        }
        ::Setup.SetSpeed = 9600;
        Resynchronise();
    }
    // Declined prompts: a garbled request byte is always seen somehow.
    if (GetParam().keys == 0) {
        EXPECT_GT(failures, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, GarbledBlock, ::testing::Values(Garbled{0}, Garbled{1}),
                         [](const ::testing::TestParamInfo<Garbled>& info) {
                             return std::string(info.param.keys == 0 ? "declined" : "retried");
                         });

}  // namespace
