// Reading the device into an S3 file, a raw file or the RAM image, and
// comparing it with the RAM image: the blocks requested, what the output
// holds afterwards, the recovery of a failed block, over-current, Esc, and
// the output and image problems that end a run before anything is sent.
#include "devops_fixture.h"

#include "data/srecwriter.h"
#include "platform/testsupport/filefaults.h"

namespace {

class Reading : public DeviceOps {
protected:
    // The range from + n must lie within v, since nothing here checks it. The casts give the
    // iterators a signed offset.
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
        return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
    }
};

TEST_F(Reading, SeventyBytesIntoAnS3File) {
    std::vector<uint8_t> chip = Pattern(70, 9);
    PutChip(0x100, chip);
    ASSERT_EQ(ReadEprom("dump.ms3", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(Log(), "03:100 04:0 10 11 05:32@100 05:32@120 05:6@140 07");
    EXPECT_EQ(ReadFile("dump.ms3"), S3Line(0x100, Slice(chip, 0, 32)) + S3Line(0x120, Slice(chip, 32, 32)) +
                                         S3Line(0x140, Slice(chip, 64, 6)) + S3ClosingRecord);
    ExpectCleanExchange();
}

struct OutputCase {
    const char* name;
    bool s3;
};

class OutputNames : public Reading, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputNames, DecideBetweenRecordsAndRawBytes) {
    PutChip(0x100, Pattern(70));
    ASSERT_EQ(ReadEprom(GetParam().name, 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    std::string content = ReadFile(GetParam().name);
    if (GetParam().s3)
        EXPECT_EQ(content.rfind("S3", 0), 0u) << content;
    else
        EXPECT_EQ(content, std::string(Model.memory + 0x100, Model.memory + 0x100 + 70));
}

// The extension after the last dot decides, in either case, by its first three characters:
// dump.ms3x still gives records, while d.ms3.bin is raw because its last extension is bin, and
// dump.ms is too short to match.
INSTANTIATE_TEST_SUITE_P(Names, OutputNames,
                         ::testing::Values(OutputCase{"dump.ms3", true}, OutputCase{"DUMP.MS3", true},
                                           OutputCase{"dump.ms3x", true}, OutputCase{"d.ms3.bin", false},
                                           OutputCase{"dump.bin", false}, OutputCase{"dump", false},
                                           OutputCase{"dump.hex", false}, OutputCase{"dump.ms", false}));

TEST_F(Reading, SeventyBytesIntoTheRamImageAtItsBase) {
    PutChip(0x100, Pattern(70));
    ::Setup.RamBaseAddress = 0x3000;
    ASSERT_EQ(ReadEprom("", 1, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(Ram(0x3000, 70), Pattern(70));
    EXPECT_EQ(Ram(0x3046, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 3);
}

TEST_F(Reading, NothingToReadGivesOnlyTheClosingRecord) {
    ASSERT_EQ(ReadEprom("dump.ms3", 0, 0x100, 0, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(ReadFile("dump.ms3"), S3ClosingRecord);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
}

TEST_F(Reading, ErasedBlocksLeaveNoRecordWithSwapFfOff) {
    std::vector<uint8_t> chip(0x60, 0xFF);
    chip[0x50] = 0x12;
    PutChip(0, chip);
    ::Setup.SwapFf = 0;
    ASSERT_EQ(ReadEprom("dump.ms3", 0, 0, 0x60, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(ReadFile("dump.ms3"), S3Line(0x40, Slice(chip, 0x40, 32)) + S3ClosingRecord);
    ASSERT_EQ(ReadEprom("dump.bin", 0, 0, 0x60, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(ReadFile("dump.bin").size(), 0x60u);
}

TEST_F(Reading, LostReplyByteIsReadAgainAfterOneRecovery) {
    PutChip(0x100, Pattern(70));
    Trigger = {ProgCmdReadBlock, 1, 0, [] { Model.faults.dropNthOut = Model.bytesOut + 3; }};
    ASSERT_EQ(ReadEprom("dump.bin", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(Model.resyncs, 1);
    // The status shows the pointer where the reply stopped: read, not written.
    EXPECT_EQ(Log(), "03:100 04:0 10 11 05:32@100 05:32@120 07 03:120 04:0 10 05:32@120 05:6@140 07");
    EXPECT_EQ(ReadFile("dump.bin"), std::string(Model.memory + 0x100, Model.memory + 0x100 + 70));
}

// A garbled information byte leaves the programmer in the middle of that
// reply: the address and type go out again before the first block, so that
// no request lands in the unfinished reply.
TEST_F(Reading, CutInformationReplyIsResynchronisedBeforeTheFirstBlock) {
    PutChip(0x100, Pattern(70));
    Trigger = {ProgCmdSignature, 1, 0, [] { Model.faults.corruptNthOut = Model.bytesOut + 7; }};
    ASSERT_EQ(ReadEprom("dump.bin", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(Log(), "03:100 04:0 10 11 07 03:100 04:0 05:32@100 05:32@120 05:6@140 07");
    EXPECT_EQ(ReadFile("dump.bin"), std::string(Model.memory + 0x100, Model.memory + 0x100 + 70));
    ExpectCleanExchange();
}

TEST_F(Reading, OverCurrentEndsAtOnceWithoutClosingRecord) {
    Model.faults.overCurrent = true;
    WriteFile("dump.ms3", "the last good dump");
    EXPECT_EQ(ReadEprom("dump.ms3", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpOverCurrent);
    EXPECT_EQ(Model.resyncs, 0);
    // The dump that was there before stays as it was.
    EXPECT_EQ(ReadFile("dump.ms3"), "the last good dump");
}

TEST_F(Reading, BlockFailingAgainAfterRecoveryIsALinkError) {
    Trigger = {ProgCmdReadBlock, 1, 0, [] { Model.faults.silent = true; }};
    EXPECT_EQ(ReadEprom("dump.ms3", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpLinkError);
    // The run the failure fell in is not written: nothing of it was checked.
    EXPECT_EQ(ReadFile("dump.ms3"), "");
}

TEST_F(Reading, FailedSelectionIsALinkErrorAndReadsNothing) {
    Model.faults.silent = true;
    EXPECT_EQ(ReadEprom("dump.ms3", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpLinkError);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
    EXPECT_EQ(ReadFile("dump.ms3"), "");
}

// Output problems: the result is 1, and nothing reaches the programmer
// when the output could not even be prepared.
TEST_F(Reading, OutputThatCannotBeCreatedSendsNothing) {
    FilesFailOpensOf("dump");
    EXPECT_EQ(ReadEprom("dump.ms3", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpFileError);
    EXPECT_EQ(ReadEprom("dump.bin", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpFileError);
    EXPECT_EQ(Model.logTotal, 0);
    // The bar is shown begun and ended all the same.
    EXPECT_EQ(Occurrences(Stdout(), "\n"), 2u) << Stdout();
}

TEST_F(Reading, RangePastTheEndOfTheImageIsRefusedBeforeAnythingIsSent) {
    ::Setup.RamBaseAddress = 0x7FFC0;
    EXPECT_EQ(ReadEprom("", 1, 0, 0x41, 0, &LinkBusy, ::Setup.RamBaseAddress), OpFileError);
    EXPECT_EQ(Model.logTotal, 0);
    EXPECT_EQ(FileSize("ram.tmp"), static_cast<int64_t>(RamImageSize));
    // Up to the last address is fine.
    EXPECT_EQ(ReadEprom("", 1, 0, 0x40, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(FileSize("ram.tmp"), static_cast<int64_t>(RamImageSize));
}

TEST_F(Reading, ShortWritesAndFailedClosesAreFileErrors) {
    FilesFailWritesAfter(40);
    EXPECT_EQ(ReadEprom("dump.bin", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpFileError);
    // The run is read and checked whole before it is written out.
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 3);
    FilesResetFaults();
    FilesFailCloses(1);
    EXPECT_EQ(ReadEprom("dump.ms3", 0, 0x100, 70, 0, &LinkBusy, ::Setup.RamBaseAddress), OpFileError);
}

TEST_F(Reading, EscFinishesTheBlockAndStillClosesTheS3File) {
    PutChip(0, Pattern(0x100));
    Trigger = {ProgCmdReadBlock, 2, 0, FeedEsc};
    ASSERT_EQ(ReadEprom("dump.ms3", 0, 0, 0x100, 0, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 2);
    EXPECT_EQ(ReadFile("dump.ms3"),
              S3Line(0, Slice(Pattern(0x100), 0, 32)) + S3Line(0x20, Slice(Pattern(0x100), 32, 32)) + S3ClosingRecord);
}

class Comparing : public DeviceOps {
protected:
    void SetUp() override {
        DeviceOps::SetUp();
        ::Setup.RamBaseAddress = 0x500;
        PutRam(0x500, Pattern(70));
        // The range is read at 2000h; a part of 8 KB or less sees it at 0.
        PutChip(0x2000, Pattern(70));
        PutChip(0, Pattern(70));
    }
};

TEST_F(Comparing, EqualRangeInThreeBlocks) {
    EXPECT_EQ(CompareEprom(0x2000, 70, 8, &LinkBusy), OpDone);
    EXPECT_EQ(Log(), "03:2000 04:8 10 11 05:32@2000 05:32@2020 05:6@2040 07");
    EXPECT_EQ(Stdout().find("Errore di confronto"), std::string::npos);
    ExpectCleanExchange();
}

struct Difference {
    uint32_t offset;
    int16_t type;
    uint32_t chipAt;  // where the chip holds the byte at 2000h + offset
    const char* shown;
    int32_t blocks;  // blocks read: the run the difference lies in, whole, and its block once more
};

class Differences : public Comparing, public ::testing::WithParamInterface<Difference> {};

// Shown as the address within the part: the 87C54's 16 KB hold 2045h as it
// is, the 8 KB and 4 KB parts fold it to 45h; a code that names no part
// keeps the address whole.
TEST_P(Differences, NameTheFirstDifferingAddressWithinThePart) {
    const Difference& d = GetParam();
    Model.memory[d.chipAt] ^= 0x01;
    if (d.offset < 69) Model.memory[d.chipAt - d.offset + 69] ^= 0x01;  // a later one is not looked at
    EXPECT_EQ(CompareEprom(0x2000, 70, d.type, &LinkBusy), CompareDiffer);
    EXPECT_NE(Stdout().find(std::string("Errore di confronto all' indirizzo ") + d.shown + " Tasto > \n"),
              std::string::npos)
        << Stdout();
    EXPECT_EQ(Occurrences(Stdout(), "Errore di confronto"), 1u);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], d.blocks);
}

INSTANTIATE_TEST_SUITE_P(Offsets, Differences,
                         ::testing::Values(Difference{69, 8, 0x2045, "02045", 4}, Difference{69, 13, 0x45, "00045", 4},
                                           Difference{69, 12, 0x45, "00045", 4}, Difference{33, 0, 0x21, "00021", 4},
                                           Difference{0, 35, 0x2000, "02000", 4}));

TEST_F(Comparing, OverCurrentAndRepeatedFailure) {
    Model.faults.overCurrent = true;
    EXPECT_EQ(CompareEprom(0x2000, 70, 0, &LinkBusy), OpOverCurrent);
    EXPECT_EQ(Model.resyncs, 0);
    // Over-current must be off again, or it would end the second run before the silence could.
    Model.faults.overCurrent = false;
    Trigger = {ProgCmdReadBlock, 1, 0, [] { Model.faults.silent = true; }};
    EXPECT_EQ(CompareEprom(0x2000, 70, 0, &LinkBusy), OpLinkError);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 2);
}

TEST_F(Comparing, LostReplyByteIsRecovered) {
    // The byte is lost in the reply for the third block, so one block is repeated: 3 + 1 = 4
    // requests.
    Trigger = {ProgCmdReadBlock, 2, 0, [] { Model.faults.dropNthOut = Model.bytesOut + 5; }};
    EXPECT_EQ(CompareEprom(0x2000, 70, 0, &LinkBusy), OpDone);
    EXPECT_EQ(Model.resyncs, 1);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 4);
}

TEST_F(Comparing, RangePastTheImageIsRefusedBeforeAnythingIsSent) {
    ::Setup.RamBaseAddress = 0x7FFF0;
    // 7FFF0h + 70 = 80036h lies past the end of the image.
    EXPECT_EQ(CompareEprom(0x2000, 70, 0, &LinkBusy), OpFileError);
    EXPECT_EQ(Model.logTotal, 0);
    // A refused range must not be shown to the user as a difference.
    EXPECT_EQ(Stdout().find("Errore"), std::string::npos);
}

TEST_F(Comparing, EscComparesTheWholeBlockInHand) {
    Trigger = {ProgCmdReadBlock, 1, 0, FeedEsc};
    // The first 32 bytes match, so the run counts as done although the other 38 were never read.
    EXPECT_EQ(CompareEprom(0x2000, 70, 0, &LinkBusy), OpDone);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 1);
    // 1Fh is the last byte of the first block, as type 0 sees 2000h at 0. Finding this difference
    // shows that Esc does not cut the comparison short inside the block.
    Model.memory[0x1F] ^= 0x80;
    Trigger = {ProgCmdReadBlock, 1, 0, FeedEsc};
    EXPECT_EQ(CompareEprom(0x2000, 70, 0, &LinkBusy), CompareDiffer);
}

}  // namespace
