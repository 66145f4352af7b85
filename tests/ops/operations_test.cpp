// The user's operations against the in-process programmer: the outcome each
// one answers with (the address, the file and the system's reason where
// there is one), the beeps a good part gets, and what an operation does
// when no front end is installed: it runs unseen, and a failed run is not
// retried.
#include <cstring>

#include "data/objfile.h"
#include "link/devops_fixture.h"
#include "ops/operations.h"
#include "ops/programmer.h"
#include "ui/outcomereason.h"

namespace {

constexpr int16_t Type8 = 8;  // 8 KB: the addresses here reach the chip unmasked

class Operations : public DeviceOps {
protected:
    void SetUp() override {
        DeviceOps::SetUp();
        OpsReset();
    }
};

std::string TwoRecords() { return HexRecord(0, Pattern(16)) + HexRecord(0x10, Pattern(16, 3)) + HexEnd(); }

TEST_F(Operations, AGoodPartIsReadBackAndGetsTheSuccessBeeps) {
    WriteFile("good.hex", TwoRecords());
    OpResult r = ProgramPart("good.hex", KindHex, 0x1000, Type8, true);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(Chip(0x1000, 16), Pattern(16));
    EXPECT_EQ(Model.beeps, 4);  // one, then three
    EXPECT_NE(Stdout().find("EpromVerify : Pass\n"), std::string::npos);
    EXPECT_EQ(r.what, nullptr);
    ExpectCleanExchange();
}

TEST_F(Operations, NothingIsSentWithoutAProgrammer) {
    ::Setup.Connected = 0;
    WriteFile("good.hex", TwoRecords());
    EXPECT_EQ(ProgramPart("good.hex", KindHex, 0x1000, Type8, true).outcome, Outcome::NotConnected);
    EXPECT_EQ(ReadPart("out.bin", false, 0, 0x20, Type8, ::Setup.RamBaseAddress).outcome, Outcome::NotConnected);
    EXPECT_EQ(ComparePart(0, 0x20, Type8).outcome, Outcome::NotConnected);
    EXPECT_EQ(BlankCheckPart(Type8).outcome, Outcome::NotConnected);
    EXPECT_TRUE(SelectPart(0, Type8));
    EXPECT_EQ(Model.logCount, 0);
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
}

// Each file problem names the file and why; the system's reason where the
// system gave one.
TEST_F(Operations, FileProblemsNameTheFileAndTheReason) {
    OpResult missing = ProgramPart("missing.hex", KindHex, 0, Type8, true);
    EXPECT_EQ(missing.outcome, Outcome::NoData);
    ASSERT_NE(missing.what, nullptr);
    EXPECT_STREQ(missing.what, "missing.hex");
    EXPECT_NE(std::string(missing.reason), "");
    EXPECT_EQ(Model.logCount, 0);

    WriteFile("bad.hex", ":10000000FFFF\r\n" + HexEnd());
    OpResult bad = ProgramPart("bad.hex", KindHex, 0, Type8, true);
    EXPECT_EQ(bad.outcome, Outcome::Syntax);
    EXPECT_STREQ(bad.what, "bad.hex");

    OpResult load = LoadFile("missing.hex", 0);
    EXPECT_EQ(load.outcome, Outcome::FileProblem);
    EXPECT_STREQ(load.what, "missing.hex");

    OpResult read = ReadPart("no/such/folder/out.bin", false, 0, 0x20, Type8, ::Setup.RamBaseAddress);
    EXPECT_EQ(read.outcome, Outcome::FileProblem);
    EXPECT_STREQ(read.what, "no/such/folder/out.bin");
    EXPECT_NE(std::string(read.reason), "");
}

TEST_F(Operations, DataPastThePartIsNamedByTheSourceAddress) {
    // The 87C54 holds 16 KB: the record's last 8 bytes lie past 3FFFh.
    WriteFile("long.hex", HexRecord(0x3FF8, Pattern(16)) + HexEnd());
    OpResult r = ProgramPart("long.hex", KindHex, 0, Type8, true);
    EXPECT_EQ(r.outcome, Outcome::BeyondPart);
    EXPECT_EQ(r.address, 0x4000u);
    EXPECT_EQ(r.fault, FileFault::BeyondPart);
    char reason[FileProblemMax];
    EXPECT_STREQ(OutcomeReason(r, reason, sizeof reason), "dati oltre la fine dell' eprom all' indirizzo 04000");
    EXPECT_EQ(Model.logCount, 0);
}

TEST_F(Operations, AFailingByteIsNamedByItsDeviceAddress) {
    Model.faults.failProgramAt = 0x1013;
    KeyboardFeedText("n");  // the retry question: no
    WriteFile("good.hex", TwoRecords());
    OpResult r = ProgramPart("good.hex", KindHex, 0x1000, Type8, false);
    EXPECT_EQ(r.outcome, Outcome::ProgramFailed);
    EXPECT_EQ(r.address & 0x1FFF, 0x1013u);
    EXPECT_EQ(Model.beeps, 0);
}

TEST_F(Operations, TheBlankCheckNamesTheFirstProgrammedByte) {
    PutChip(0x123, {0x5A});
    ASSERT_TRUE(SelectPart(0, Type8));
    OpResult blank = BlankCheckPart(Type8);
    EXPECT_EQ(blank.outcome, Outcome::NotBlank);
    EXPECT_EQ(blank.address, 0x123u);
    PutChip(0x123, {0xFF});
    ASSERT_TRUE(SelectPart(0, Type8));
    EXPECT_EQ(BlankCheckPart(Type8).outcome, Outcome::Done);
}

// Without a front end the run shows nothing and the retry question is
// answered no: one run, one selection.
TEST_F(Operations, WithoutAFrontEndNothingIsShownAndNothingRetried) {
    FrontEndUse(nullptr);
    Model.faults.failProgramAt = 0x1013;
    WriteFile("good.hex", TwoRecords());
    EXPECT_EQ(ProgramPart("good.hex", KindHex, 0x1000, Type8, false).outcome, Outcome::ProgramFailed);
    EXPECT_EQ(Occurrences(Log(), "04:8"), 1u);
    EXPECT_EQ(Stdout(), "");
    FrontEndUse(&ConsoleFrontEnd);
}

TEST_F(Operations, CompareAndClear) {
    PutChip(0x100, Pattern(0x40));
    PutRam(0, Pattern(0x40));
    EXPECT_EQ(ComparePart(0x100, 0x40, Type8).outcome, Outcome::Done);
    EXPECT_EQ(Model.beeps, 3);  // one before, two after
    EXPECT_EQ(ClearRam().outcome, Outcome::Done);
    EXPECT_EQ(Ram(0, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(ComparePart(0x100, 0x40, Type8).outcome, Outcome::Differs);
}

// A compare with a file looks at the file's bytes only: a hole between its
// records may hold anything, a byte of a record that differs is named by
// its device address.
TEST_F(Operations, CompareWithAFileLooksAtTheFilesBytesOnly) {
    std::vector<uint8_t> chip = Pattern(0x40);
    PutChip(0x1000, chip);
    std::vector<uint8_t> tail(chip.begin() + 0x30, chip.end());
    WriteFile("two.hex", HexRecord(0, Pattern(16)) + HexRecord(0x30, tail) + HexEnd());
    OpResult same = CompareFilePart("two.hex", KindHex, 0x1000, Type8, 32);
    EXPECT_EQ(same.outcome, Outcome::Done);
    EXPECT_EQ(Model.beeps, 0);

    std::vector<uint8_t> changed = Pattern(16);
    changed[5] ^= 0x10;
    WriteFile("changed.hex", HexRecord(0, changed) + HexEnd());
    OpResult differs = CompareFilePart("changed.hex", KindHex, 0x1000, Type8, 16);
    EXPECT_EQ(differs.outcome, Outcome::Differs);
    EXPECT_EQ(Chip(0x1000, 0x40), Pattern(0x40));

    OpResult missing = CompareFilePart("missing.hex", KindHex, 0x1000, Type8, 16);
    EXPECT_EQ(missing.outcome, Outcome::NoData);
    EXPECT_STREQ(missing.what, "missing.hex");
    EXPECT_NE(std::string(missing.reason), "");
}

// With the beeps off (a script's job) a good part and a compare beep not,
// and the outcomes stay the same.
TEST_F(Operations, WithTheBeepsOffNothingBeeps) {
    Ops.beeps = false;
    WriteFile("good.hex", TwoRecords());
    EXPECT_EQ(ProgramPart("good.hex", KindHex, 0x1000, Type8, true).outcome, Outcome::Done);
    PutRam(0, Chip(0x1000, 0x20));
    EXPECT_EQ(ComparePart(0x1000, 0x20, Type8).outcome, Outcome::Done);
    EXPECT_EQ(Model.beeps, 0);
}

TEST_F(Operations, TheProgrammerAndThePartSayWhoTheyAre) {
    uint8_t reply[IdentifyBufferSize] = {};
    ASSERT_EQ(AskProgrammer(reply).outcome, Outcome::Done);
    EXPECT_GT(reply[1], 0);
    uint8_t signature[4] = {};
    ASSERT_TRUE(ModelSetPartSignature("1E520000"));
    ASSERT_EQ(ReadPartSignature(0, Type8, signature).outcome, Outcome::Done);
    EXPECT_EQ(std::vector<uint8_t>(signature, signature + 4), (std::vector<uint8_t>{0x1E, 0x52, 0x00, 0x00}));
    Model.faults.silent = true;
    EXPECT_EQ(AskProgrammer(reply).outcome, Outcome::NoAnswer);
    EXPECT_EQ(ReadPartSignature(0, Type8, signature).outcome, Outcome::LinkLost);
}

// Another part in the socket: each operation refuses it with its own
// outcome, never as a link that was lost, and nothing reaches the chip.
TEST_F(Operations, APartOfAnotherTypeIsRefusedByEveryOperation) {
    ASSERT_TRUE(ModelSetPartSignature("89530000"));
    KeyboardFeedText("nnnn");
    WriteFile("good.hex", TwoRecords());
    EXPECT_EQ(ProgramPart("good.hex", KindHex, 0x1000, Type8, true).outcome, Outcome::WrongPart);
    EXPECT_EQ(Chip(0x1000, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(Model.beeps, 0);
    EXPECT_EQ(ReadPart("", true, 0x1000, 0x40, Type8, ::Setup.RamBaseAddress).outcome, Outcome::WrongPart);
    EXPECT_EQ(ComparePart(0x1000, 0x40, Type8).outcome, Outcome::WrongPart);
    WriteFile("good.hex", TwoRecords());
    EXPECT_EQ(CompareFilePart("good.hex", KindHex, 0x1000, Type8, 32).outcome, Outcome::WrongPart);
}

}  // namespace

// The one recovery after a failed blank check, which the batch, the menus
// and the one-line jobs all call: what each failure leads to on the wire,
// and the facts a front end words.
TEST_F(Operations, TheBlankCheckRecoveryIsTheSameForEveryFailure) {
    struct Case {
        const char* what;
        Outcome outcome;
        uint8_t flags;
        bool silent;
        uint8_t command;  // the command the recovery must send once
        bool resync, relinkFailed, overCurrent, statusLost;
    };
    // The cases on a dead line come last: a resynchronisation that found
    // nothing leaves the host's side of the line out of step.
    const Case cases[] = {
        {"no status: asked again", Outcome::NoStatus, 0, false, ProgCmdReadStatus, false, false, false, false},
        {"not blank: released", Outcome::NotBlank, 0x40, false, ProgCmd0C, false, false, false, false},
        {"a link error: relinked", Outcome::StatusFlags, 0x02, false, ProgCmdSetType, true, false, false, false},
        {"over-current", Outcome::StatusFlags, 0x04, false, 0, false, false, true, false},
        {"both", Outcome::StatusFlags, 0x05, false, ProgCmdSetAddress, true, false, true, false},
        {"a link error on a dead line", Outcome::StatusFlags, 0x08, true, 0, true, true, false, false},
        {"no status twice", Outcome::NoStatus, 0, true, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        ModelReset();
        Model.faults.silent = c.silent;
        OpResult check{};
        check.outcome = c.outcome;
        check.flags = c.flags;
        BlankRecovery r = RecoverBlankCheck(check, 0x100, Type8);
        EXPECT_EQ(r.relinkFailed, c.relinkFailed) << c.what;
        EXPECT_EQ(r.overCurrent, c.overCurrent) << c.what;
        EXPECT_EQ(r.statusLost, c.statusLost) << c.what;
        if (c.command != 0) {
            EXPECT_EQ(Model.commandCounts[c.command], 1) << c.what;
        }
        if (!c.silent) {
            EXPECT_EQ(Model.resyncs > 0, c.resync) << c.what;
        }
        if (c.resync && !c.silent) {
            EXPECT_EQ(Model.address, 0x100u) << c.what;
        }
    }
}
