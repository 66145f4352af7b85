// One part of a production run against the in-process programmer: what the
// checks before programming make of each part that can go into the socket
// (blank, this image with a number, something else, another type, none),
// the number stamped into a blank one, a failure named by its address, and
// the image refused when the serial field does not fit it.
#include <cstring>

#include "common/devicetypes.h"
#include "data/objfile.h"
#include "link/devops_fixture.h"
#include "ops/partsteps.h"

namespace {

constexpr int16_t Type8 = 8;  // the 87C54, 16 KB
constexpr uint32_t DataAt = 0x100;
const SerialField Field = {0x200, 3, SerialFormat::Bcd};

class Production : public DeviceOps {
protected:
    void SetUp() override {
        DeviceOps::SetUp();
        WriteFile("fw.hex", HexRecord(DataAt, Pattern(32)) + HexEnd());
        uint32_t where = 0;
        ASSERT_EQ(ProductionLoadImage("fw.hex", KindHex, 0, Type8, &Field, &where), ImageLoaded::Loaded);
        ASSERT_TRUE(ProductionPlaceImage());
    }
    static void ExpectNothingWritten() { EXPECT_EQ(ModelLogCount(ProgCmdWriteBlock), 0); }
};

TEST_F(Production, ABlankPartIsReadyAndTakesTheImageWithItsNumber) {
    PartReport check = ProductionCheckPart();
    EXPECT_EQ(check.outcome, PartOutcome::Ready);
    EXPECT_TRUE(check.signatureRead);
    PartReport done = ProductionProgramPart(123456, true);
    EXPECT_EQ(done.outcome, PartOutcome::Ok);
    EXPECT_EQ(Chip(DataAt, 32), Pattern(32));
    EXPECT_EQ(Chip(Field.address, 3), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    EXPECT_EQ(Chip(Field.address + 3, 1), std::vector<uint8_t>{0xFF});
    ExpectCleanExchange();

    // The same part again: already programmed, with the number it holds.
    PartReport again = ProductionCheckPart();
    EXPECT_EQ(again.outcome, PartOutcome::AlreadyProgrammed);
    EXPECT_TRUE(again.heldSerialKnown);
    EXPECT_EQ(again.heldSerial, 123456u);

    // A second blank part gets the next number, not a left-over of the first.
    std::memset(Model.memory, 0xFF, sizeof Model.memory);
    ASSERT_EQ(ProductionCheckPart().outcome, PartOutcome::Ready);
    ASSERT_EQ(ProductionProgramPart(123457, true).outcome, PartOutcome::Ok);
    EXPECT_EQ(Chip(Field.address, 3), (std::vector<uint8_t>{0x12, 0x34, 0x57}));
}

TEST_F(Production, APartThatIsNotBlankIsNamedByItsFirstDifference) {
    struct Case {
        const char* what;
        uint32_t at;           // a byte put into a part that holds the image with number 7
        uint8_t value;
        bool numbered;
        uint32_t difference;
    } cases[] = {
        {"a byte of the data", DataAt + 5, 0x00, true, DataAt + 5},
        {"a byte beyond the data", 0x1F00, 0x5A, true, 0x1F00},
        {"the image without a number", 0, 0, false, Field.address},
        {"a number that is no BCD", Field.address + 1, 0xAB, true, Field.address},
    };
    for (const Case& c : cases) {
        std::memset(Model.memory, 0xFF, sizeof Model.memory);
        PutChip(DataAt, Pattern(32));
        if (c.numbered) PutChip(Field.address, {0x00, 0x00, 0x07});
        if (c.at != 0) Model.memory[c.at] = c.value;
        Model.logCount = 0;
        Model.commandCounts[ProgCmdWriteBlock] = 0;
        PartReport r = ProductionCheckPart();
        EXPECT_EQ(r.outcome, PartOutcome::NotBlank) << c.what;
        EXPECT_EQ(r.address, c.difference) << c.what;
        ExpectNothingWritten();
    }
}

TEST_F(Production, AnotherTypeOrAnEmptySocketIsRefusedUnread) {
    for (const char* signature : {"1E52FFFF", "FFFFFFFF", "00000000"}) {
        ASSERT_TRUE(ModelSetPartSignature(signature));
        PartReport r = ProductionCheckPart();
        EXPECT_EQ(r.outcome, PartOutcome::WrongPart) << signature;
        EXPECT_TRUE(r.signatureRead);
        EXPECT_EQ(ModelLogCount(ProgCmdBlankCheck), 0) << signature;
        ExpectNothingWritten();
    }
}

TEST_F(Production, AByteThatWillNotProgramIsNamed) {
    Model.faults.failProgramAt = DataAt + 9;
    ASSERT_EQ(ProductionCheckPart().outcome, PartOutcome::Ready);
    PartReport r = ProductionProgramPart(1, true);
    EXPECT_EQ(r.outcome, PartOutcome::Failed);
    EXPECT_EQ(r.address, DataAt + 9);
}

TEST_F(Production, ASilentProgrammerIsALostLinkNotABadPart) {
    Model.faults.silent = true;
    EXPECT_EQ(ProductionCheckPart().outcome, PartOutcome::LinkLost);
}

TEST_F(Production, TheFieldMustFitThePartOverNothingButFFh) {
    uint32_t where = 0;
    SerialField outside{PartMemorySize(Type8) - 2, 3, SerialFormat::LittleEndian};
    EXPECT_EQ(ProductionLoadImage("fw.hex", KindHex, 0, Type8, &outside, &where), ImageLoaded::FieldOutside);
    SerialField overData{DataAt + 30, 4, SerialFormat::LittleEndian};
    EXPECT_EQ(ProductionLoadImage("fw.hex", KindHex, 0, Type8, &overData, &where), ImageLoaded::FieldHoldsData);
    EXPECT_EQ(where, DataAt + 30);
    // FFh bytes the file gives under the field are no data of its own.
    WriteFile("ff.hex", HexRecord(0x300, std::vector<uint8_t>(8, 0xFF)) + HexRecord(DataAt, Pattern(4)) + HexEnd());
    SerialField overFF{0x302, 2, SerialFormat::Decimal};
    EXPECT_EQ(ProductionLoadImage("ff.hex", KindHex, 0, Type8, &overFF, &where), ImageLoaded::Loaded);
    WriteFile("empty.hex", HexEnd());
    EXPECT_EQ(ProductionLoadImage("empty.hex", KindHex, 0, Type8, nullptr, &where), ImageLoaded::NoData);
}

}  // namespace
