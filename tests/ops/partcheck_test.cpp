// The looks at a part that write nothing, against the in-process
// programmer: a blank part costs one blank check and no read; a part that
// is not blank is read and held against the file (holds it, can take it,
// or cannot: the first address and both bytes); an empty socket or another
// part is refused before anything; a compare's differences counted.
#include <cstring>

#include "data/objfile.h"
#include "link/devops_fixture.h"
#include "ops/partcheck.h"

namespace {

constexpr int16_t Type8 = 8;  // 8 KB
constexpr uint32_t Start = 0x100;

class PartChecks : public DeviceOps {
protected:
    void SetUp() override {
        DeviceOps::SetUp();
        OpsReset();
        PartCheckReset();
        WriteFile("fw.hex", HexRecord(0, Pattern(16)) + HexRecord(0x20, Pattern(16, 5)) + HexEnd());
    }
    // The file's bytes as the chip holds them at Start.
    static void PutFile() {
        PutChip(Start, Pattern(16));
        PutChip(Start + 0x20, Pattern(16, 5));
    }
};

TEST_F(PartChecks, ABlankPartCostsOneBlankCheckAndNoRead) {
    FitResult f = CheckImageFits("fw.hex", KindHex, Start, Type8);
    EXPECT_EQ(f.outcome, FitOutcome::Blank);
    EXPECT_EQ(ModelLogCount(ProgCmdBlankCheck), 1);
    EXPECT_EQ(ModelLogCount(ProgCmdReadBlock), 0);
    EXPECT_EQ(ModelLogCount(ProgCmdWriteBlock), 0);
    ExpectCleanExchange();
}

// A table of what the part holds where the file goes, and what is found.
TEST_F(PartChecks, APartThatIsNotBlankIsHeldAgainstEveryByte) {
    struct Case {
        const char* what;
        uint32_t at;      // a byte put into the chip after the file's bytes (0: none)
        uint8_t value;
        FitOutcome want;
        uint32_t cannot;
    };
    std::vector<uint8_t> file = Pattern(16);
    const Case cases[] = {
        {"holds the file, another byte programmed outside it", Start + 0x40, 0x00, FitOutcome::Holds, 0},
        {"a byte still erased inside it: can take it", Start + 3, 0xFF, FitOutcome::Fits, 0},
        {"a 0 bit where the file has a 1", Start + 0x25, 0x00, FitOutcome::CannotTake, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Model.memory, 0xFF, ModelMemorySize);
        PutFile();
        if (c.at != 0) Model.memory[c.at] = c.value;
        std::vector<uint8_t> before = Chip(0, 0x2000);
        Model.logCount = 0;
        FitResult f = CheckImageFits("fw.hex", KindHex, Start, Type8);
        EXPECT_EQ(f.outcome, c.want);
        EXPECT_EQ(f.cannot, c.cannot);
        if (c.want == FitOutcome::CannotTake) {
            EXPECT_EQ(f.address, c.at);
            EXPECT_EQ(f.partByte, 0x00);
            EXPECT_EQ(f.fileByte, Pattern(16, 5)[5]);
        }
        EXPECT_EQ(ModelLogCount(ProgCmdWriteBlock), 0);
        EXPECT_EQ(Chip(0, 0x2000), before);
        ExpectCleanExchange();
    }
}

TEST_F(PartChecks, AnEmptySocketOrAnotherPartIsRefusedBeforeTheBlankCheck) {
    for (const char* signature : {"FFFFFFFF", "1E51FF00"}) {
        SCOPED_TRACE(signature);
        ASSERT_TRUE(ModelSetPartSignature(signature));
        Model.logCount = 0;
        FitResult f = CheckImageFits("fw.hex", KindHex, Start, Type8);
        EXPECT_EQ(f.outcome, FitOutcome::WrongPart);
        EXPECT_EQ(ModelLogCount(ProgCmdBlankCheck), 0);
        uint8_t read[4] = {};
        EXPECT_EQ(CheckPartInSocket(Start, Type8, read).outcome, Outcome::WrongPart);
        PartCheck.force = true;
        EXPECT_EQ(CheckPartInSocket(Start, Type8, read).outcome, Outcome::Done);
        EXPECT_EQ(read[0], std::strcmp(signature, "FFFFFFFF") == 0 ? 0xFF : 0x1E);
        PartCheck.force = false;
    }
}

TEST_F(PartChecks, DifferencesAreCountedWithTheFirstAddresses) {
    PutFile();
    Model.memory[Start + 2] ^= 0x01;
    Model.memory[Start + 0x21] ^= 0x80;
    Model.memory[Start + 0x30] = 0x00;  // outside the file: not a difference
    uint32_t count = 0;
    uint32_t addresses[1] = {};
    OpResult r = CountDifferences("fw.hex", KindHex, Start, Type8, &count, addresses, 1);
    EXPECT_EQ(r.outcome, Outcome::Differs);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(addresses[0], Start + 2);
    Model.memory[Start + 2] ^= 0x01;
    Model.memory[Start + 0x21] ^= 0x80;
    EXPECT_EQ(CountDifferences("fw.hex", KindHex, Start, Type8, &count, addresses, 1).outcome, Outcome::Done);
    EXPECT_EQ(count, 0u);
}

}  // namespace
