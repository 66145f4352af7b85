// What each operation answers for each thing the link can come back with:
// a good run, a difference, Esc in the middle, a programmer that goes
// silent, over-current, a byte that will not program, another part in the
// socket, no programmer. This is where a link result becomes what the user
// is told, so a part that failed its read-back, or a read that Esc cut
// short, must never come out as Done. A program run that is not Done never
// gets the success beeps.
#include <cstring>
#include <ostream>

#include "data/objfile.h"
#include "link/devops_fixture.h"
#include "ops/operations.h"

namespace {

// clang-format off
constexpr int16_t  Type8   = 8;       // the 87C54, 16 KB: the addresses here reach the chip unmasked
constexpr uint32_t Start   = 0x1000;  // where the source goes on the part
constexpr uint32_t Length  = 0x100;   // eight blocks of 32: the source, the range read
constexpr uint32_t Changed = 0x10A5;  // a byte of the sixth block
// clang-format on

const std::vector<uint8_t> Source = Pattern(Length, 5);

enum class Run {
    ProgramReadBack,  // ProgramPart from the file, read back
    ProgramOnly,      // the same with the read-back turned off
    Read,             // ReadPart into the RAM image
    ReadFile,         // ReadPart into a file
    CompareRam,       // ComparePart with the RAM image
    CompareFile,      // CompareFilePart with the source file
    Blank,            // SelectPart, then BlankCheckPart
    Ask,              // AskProgrammer
    Identify,         // IdentifyProgrammer
    Signature,        // ReadPartSignature
};

// What goes wrong, done before the run or by the model in the middle of it.
using Fault = void (*)();

void Nothing() {}
void NoProgrammer() { ::Setup.Connected = 0; }
void Silent() { Model.faults.silent = true; }
void OverCurrent() { Model.faults.overCurrent = true; }
void AnotherPart() { ModelSetPartSignature("89530000"); }
// The message is acknowledged, the retry declined.
void DeclineRetry() { KeyboardFeedText("xq"); }

void ByteWillNotProgram() {
    Model.faults.failProgramAt = Start + 0x13;
    DeclineRetry();
}
void SilentAfterFirstWrite() {
    Trigger = {ProgCmdWriteBlock, 1, 0, [] {
                   Model.faults.silent = true;
                   DeclineRetry();
               }};
}
void EscInSecondWrite() { Trigger = {ProgCmdWriteBlock, 2, 0, FeedEsc}; }
void EscInSecondRead() { Trigger = {ProgCmdReadBlock, 2, 0, FeedEsc}; }
void SilentAfterFirstRead() {
    Trigger = {ProgCmdReadBlock, 1, 0, [] {
                   Model.faults.silent = true;
                   DeclineRetry();
               }};
}
void OverCurrentAfterFirstRead() {
    Trigger = {ProgCmdReadBlock, 1, 0, [] {
                   Model.faults.overCurrent = true;
                   DeclineRetry();
               }};
}
// The part does not keep one byte: it is found when the part is read.
void PartLosesAByte() {
    Trigger = {ProgCmdReadBlock, 1, 0, [] { Model.memory[Changed] ^= 0x10; }};
}
// One reply byte of the sixth block altered on the line, no line error: read
// once more it is right, so the line is to blame, not the part.
void ReplyByteAltered() {
    Trigger = {ProgCmdReadBlock, 5, 0, [] { Model.faults.alterNthOut = Model.bytesOut + 5; }};
}
void RamDiffers() {
    ASSERT_TRUE(RamImageSeek(Changed - Start));
    uint8_t b = 0x00;
    ASSERT_EQ(RamImageWrite(&b, 1), 1);
}
void RamRangeGone() { ::Setup.RamBaseAddress = RamImageSize - Length / 2; }
void FileMissing() { std::filesystem::remove("src.hex"); }
void FileGarbled() { WriteWholeFile("src.hex", ":10000000FFFF\r\n" + HexEnd()); }
// From Start, the record's last 8 bytes lie past the 87C54's 3FFFh.
void FileTooLong() { WriteWholeFile("src.hex", HexRecord(0x2FF8, Pattern(16)) + HexEnd()); }
void ChipHoldsAByte() { Model.memory[0x123] = 0x5A; }

struct Row {
    const char* name;
    Run run;
    Fault fault;
    Outcome want;
};

// clang-format off
const Row Rows[] = {
    {"ProgramGood",                 Run::ProgramReadBack, Nothing,                   Outcome::Done},
    {"ProgramReadBackDiffers",      Run::ProgramReadBack, PartLosesAByte,            Outcome::ReadBackDiffers},
    {"ProgramReadBackAltered",      Run::ProgramReadBack, ReplyByteAltered,          Outcome::LineFault},
    {"ProgramReadBackStopped",      Run::ProgramReadBack, EscInSecondRead,           Outcome::Stopped},
    {"ProgramReadBackLinkLost",     Run::ProgramReadBack, SilentAfterFirstRead,      Outcome::ReadBackLinkLost},
    {"ProgramReadBackOverCurrent",  Run::ProgramReadBack, OverCurrentAfterFirstRead, Outcome::ReadBackFailed},
    {"ProgramStopped",              Run::ProgramReadBack, EscInSecondWrite,          Outcome::Stopped},
    {"ProgramLinkLost",             Run::ProgramReadBack, SilentAfterFirstWrite,     Outcome::LinkLost},
    {"ProgramSilentAtOnce",         Run::ProgramReadBack, Silent,                    Outcome::LinkLost},
    {"ProgramByteWillNotProgram",   Run::ProgramReadBack, ByteWillNotProgram,        Outcome::ProgramFailed},
    {"ProgramOverCurrent",          Run::ProgramReadBack, OverCurrent,               Outcome::ProgramFailed},
    {"ProgramWrongPart",            Run::ProgramReadBack, AnotherPart,               Outcome::WrongPart},
    {"ProgramNoProgrammer",         Run::ProgramReadBack, NoProgrammer,              Outcome::NotConnected},
    {"ProgramFileMissing",          Run::ProgramReadBack, FileMissing,               Outcome::NoData},
    {"ProgramFileGarbled",          Run::ProgramReadBack, FileGarbled,               Outcome::Syntax},
    {"ProgramFileTooLong",          Run::ProgramReadBack, FileTooLong,               Outcome::BeyondPart},
    {"ProgramOnlyGood",             Run::ProgramOnly,     Nothing,                   Outcome::DoneNotReadBack},
    {"ProgramOnlyStopped",          Run::ProgramOnly,     EscInSecondWrite,          Outcome::Stopped},
    {"ProgramOnlyLinkLost",         Run::ProgramOnly,     SilentAfterFirstWrite,     Outcome::LinkLost},
    {"ProgramOnlyByteWillNotProgram", Run::ProgramOnly,   ByteWillNotProgram,        Outcome::ProgramFailed},
    {"ProgramOnlyWrongPart",        Run::ProgramOnly,     AnotherPart,               Outcome::WrongPart},
    {"ReadGood",                    Run::Read,            Nothing,                   Outcome::Done},
    {"ReadStopped",                 Run::Read,            EscInSecondRead,           Outcome::Stopped},
    {"ReadLinkLost",                Run::Read,            SilentAfterFirstRead,      Outcome::LinkLost},
    {"ReadSilentAtOnce",            Run::Read,            Silent,                    Outcome::LinkLost},
    {"ReadOverCurrent",             Run::Read,            OverCurrent,               Outcome::OverCurrent},
    {"ReadWrongPart",               Run::Read,            AnotherPart,               Outcome::WrongPart},
    {"ReadNoProgrammer",            Run::Read,            NoProgrammer,              Outcome::NotConnected},
    {"ReadIntoTheImageOutOfRange",  Run::Read,            RamRangeGone,              Outcome::FileProblem},
    {"ReadFileGood",                Run::ReadFile,        Nothing,                   Outcome::Done},
    {"ReadFileStopped",             Run::ReadFile,        EscInSecondRead,           Outcome::Stopped},
    {"ReadFileLinkLost",            Run::ReadFile,        SilentAfterFirstRead,      Outcome::LinkLost},
    {"CompareRamEqual",             Run::CompareRam,      Nothing,                   Outcome::Done},
    {"CompareRamDiffers",           Run::CompareRam,      RamDiffers,                Outcome::Differs},
    {"CompareRamPartLosesAByte",    Run::CompareRam,      PartLosesAByte,            Outcome::Differs},
    {"CompareRamStopped",           Run::CompareRam,      EscInSecondRead,           Outcome::Stopped},
    {"CompareRamLinkLost",          Run::CompareRam,      SilentAfterFirstRead,      Outcome::LinkLost},
    {"CompareRamOverCurrent",       Run::CompareRam,      OverCurrent,               Outcome::OverCurrent},
    {"CompareRamWrongPart",         Run::CompareRam,      AnotherPart,               Outcome::WrongPart},
    {"CompareRamNoProgrammer",      Run::CompareRam,      NoProgrammer,              Outcome::NotConnected},
    {"CompareRamImageOutOfRange",   Run::CompareRam,      RamRangeGone,              Outcome::RamImageProblem},
    {"CompareFileEqual",            Run::CompareFile,     Nothing,                   Outcome::Done},
    {"CompareFilePartLosesAByte",   Run::CompareFile,     PartLosesAByte,            Outcome::Differs},
    {"CompareFileAltered",          Run::CompareFile,     ReplyByteAltered,          Outcome::LineFault},
    {"CompareFileStopped",          Run::CompareFile,     EscInSecondRead,           Outcome::Stopped},
    {"CompareFileLinkLost",         Run::CompareFile,     SilentAfterFirstRead,      Outcome::LinkLost},
    {"CompareFileOverCurrent",      Run::CompareFile,     OverCurrent,               Outcome::OverCurrent},
    {"CompareFileWrongPart",        Run::CompareFile,     AnotherPart,               Outcome::WrongPart},
    {"CompareFileNoProgrammer",     Run::CompareFile,     NoProgrammer,              Outcome::NotConnected},
    {"CompareFileMissing",          Run::CompareFile,     FileMissing,               Outcome::NoData},
    {"CompareFileGarbled",          Run::CompareFile,     FileGarbled,               Outcome::Syntax},
    {"BlankGood",                   Run::Blank,           Nothing,                   Outcome::Done},
    {"BlankNotBlank",               Run::Blank,           ChipHoldsAByte,            Outcome::NotBlank},
    {"BlankOverCurrent",            Run::Blank,           OverCurrent,               Outcome::StatusFlags},
    {"BlankNoProgrammer",           Run::Blank,           NoProgrammer,              Outcome::NotConnected},
    {"AskGood",                     Run::Ask,             Nothing,                   Outcome::Done},
    {"AskSilent",                   Run::Ask,             Silent,                    Outcome::NoAnswer},
    {"IdentifyGood",                Run::Identify,        Nothing,                   Outcome::Done},
    {"IdentifySilent",              Run::Identify,        Silent,                    Outcome::NoAnswer},
    {"SignatureGood",               Run::Signature,       Nothing,                   Outcome::Done},
    {"SignatureSilent",             Run::Signature,       Silent,                    Outcome::LinkLost},
};
// clang-format on

std::string SourceFile() {
    std::string text;
    for (uint32_t at = 0; at < Length; at += 0x40)
        text += HexRecord(static_cast<uint16_t>(at),
                          std::vector<uint8_t>(Source.begin() + at, Source.begin() + at + 0x40));
    return text + HexEnd();
}

// A failing row is named by its name, not its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class Outcomes : public DeviceOps, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        DeviceOps::SetUp();
        OpsReset();
        WriteFile("src.hex", SourceFile());
        bool programs = GetParam().run == Run::ProgramReadBack || GetParam().run == Run::ProgramOnly;
        // What the reads and compares find: the source on the part and in
        // the image. The blank check finds a new part.
        if (!programs && GetParam().run != Run::Blank) {
            PutChip(Start, Source);
            PutRam(0, Source);
        }
    }

    OpResult RunIt() {
        uint8_t reply[IdentifyBufferSize] = {};
        uint8_t signature[4] = {};
        switch (GetParam().run) {
            case Run::ProgramReadBack: return ProgramPart("src.hex", KindHex, Start, Type8, true);
            case Run::ProgramOnly: return ProgramPart("src.hex", KindHex, Start, Type8, false);
            case Run::Read: return ReadPart("", true, Start, Length, Type8, ::Setup.RamBaseAddress);
            case Run::ReadFile: return ReadPart("dump.bin", false, Start, Length, Type8, ::Setup.RamBaseAddress);
            case Run::CompareRam: return ComparePart(Start, Length, Type8);
            case Run::CompareFile: return CompareFilePart("src.hex", KindHex, Start, Type8, Length);
            case Run::Blank:
                if (!SelectPart(0, Type8)) ADD_FAILURE() << "the part could not be selected";
                return BlankCheckPart(Type8);
            case Run::Ask: return AskProgrammer(reply);
            case Run::Identify: return IdentifyProgrammer(reply, 0, Type8);
            case Run::Signature: return ReadPartSignature(0, Type8, signature);
        }
        return OpResult{};
    }
};

TEST_P(Outcomes, AreTheOnesTheUserMustBeTold) {
    const Row& row = GetParam();
    row.fault();
    int32_t beepsBefore = Model.beeps;
    OpResult r = RunIt();
    EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(row.want)) << Stdout();

    bool programs = row.run == Run::ProgramReadBack || row.run == Run::ProgramOnly;
    if (programs) {
        bool good = r.outcome == Outcome::Done || r.outcome == Outcome::DoneNotReadBack;
        EXPECT_EQ(Model.beeps - beepsBefore, good ? 4 : 0) << "the success beeps are a good part's only";
        if (r.outcome == Outcome::Done) {
            EXPECT_EQ(Chip(Start, Length), Source);
        }
    }
    // What a whole read brought: the part's bytes, every one of them.
    if (row.run == Run::Read && r.outcome == Outcome::Done) {
        EXPECT_EQ(Ram(0, Length), Source);
    }
    if (row.run == Run::ReadFile && r.outcome == Outcome::Done) {
        EXPECT_EQ(ReadFile("dump.bin"), std::string(Source.begin(), Source.end()));
    }
    // Addresses the user is shown.
    if (r.outcome == Outcome::ProgramFailed && row.fault == ByteWillNotProgram) {
        EXPECT_EQ(r.address & 0x1FFF, Start + 0x13);
    }
    if (r.outcome == Outcome::NotBlank) {
        EXPECT_EQ(r.address, 0x123u);
    }
    // A run the current stopped says so in its flags, for the words.
    bool failed = r.outcome == Outcome::ProgramFailed || r.outcome == Outcome::ReadBackFailed;
    if (failed && (row.fault == OverCurrent || row.fault == OverCurrentAfterFirstRead)) {
        EXPECT_NE(r.flags & StatusOverCurrent, 0);
    }
    if (r.outcome == Outcome::StatusFlags) {
        EXPECT_EQ(r.flags, StatusOverCurrent);
    }
    if (row.want != Outcome::Done && (row.fault == PartLosesAByte || row.fault == RamDiffers)) {
        EXPECT_NE(Stdout().find("Errore di confronto all' indirizzo 010A5"), std::string::npos) << Stdout();
    }
    if (row.fault == NoProgrammer) {
        EXPECT_EQ(Model.logCount, 0) << "nothing is sent without a programmer";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Outcomes, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
