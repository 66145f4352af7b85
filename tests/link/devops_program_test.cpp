// Programming from object files and from the RAM image: which requests go
// out for a given source (blocks, address gaps, skipped FFh blocks), what
// lands on the chip, and every way a run can fail, with its messages, its
// retry and its result. These runs do not read the part back (the
// read-back has tests of its own), so that each log shows the programming
// exchange alone: the blocks, and the status read that closes every run of
// contiguous blocks.
#include "devops_fixture.h"

#include "data/objfile.h"

namespace {

constexpr uint32_t ChipBytes = 0x2000;  // type 8

class Programming : public DeviceOps {
protected:
    // These runs are not read back, unless a test says so.
    bool verify_ = false;
    // Type 8 addresses 8 KB, so every address of these tests reaches the
    // chip unmasked.
    ProgramCode ProgramFile(const std::string& content, int16_t kind, uint32_t start = 0x1000,
                            const char* name = "prog.obj") {
        WriteFile(name, content);
        address_ = start;
        return ProgramEprom(name, kind, &address_, 8, &LinkBusy, verify_, &readBack_);
    }
    ProgramCode ProgramRam(uint32_t base, uint32_t top, uint32_t start, int16_t type = 8) {
        ::Setup.RamBaseAddress = base;
        ::Setup.RamTopAddress = top;
        address_ = start;
        return ProgramEprom("", SourceRam, &address_, type, &LinkBusy, verify_, &readBack_);
    }
    uint32_t address_ = 0;
    VerifyOutcome readBack_ = VerifyNotRun;
};

// A whole batch bar: the empty cells, a carriage return, 68 full cells and
// the line feed, as CP437 bytes.
std::string FullBar() {
    std::string bar;
    bar += std::string(68, '\xB0') + "\r";
    bar += std::string(68, '\xDB');
    return bar + "\n";
}

struct FileCase {
    const char* what;
    int16_t kind;
    std::string content;
    const char* log;  // the requests after SelectDevice, signature and information
};

class FileSources : public Programming, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileSources, SendsTheBlocksAndAddressesTheFileNeeds) {
    const FileCase& c = GetParam();
    ASSERT_EQ(ProgramFile(c.content, c.kind), ProgramDone);
    EXPECT_EQ(Log(), std::string("03:1000 04:8 10 11") + (c.log[0] ? " " : "") + c.log);
    EXPECT_NE(Stdout().find(FullBar()), std::string::npos) << Stdout();
    ExpectCleanExchange();
}

const std::vector<uint8_t> A = Pattern(16, 1), B = Pattern(16, 2),
                           C = Pattern(70, 3);

INSTANTIATE_TEST_SUITE_P(
    Records, FileSources,
    ::testing::Values(
        FileCase{"contiguous", KindHex, HexRecord(0, A) + HexRecord(0x10, B) + HexEnd(),
                 "06:16@1000 06:16@1010 07"},
        FileCase{"gap", KindHex, HexRecord(0, A) + HexRecord(0x100, B) + HexEnd(),
                 "06:16@1000 07 03:1100 06:16@1100 07"},
        FileCase{"long record", KindHex, HexRecord(0, C) + HexEnd(),
                 "06:32@1000 06:32@1020 06:6@1040 07"},
        // An empty record moves nothing: the next one is still contiguous.
        FileCase{"empty record", KindHex,
                 HexRecord(0, A) + HexRecord(0x10, {}) + HexRecord(0x10, B) +
                     HexEnd(),
                 "06:16@1000 06:16@1010 07"},
        // A first record away from 0 is a gap too.
        FileCase{"offset start", KindHex, HexRecord(0x40, A) + HexEnd(),
                 "03:1040 06:16@1040 07"},
        FileCase{"S1", KindMs1, "S107000001020304EE\r\nS9030000FC\r\n", "06:4@1000 07"}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(Programming, PutsTheRecordsAtTheStartAddressPlusTheirOwn) {
    ASSERT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x100, C) + HexEnd(), KindHex, 0x1800), ProgramDone);
    EXPECT_EQ(Chip(0x1800, 16), A);
    EXPECT_EQ(Chip(0x1900, 70), C);
    EXPECT_EQ(Chip(0x1810, 0xF0), std::vector<uint8_t>(0xF0, 0xFF));
    EXPECT_EQ(address_, 0x1800u);
}

TEST_F(Programming, BinaryFileGoesByteForByte) {
    std::vector<uint8_t> bytes = Pattern(40);
    bytes[3] = 0x0D;
    bytes[4] = 0x0A;
    bytes[5] = 0x1A;
    ASSERT_EQ(ProgramFile(std::string(bytes.begin(), bytes.end()), KindBin, 0x300, "prog.bin"), ProgramDone);
    EXPECT_EQ(Chip(0x300, 40), bytes);
    EXPECT_EQ(Model.commandCounts[ProgCmdSetAddress], 1);
    ExpectCleanExchange();
}

struct BadFile {
    const char* what;
    std::string content;  // nullptr-like "<none>": no file at all
    ProgramCode result;
    bool sends;           // whether the programmer hears anything
};

class BadFiles : public Programming, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, EndWithTheFileResultAndProgramNothing) {
    const BadFile& c = GetParam();
    address_ = 0x1000;
    ProgramCode result;
    if (c.content == "<none>") {
        result = ProgramEprom("missing.hex", KindHex, &address_, 0, &LinkBusy, verify_);
    } else {
        result = ProgramFile(c.content, KindHex);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 0);
    EXPECT_EQ(Model.logTotal > 0, c.sends) << Log();
    EXPECT_EQ(Stdout().find("<Enter>-riprova"), std::string::npos);
    EXPECT_EQ(Chip(0x1000, 16), std::vector<uint8_t>(16, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(BadFile{"missing", "<none>", ProgramFileError, false},
                      BadFile{"empty", "", ProgramFileError, false},
                      BadFile{"only_end", ":00000001FF\r\n", ProgramFileError, false},
                      BadFile{"bad_checksum", ":0400000001020304F0\r\n", ProgramSyntax, false},
                      BadFile{"not_hex", "garbage", ProgramSyntax, false}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.what); });

// The whole file is read before the programmer hears anything: a broken
// record on line 20 leaves the part as it was, not half programmed, and so
// does data past the end of the part (type 8, the 87C54, holds 16 KB: 4000h
// from the start 1000h is 3000h into the file), named by its address in the
// file.
// The operation shows nothing of its own: the caller names the fault.
struct UnfitFile {
    const char* what;
    std::string content;
    ProgramCode result;
    int64_t beyond;  // the file's first address past the part, or -1
};

class UnfitFiles : public Programming, public ::testing::WithParamInterface<UnfitFile> {};

TEST_P(UnfitFiles, LeaveThePartUntouched) {
    EXPECT_EQ(ProgramFile(GetParam().content, KindHex), GetParam().result);
    EXPECT_EQ(Model.logTotal, 0) << Log();
    EXPECT_EQ(Chip(0, ChipBytes), std::vector<uint8_t>(ChipBytes, 0xFF));
    if (GetParam().beyond >= 0) {
        EXPECT_EQ(address_, static_cast<uint32_t>(GetParam().beyond));
    }
    EXPECT_EQ(Stdout().find("Errore"), std::string::npos) << Stdout();
    EXPECT_EQ(Stdout().find("<Enter>-riprova"), std::string::npos);
}

// The check names the record's line and the first address given twice.
TEST_F(Programming, ARepeatedAddressNamesItsLineAndAddress) {
    FileProblemClear();
    EXPECT_EQ(ProgramFile(HexRecord(0x100, Pattern(16, 1)) + HexRecord(0x108, Pattern(16, 2)) + HexEnd(), KindHex),
              ProgramSyntax);
    EXPECT_STREQ(FileProblemReason(), "riga 2: indirizzo ripetuto 00108");
}

std::string NineteenRecords() {
    std::string text;
    for (uint16_t i = 0; i < 19; i++) text += HexRecord(static_cast<uint16_t>(i * 16), Pattern(16, static_cast<uint8_t>(i)));
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnfitFiles,
    ::testing::Values(
        UnfitFile{"checksum_on_line_20", NineteenRecords() + ":0400000001020304F0\r\n" + HexEnd(), ProgramSyntax, -1},
        UnfitFile{"no_end_record", NineteenRecords(), ProgramSyntax, -1},
        UnfitFile{"last_byte_past_the_end", HexRecord(0, A) + HexRecord(0x2FF1, A) + HexEnd(), ProgramBeyondPart,
                  0x3000},
        UnfitFile{"record_far_past_the_end", HexRecord(0, A) + HexRecord(0xFFF0, A) + HexEnd(), ProgramBeyondPart,
                  0xFFF0},
        UnfitFile{"line_repeated", NineteenRecords() + HexRecord(0x40, Pattern(16, 4)) + HexEnd(), ProgramSyntax, -1},
        UnfitFile{"records_overlap", HexRecord(0x100, Pattern(16, 1)) + HexRecord(0x108, Pattern(16, 2)) + HexEnd(),
                  ProgramSyntax, -1}),
    [](const ::testing::TestParamInfo<UnfitFile>& info) { return std::string(info.param.what); });

// The RAM source past the end of the part: 40h bytes from 3FE0h on type 8
// (16 KB) leave 20h inside; the first byte beyond is RAM address 120h.
TEST_F(Programming, RamRangePastThePartIsRefusedWithItsRamAddress) {
    PutRam(0x100, Pattern(0x40));
    EXPECT_EQ(ProgramRam(0x100, 0x13F, 0x3FE0), ProgramBeyondPart);
    EXPECT_EQ(address_, 0x120u);
    EXPECT_EQ(Model.logTotal, 0);
    EXPECT_EQ(Stdout().find("Errore"), std::string::npos) << Stdout();
}

// The first WriteBlock will not program; the status says 10h. The user is
// told the failing address within the part and asked; Enter runs the
// whole file again from the start address.
TEST_F(Programming, ProgrammingFailureAsksAndEnterRunsTheFileAgain) {
    Model.faults.failProgramAt = 0x1005;
    // The keys for the two messages come with the status, so that the Esc
    // polls of the run cannot take them.
    Trigger = {ProgCmdReadStatus, 1, 0, [] {
                   Model.faults.failProgramAt = -1;
                   KeyboardFeedText("x\r");
               }};
    ASSERT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x10, B) + HexEnd(), KindHex), ProgramDone);
    std::string out = Stdout();
    EXPECT_NE(out.find("Errore di programmazione all' indirizzo 01005 Tasto > \n"), std::string::npos) << out;
    EXPECT_NE(out.find("<Enter>-riprova  <nonEnter>-annulla  Tasto > \n"), std::string::npos);
    // The failing block, the status, then a fresh selection (with a new look
    // at the part) and the whole file.
    EXPECT_EQ(Log(), "03:1000 04:8 10 11 06:16@1000 07 03:1000 04:8 10 06:16@1000 06:16@1010 07");
    EXPECT_EQ(Model.resyncs, 1);
    EXPECT_EQ(Chip(0x1000, 16), A);
    EXPECT_EQ(address_, 0x1000u);
}

TEST_F(Programming, ProgrammingFailureDeclinedKeepsTheFailingAddress) {
    Model.faults.failProgramAt = 0x1013;
    Trigger = {ProgCmdReadStatus, 1, 0, [] { KeyboardFeedText("xn"); }};
    EXPECT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x10, B) + HexEnd(), KindHex), ProgramFailed);
    EXPECT_EQ(address_, 0x1013u);
    EXPECT_EQ(Model.resyncs, 0);
    EXPECT_EQ(Log(), "03:1000 04:8 10 11 06:16@1000 06:16@1010 07");
    EXPECT_NE(Stdout().find("Errore di programmazione all' indirizzo 01013"), std::string::npos);
}

TEST_F(Programming, OverCurrentIsNeverRetriedSilently) {
    Model.faults.overCurrent = true;
    EXPECT_EQ(ProgramFile(HexRecord(0, A) + HexEnd(), KindHex), ProgramFailed);
    EXPECT_EQ(Model.resyncs, 0);
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 1);
    EXPECT_EQ(Occurrences(Stdout(), "<Enter>-riprova"), 1u);
}

// A block whose acknowledge is lost: the status shows nothing wrong, so the
// link is resynchronised, the address and type sent again and the same
// block programmed once more.
TEST_F(Programming, LostAcknowledgeIsRecoveredInPlace) {
    Trigger = {ProgCmdInfo, 1, 0, [] { Model.faults.dropNthOut = Model.bytesOut + 1; }};
    ASSERT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x10, B) + HexEnd(), KindHex), ProgramDone);
    EXPECT_EQ(Log(), "03:1000 04:8 10 11 06:16@1000 07 03:1000 04:8 10 06:16@1000 06:16@1010 07");
    EXPECT_EQ(Model.resyncs, 1);
    EXPECT_EQ(Chip(0x1000, 32), [] {
        std::vector<uint8_t> both = A;
        both.insert(both.end(), B.begin(), B.end());
        return both;
    }());
    EXPECT_NE(Stdout().find("Velocita' impostata = 57600\n"), std::string::npos) << Stdout();
}

// A garbled byte in the signature or information reply ends that reply on
// the host's side while the programmer still waits for the rest. Here the
// first request after it is SetAddress (883h): 03h, 83h, 08h, 00h, 02h,
// which a programmer caught in a reply reads as garbage followed by a
// complete SetCalibration, acknowledged as if the address had been taken.
// The link must be put back in step before the data goes out.
struct CutReply {
    const char* what;
    uint8_t before;   // the command that ends just before the reply
    int64_t garbled;  // which byte of the reply, 1 = its count
    // Whether every request reaches the programmer as sent: a cut signature
    // makes it misread the information request, which follows as always.
    bool clean;
};

class CutReplies : public Programming, public ::testing::WithParamInterface<CutReply> {};

int64_t GarbledByte = 0;

TEST_P(CutReplies, AreResynchronisedBeforeTheData) {
    GarbledByte = GetParam().garbled;
    Trigger = {GetParam().before, 1, 0, [] { Model.faults.corruptNthOut = Model.bytesOut + GarbledByte; }};
    ASSERT_EQ(ProgramFile(HexRecord(0x83, A) + HexEnd(), KindHex, 0x800), ProgramDone);
    EXPECT_EQ(Chip(0x883, 16), A);
    EXPECT_EQ(Chip(0x800, 0x83), std::vector<uint8_t>(0x83, 0xFF));
    EXPECT_EQ(Model.commandCounts[ProgCmdCalibration], 0);
    EXPECT_EQ(Model.resyncs, 1);
    if (GetParam().clean) ExpectCleanExchange();
}

INSTANTIATE_TEST_SUITE_P(Replies, CutReplies,
                         ::testing::Values(CutReply{"signature", ProgCmdSetType, 5, false},
                                           CutReply{"information", ProgCmdSignature, 7, true}),
                         [](const ::testing::TestParamInfo<CutReply>& info) { return std::string(info.param.what); });

// The programmer goes silent in the middle: the status cannot be read
// (result 3), and a retry whose selection fails again asks again.
TEST_F(Programming, SilentProgrammerIsACommunicationFailureAskedAgainOnRetry) {
    Trigger = {ProgCmdWriteBlock, 1, 0, [] {
                   Model.faults.silent = true;
                   KeyboardFeedText("x\rxq");
               }};
    EXPECT_EQ(ProgramFile(HexRecord(0, C) + HexEnd(), KindHex), ProgramLinkError);
    std::string out = Stdout();
    EXPECT_EQ(Occurrences(out, "Errore di comunicazione col programmatore. Tasto > \n"), 2u) << out;
    EXPECT_EQ(Occurrences(out, "<Enter>-riprova  <nonEnter>-annulla  Tasto > \n"), 2u);
    EXPECT_EQ(KeyboardPending(), 0u);
}

TEST_F(Programming, FailedSelectionEndsAtOnceWithoutPrompt) {
    Model.faults.silent = true;
    EXPECT_EQ(ProgramFile(HexRecord(0, A) + HexEnd(), KindHex), ProgramLinkError);
    EXPECT_EQ(Stdout().find("<Enter>-riprova"), std::string::npos);
    EXPECT_EQ(Stdout().find("Errore di comunicazione"), std::string::npos);
}

// Esc arrives while the second of four records is being programmed: that
// record is finished, then the run stops with result 0 and the bar is left
// as it was. Only half the file is on the part: nothing is read back (a
// read of what went out would pass) and the run is not a verified part.
TEST_F(Programming, EscStopsAfterTheCurrentRecord) {
    Trigger = {ProgCmdWriteBlock, 4, 0, FeedEsc};
    std::string file = HexRecord(0, C) + HexRecord(0x46, C) + HexRecord(0x8C, C) + HexRecord(0xD2, C) + HexEnd();
    EXPECT_EQ(ProgramFile(file, KindHex), ProgramDone);
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 6);
    EXPECT_EQ(Chip(0x1046, 70), C);
    EXPECT_EQ(Chip(0x108C, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(Stdout().find(FullBar()), std::string::npos);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
    EXPECT_EQ(readBack_, VerifyStopped);
}

TEST_F(Programming, OtherKeysDoNotStopTheRun) {
    Trigger = {ProgCmdWriteBlock, 1, 0, [] {
                   KeyboardFeedText("a");
                   KeyboardFeedExtended(0x1B);  // an extended key whose scan code is 1Bh
               }};
    EXPECT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x10, B) + HexRecord(0x20, A) + HexRecord(0x30, B) + HexEnd(),
                          KindHex),
              ProgramDone);
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 4);
}

// On the screen a run stopped by a failure leaves its bar standing; the
// prompt's answer is followed by blanking the bar row, labels and all.
TEST_F(Programming, OnScreenTheFailedRunsBarRowIsErased) {
    ::Setup.BatchMode = 0;
    FrontEndUse(&ScreenFrontEnd);
    Model.faults.failProgramAt = 0x1013;
    Trigger = {ProgCmdReadStatus, 1, 0, [] {
                   char row[ScreenColumns + 1];
                   ConsoleRowText(14, row);
                   EXPECT_EQ(std::string(row, 2, 2), "0%");  // the bar is up while the status is read
                   KeyboardFeedText("xn");
               }};
    EXPECT_EQ(ProgramFile(HexRecord(0, A) + HexRecord(0x10, B) + HexEnd(), KindHex), ProgramFailed);
    char row[ScreenColumns + 1];
    ConsoleRowText(14, row);
    EXPECT_EQ(std::string(row), std::string(ScreenColumns, ' '));
    EXPECT_EQ(ConsoleCellAt(2, 14) >> 8, ::Setup.TextColor >> 8);
    EXPECT_EQ(ConsoleCellAt(79, 14) >> 8, ::Setup.TextColor >> 8);
}

// RAM source: 0..5Fh with 20h..3Fh erased and SwapFf off.
TEST_F(Programming, RamSourceSkipsErasedBlocksWithAnAddress) {
    std::vector<uint8_t> image = Pattern(0x60);
    std::fill(image.begin() + 0x20, image.begin() + 0x40, 0xFF);
    PutRam(0x100, image);
    ::Setup.SwapFf = 0;
    ASSERT_EQ(ProgramRam(0x100, 0x15F, 0x1000), ProgramDone);
    EXPECT_EQ(Log(), "03:1000 04:8 10 06:32@1000 07 03:1040 06:32@1040 07");
    EXPECT_EQ(Chip(0x1000, 0x60), image);
    EXPECT_EQ(address_, 0x1060u);
    EXPECT_NE(Stdout().find(FullBar()), std::string::npos);
    ExpectCleanExchange();
}

TEST_F(Programming, RamSourceWithSwapFfProgramsEveryBlock) {
    PutRam(0, Pattern(0x100));
    ASSERT_EQ(ProgramRam(0, 0xFF, 0), ProgramDone);
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 8);
    EXPECT_EQ(Model.commandCounts[ProgCmdSetAddress], 1);
    EXPECT_EQ(Chip(0, 0x100), Pattern(0x100));
}

TEST_F(Programming, EmptyRamRangeOnlySelects) {
    EXPECT_EQ(ProgramRam(0x200, 0x1FF, 0), ProgramDone);
    EXPECT_EQ(Log(), "03:0 04:8 10");
    EXPECT_EQ(Stdout(), "");
}

// When moving the address past a skipped block fails, the recovery puts
// the address behind the block and sends no data for it.
TEST_F(Programming, RamSkipRecoveryMovesTheAddressWithoutData) {
    std::vector<uint8_t> image = Pattern(0x60);
    std::fill(image.begin() + 0x20, image.begin() + 0x40, 0xFF);
    PutRam(0, image);
    ::Setup.SwapFf = 0;
    // The acknowledge lost is the skip's, after the status read that ends
    // the first run of blocks.
    Trigger = {ProgCmdReadStatus, 1, 0, [] { Model.faults.dropNthOut = Model.bytesOut + 1; }};
    ASSERT_EQ(ProgramRam(0, 0x5F, 0x1000), ProgramDone);
    EXPECT_EQ(Log(), "03:1000 04:8 10 06:32@1000 07 03:1040 07 03:1040 04:8 10 06:32@1040 07");
    EXPECT_EQ(Chip(0x1000, 0x60), image);
}

TEST_F(Programming, RamProgrammingFailureNamesTheAddressAndRetries) {
    PutRam(0, Pattern(0x40));
    Model.faults.failProgramAt = 0x1025;
    Trigger = {ProgCmdReadStatus, 1, 0, [] {
                   Model.faults.failProgramAt = -1;
                   KeyboardFeedText("x\r");
               }};
    ASSERT_EQ(ProgramRam(0, 0x3F, 0x1000, 13), ProgramDone);
    EXPECT_NE(Stdout().find("Errore di programmazione all' indirizzo 01025"), std::string::npos) << Stdout();
    EXPECT_EQ(Log(), "03:1000 04:13 10 06:32@1000 06:32@1020 07 03:1000 04:13 10 06:32@1000 06:32@1020 07");
    EXPECT_EQ(Chip(0x1000, 0x40), Pattern(0x40));
    EXPECT_EQ(address_, 0x1040u);
}

// Esc during the RAM source: the block in hand is finished and the bar is
// completed all the same.
TEST_F(Programming, RamEscStopsAfterTheCurrentBlockAndCompletesTheBar) {
    PutRam(0, Pattern(0x100));
    Trigger = {ProgCmdWriteBlock, 2, 0, FeedEsc};
    EXPECT_EQ(ProgramRam(0, 0xFF, 0), ProgramDone);
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 2);
    EXPECT_EQ(address_, 0x40u);
    EXPECT_NE(Stdout().find(FullBar()), std::string::npos);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
    EXPECT_EQ(readBack_, VerifyStopped);
}

}  // namespace

namespace {

// Programming pulses longer than a character: 400 us a byte against 191 us
// a character at 57600, so the programmer falls behind inside every block
// and raises busy. The host here sends a block faster than the line
// carries it and sees a busy only after its end handshake, where it takes
// one 01h, 00h and no more: the programmer must not raise another busy
// before the host has read the last one. The 87C54's 16 KB go through
// without a single recovery.
TEST_F(Programming, LongPulsesAt57600GoThroughWithoutARecovery) {
    ASSERT_TRUE(ChangeSpeed(57600));
    Model.wireTime = true;
    Model.simulateTp = true;
    Model.tpMicros = 400;
    std::vector<uint8_t> firmware(0x4000);
    std::mt19937 rng(7);
    for (uint8_t& b : firmware) b = static_cast<uint8_t>(rng() % 255);
    std::string file;
    for (uint32_t at = 0; at < firmware.size(); at += 32)
        file += HexRecord(static_cast<uint16_t>(at), std::vector<uint8_t>(firmware.begin() + at, firmware.begin() + at + 32));
    WriteFile("big.hex", file + HexEnd());
    address_ = 0;
    ASSERT_EQ(ProgramEprom("big.hex", KindHex, &address_, 8, &LinkBusy, true), ProgramDone) << Stdout().substr(0, 2000);
    EXPECT_EQ(Model.resyncs, 0);
    EXPECT_EQ(Chip(0, 0x4000), firmware);
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
}

}  // namespace
