// The part in the socket against the type selected: before programming
// (from a file or the RAM image), reading or comparing, the signature must
// be the type's, x digits matching anything, and neither all 00h nor all
// FFh. A part refused is told on the message line and on standard error
// with both signatures, and nothing is programmed or read; VELM_FORCE=1
// (PartCheck.force) lets it through with the line still written.
#include "devops_fixture.h"

#include "data/objfile.h"

namespace {

enum PartOp { ProgramFromFile, ProgramFromRam, ReadIntoFile, CompareWithRam };
const char* const PartOpNames[] = {"program file", "program RAM", "read", "compare"};

struct PartCase {
    const char* name;
    int16_t type;
    const char* socket;   // what the part answers; nullptr: the type's own
    const char* message;  // the refusal; nullptr: accepted
};

const PartCase PartCases[] = {
    {"own_signature", 0, nullptr, nullptr},
    {"open_digits_match_anything", 1, "58589e42", nullptr},
    {"another_part", 0, "89530000", "Eprom diversa dal tipo scelto: firma 89530000h, attesa 89870000h"},
    {"open_digits_do_not_cover_the_rest", 1, "58589f42", "Eprom diversa dal tipo scelto: firma 58589f42h, attesa 58589exxh"},
    {"empty_socket", 8, "FFFFFFFF", "Zoccolo vuoto o eprom girata: firma ffffffffh, attesa 89585400h"},
    {"part_the_wrong_way_round", 12, "00000000", "Zoccolo vuoto o eprom girata: firma 00000000h, attesa 1E51FF00h"},
};

class Part : public DeviceOps, public ::testing::WithParamInterface<std::tuple<PartCase, PartOp>> {
protected:
    int16_t Run(PartOp op, int16_t type) {
        uint32_t address = 0x100;
        switch (op) {
            case ProgramFromFile:
                WriteFile("prog.hex", HexRecord(0, Pattern(40)) + HexEnd());
                return Code(ProgramEprom("prog.hex", KindHex, &address, type, &LinkBusy));
            case ProgramFromRam:
                PutRam(0, Pattern(40));
                ::Setup.RamBaseAddress = 0;
                ::Setup.RamTopAddress = 39;
                return Code(ProgramEprom("", SourceRam, &address, type, &LinkBusy));
            case ReadIntoFile:
                return Code(ReadEprom("dump.bin", 0, 0x100, 40, type, &LinkBusy, ::Setup.RamBaseAddress));
            default:
                PutRam(0, std::vector<uint8_t>(40, 0xFF));
                ::Setup.RamBaseAddress = 0;
                return Code(CompareEprom(0x100, 40, type, &LinkBusy));
        }
    }
    static bool Succeeded(PartOp op, int16_t result) {
        return op == ProgramFromFile || op == ProgramFromRam ? result == Code(ProgramDone)
                                                             : result == Code(OpDone);
    }
    static int16_t Refused(PartOp op) {
        return op == ProgramFromFile || op == ProgramFromRam ? Code(ProgramWrongPart) : Code(OpWrongPart);
    }
};

TEST_P(Part, IsTheTypesOrIsRefusedBeforeAnyBlock) {
    const PartCase& c = std::get<0>(GetParam());
    PartOp op = std::get<1>(GetParam());
    if (c.socket != nullptr) {
        ASSERT_TRUE(ModelSetPartSignature(c.socket));
    }
    int16_t result = Run(op, c.type);
    std::string err = ConsoleCapturedStderr();
    if (c.message == nullptr) {
        EXPECT_TRUE(Succeeded(op, result)) << result << "\n" << Stdout();
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_EQ(result, Refused(op));
    EXPECT_NE(Stdout().find(std::string(c.message) + " Tasto > \n"), std::string::npos) << Stdout();
    // Both signatures on standard error as well, with the way round it.
    std::string read = std::string(c.message).substr(std::string(c.message).find("firma ") + 6, 9);
    EXPECT_NE(err.find(read), std::string::npos) << err;
    EXPECT_NE(err.find("VELM_FORCE=1"), std::string::npos) << err;
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 0);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
    EXPECT_EQ(Chip(0x100, 40), std::vector<uint8_t>(40, 0xFF));
    EXPECT_EQ(FileSize("dump.bin") <= 0, true);
}

INSTANTIATE_TEST_SUITE_P(Signatures, Part,
                         ::testing::Combine(::testing::ValuesIn(PartCases),
                                            ::testing::Values(ProgramFromFile, ProgramFromRam, ReadIntoFile,
                                                              CompareWithRam)),
                         [](const ::testing::TestParamInfo<std::tuple<PartCase, PartOp>>& info) {
                             std::string op = PartOpNames[std::get<1>(info.param)];
                             for (char& ch : op)
                                 if (ch == ' ') ch = '_';
                             return std::string(std::get<0>(info.param).name) + "_" + op;
                         });

class PartSignature : public DeviceOps {};

// The override programs the part all the same; the mismatch is still on
// standard error, and the part is read back against the file as usual.
TEST_F(PartSignature, ProgramsAnotherPartAndStillSaysSo) {
    PartCheck.force = true;
    ASSERT_TRUE(ModelSetPartSignature("89530000"));
    WriteFile("prog.hex", HexRecord(0, Pattern(40)) + HexEnd());
    uint32_t address = 0x100;
    VerifyOutcome readBack = VerifyNotRun;
    EXPECT_EQ(ProgramEprom("prog.hex", KindHex, &address, 0, &LinkBusy, true, &readBack), ProgramDone);
    EXPECT_EQ(readBack, VerifyPass);
    EXPECT_EQ(Chip(0x100, 40), Pattern(40));
    std::string err = ConsoleCapturedStderr();
    EXPECT_NE(err.find("89530000h"), std::string::npos) << err;
    EXPECT_NE(err.find("89870000h"), std::string::npos) << err;
    EXPECT_NE(err.find("VELM_FORCE=1: si procede"), std::string::npos) << err;
    EXPECT_EQ(Stdout().find("Eprom diversa"), std::string::npos);
}

// A signature reply cut short is asked again (after a resynchronisation),
// not taken for the zeros it left behind.
TEST_F(PartSignature, CutSignatureIsAskedAgainBeforeTheCheck) {
    PutChip(0x100, Pattern(40));
    // The third byte toward the host of the read: the signature's count.
    Model.faults.dropNthOut = 3 + 1;
    ASSERT_EQ(ReadEprom("dump.bin", 0, 0x100, 40, 8, &LinkBusy, ::Setup.RamBaseAddress), OpDone) << Stdout();
    EXPECT_EQ(ReadFile("dump.bin"), std::string(Model.memory + 0x100, Model.memory + 0x128));
    EXPECT_EQ(ModelLogCount(ProgCmdSignature), 2);
}

}  // namespace
