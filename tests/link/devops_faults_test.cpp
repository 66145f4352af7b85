// Many program, read and compare runs over a line that drops bytes, garbles
// them (the receiver sees a line error), and a programmer that raises busy
// in storms and late before its acknowledge. Everything runs on the virtual
// clock. No run may hang; a run that reports success must have left the
// chip, the file or the RAM image exactly right; every other run must
// report its failure.
//
// Two soaks. In the first, only bytes toward the host suffer: the host asks
// for every byte it gets, so each such fault must be noticed, and a success
// must be exact, always. In the second, bytes toward the programmer suffer
// too. A request byte lost there makes the programmer read the rest of the
// request as commands of its own, and now and then those happen to form a
// complete command that the host's end 02h gets acknowledged (a block's
// last bytes reading as a beep, a lost 05h turning the read's count into a
// write). Nothing on the wire shows it; only reading back does, which
// programming does by itself: a programming run that reports success must
// have left the chip right in both soaks. For reading and comparing that
// soak still demands that no run hangs, that every result is one the
// operation may give and that failures are reported, and it counts the
// silent losses and holds them to a small share of the good runs.
#include "devops_fixture.h"

#include <random>

#include "data/objfile.h"
#include "data/srecwriter.h"

namespace {

constexpr int Runs = 1500;
constexpr int16_t SoakType = 8;        // 8 KB: every address below 2000h reaches the chip as it is
constexpr uint32_t ChipSize = 0x2000;
constexpr uint32_t RamSource = 0x1000;  // where programming from RAM takes its bytes
constexpr uint32_t RamTarget = 0x3000;  // where reading into RAM and comparing look
constexpr int64_t RunBoundMicros = 600LL * 1000000;  // virtual time one run may take at most

enum SoakOp { ProgramFromFile, ProgramFromRam, ReadIntoFile, ReadIntoRam, CompareEqual, CompareDifferent, OpCount };
const char* const OpNames[OpCount] = {"program file", "program RAM", "read file", "read RAM", "compare equal",
                                      "compare different"};

// The first two status reads of a run come with the keys for a retry (any
// key for the message, Enter for the prompt); later failures are declined
// by the Esc that an empty feed gives.
int RetriesLeft = 0;
void FeedRetryOnStatus(const ModelCommand* command) {
    if (command->code == ProgCmdReadStatus && RetriesLeft > 0) {
        RetriesLeft--;
        KeyboardFeedText("x\r");
    }
}

struct SoakTally {
    int good[OpCount] = {};
    int failed[OpCount] = {};
    int silentLosses = 0;
    int stuckBusy = 0;
    int strayNamed = 0;  // runs that ended naming a stretch a garbled request may have written
    int strayReal = 0;   // runs in which the programmer did change a cell behind the host's back
};

class Soak : public DeviceOps {
protected:
    std::mt19937 rng_{20261222};

    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
    double Rate(double most) { return most * static_cast<double>(Below(1001)) / 1000.0; }

    void RandomFaults(bool towardProgrammerToo) {
        ModelFaults f{};
        f.seed = rng_() | 1;
        f.failProgramAt = -1;
        if (towardProgrammerToo) {
            f.dropRate = Rate(0.002);
            f.corruptRate = Rate(0.002);
        } else {
            // One lost and one garbled byte toward the host somewhere in
            // the run, now and then.
            if (Below(2) == 0) f.dropNthOut = Model.bytesOut + 1 + Below(600);
            if (Below(2) == 0) f.corruptNthOut = Model.bytesOut + 1 + Below(600);
        }
        if (Below(3) == 0) {
            f.busyEvery = static_cast<int32_t>(2 + Below(12));
            // Mostly short; now and then longer than a receive may wait.
            f.busyMicros = static_cast<int32_t>(Below(4) == 0 ? 150000 + Below(300000) : 500 + Below(20000));
        }
        if (Below(3) == 0) {
            f.lateBusyRate = Rate(0.5);
            f.lateBusyMicros = static_cast<int32_t>(Below(4) == 0 ? 150000 + Below(300000) : 500 + Below(20000));
        }
        Model.faults = f;
    }
    static void NoFaults() {
        Model.faults = ModelFaults{};
        Model.faults.failProgramAt = -1;
    }

    // Data with a block of FFh in it now and then.
    std::vector<uint8_t> RandomData(uint32_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(Below(255));
        if (n > 64 && Below(2) == 0) std::fill(bytes.begin() + 32, bytes.begin() + 64, 0xFF);
        return bytes;
    }

    // A HEX file of a few records, some contiguous and some with gaps; the
    // chip it should give is built alongside.
    std::string RandomHexFile(uint32_t start, std::vector<uint8_t>* chip) {
        std::string file;
        uint32_t at = Below(64);
        int records = static_cast<int>(1 + Below(6));
        for (int r = 0; r < records; r++) {
            std::vector<uint8_t> data = RandomData(1 + Below(80));
            file += HexRecord(static_cast<uint16_t>(at), data);
            std::copy(data.begin(), data.end(), chip->begin() + start + at);
            at += static_cast<uint32_t>(data.size()) + (Below(2) == 0 ? 0 : Below(100));
        }
        return file + HexEnd();
    }

    // The S3 file a read of the chip's bytes from start must give.
    static std::string S3FileOf(const std::vector<uint8_t>& bytes, uint32_t start) {
        std::string text;
        for (uint32_t at = 0; at < bytes.size(); at += 32) {
            uint32_t n = static_cast<uint32_t>(bytes.size()) - at < 32 ? static_cast<uint32_t>(bytes.size()) - at : 32;
            std::vector<uint8_t> block(bytes.begin() + at, bytes.begin() + at + n);
            if (::Setup.SwapFf != 0 || !IsAllFF(block.data(), static_cast<int32_t>(n)))
                text += S3Line(start + at, block);
        }
        return text + S3ClosingRecord;
    }

    void RunSoak(bool towardProgrammerToo, SoakTally* tally);
};

void Soak::RunSoak(bool towardProgrammerToo, SoakTally* tally) {
    Model.onCommand = FeedRetryOnStatus;
    for (int run = 0; run < Runs && !HasFailure(); run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Every run starts from an erased chip and a link that works. A
        // failed run may have left the programmer in the middle of a
        // request, where the next bytes would land as data, and a lost 00h
        // leaves the busy flag set for good; neither belongs to the next run.
        NoFaults();
        if (LinkBusy != 0) tally->stuckBusy++;
        LinkBusy = 0;
        Resynchronise();
        std::memset(Model.memory, 0xFF, sizeof Model.memory);
        Model.logCount = 0;
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        ConsoleClearCapturedStdout();
        RetriesLeft = 2;
        ::Setup.SwapFf = static_cast<int16_t>(Below(2));

        SoakOp op = static_cast<SoakOp>(Below(OpCount));
        uint32_t length = 1 + Below(200);
        uint32_t start = Below(ChipSize - 0x600);  // room for the widest file
        std::vector<uint8_t> expectedChip(ChipSize, 0xFF);
        std::vector<uint8_t> content = RandomData(length);
        const char* outName = Below(2) == 0 ? "dump.ms3" : "dump.bin";
        std::vector<uint8_t> image;

        if (op == ProgramFromFile) {
            WriteFile("prog.hex", RandomHexFile(start, &expectedChip));
        } else if (op == ProgramFromRam) {
            ::Setup.RamBaseAddress = RamSource;
            ::Setup.RamTopAddress = RamSource + length - 1;
            PutRam(RamSource, content);
            std::copy(content.begin(), content.end(), expectedChip.begin() + start);
        } else {
            PutChip(start, content);
            ::Setup.RamBaseAddress = RamTarget;
            PutRam(RamTarget, std::vector<uint8_t>(0x200, 0xFF));
            if (op == CompareEqual || op == CompareDifferent) image = content;
            if (op == CompareDifferent) image[Below(length)] ^= 0x10;
            if (!image.empty()) PutRam(RamTarget, image);
        }

        RandomFaults(towardProgrammerToo);
        int64_t writesBefore = Model.commandCounts[ProgCmdWriteBlock];
            int64_t began = TimerMicros();
        uint32_t programAddress = start;
        int16_t result = 0;
        VerifyOutcome readBack = VerifyNotRun;
        switch (op) {
            case ProgramFromFile:
                result = Code(
                    ProgramEprom("prog.hex", KindHex, &programAddress, SoakType, &LinkBusy, true, &readBack));
                break;
            case ProgramFromRam:
                result =
                    Code(ProgramEprom("", SourceRam, &programAddress, SoakType, &LinkBusy, true, &readBack));
                break;
            case ReadIntoFile:
                result = Code(ReadEprom(outName, 0, start, static_cast<int32_t>(length), SoakType, &LinkBusy,
                                        ::Setup.RamBaseAddress));
                break;
            case ReadIntoRam:
                result = Code(ReadEprom("", 1, start, static_cast<int32_t>(length), SoakType, &LinkBusy,
                                        ::Setup.RamBaseAddress));
                break;
            default:
                result = Code(CompareEprom(start, static_cast<int32_t>(length), SoakType, &LinkBusy));
                break;
        }
        int64_t took = TimerMicros() - began;
        NoFaults();
        EXPECT_LT(took, RunBoundMicros) << OpNames[op];
        std::string out = Stdout();
        // What the chip holds now: a garbled request may have changed it.
        std::vector<uint8_t> chip = Chip(start, length);
        bool good = result == 0 || result == Code(CompareDiffer);
        (good ? tally->good : tally->failed)[op]++;
        bool programming = op == ProgramFromFile || op == ProgramFromRam;
        bool stray = result == (programming ? Code(ProgramStrayWrite) : Code(OpStrayWrite));
        if (stray) tally->strayNamed++;
        if (!StrayChanges().empty()) tally->strayReal++;
        // No run passes over a cell changed behind the host's back.
        ExpectStrayNamed(result == 0, stray);
        if (stray || result == (programming ? Code(ProgramLineFault) : Code(OpLineFault))) continue;

        switch (op) {
            case ProgramFromFile:
            case ProgramFromRam:
                if (result == Code(ProgramDone)) {
                    // Programming reads the part back: whatever the line
                    // did, a part reported good is good.
                    EXPECT_EQ(Chip(0, ChipSize), expectedChip) << OpNames[op] << "\n" << Log() << "\n" << out;
                    if (Chip(0, ChipSize) != expectedChip) tally->silentLosses++;
                } else if (result == Code(ProgramVerifyDiffer)) {
                    EXPECT_NE(out.find("Errore di confronto all' indirizzo "), std::string::npos) << out;
                } else if (readBack == VerifyFail) {
                    // The read-back could not go on: the caller reports it,
                    // and it is no good part.
                    EXPECT_TRUE(result == Code(ProgramLinkError) || result == Code(ProgramFailed)) << result;
                } else if (result == Code(ProgramLinkError)) {
                    // Told to the user, unless the selection before the first
                    // run failed: that result is the caller's to report, and
                    // nothing was programmed.
                    // (The status is read after any failed exchange.)
                    if (out.find("Errore di comunicazione col programmatore. Tasto > ") == std::string::npos) {
                        EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], writesBefore) << out;
                    }
                } else {
                    EXPECT_EQ(result, Code(ProgramFailed)) << OpNames[op];
                    EXPECT_NE(out.find("Errore di programmazione all' indirizzo "), std::string::npos) << out;
                }
                break;
            case ReadIntoFile:
            case ReadIntoRam: {
                std::vector<uint8_t> got = op == ReadIntoRam ? Ram(RamTarget, length) : std::vector<uint8_t>();
                if (result != Code(OpDone)) {
                    EXPECT_EQ(result, Code(OpLinkError)) << OpNames[op];
                } else if (op == ReadIntoRam) {
                    EXPECT_EQ(got, chip) << Log();
                } else {
                    EXPECT_EQ(ReadFile(outName), outName[5] == 'm' ? S3FileOf(chip, start)
                                                                   : std::string(chip.begin(), chip.end()))
                        << Log();
                }
                if (op == ReadIntoRam) {
                    EXPECT_EQ(Ram(RamTarget + length, 1), std::vector<uint8_t>{0xFF});
                }
                if (result == Code(OpDone) && chip != content) tally->silentLosses++;
                break;
            }
            default: {
                // Equal means equal, and a difference is the first one.
                size_t first = 0;
                while (first < length && chip[first] == image[first]) first++;
                if (result == Code(OpDone)) {
                    EXPECT_EQ(first, length) << OpNames[op] << "\n" << Log();
                } else if (result == Code(CompareDiffer)) {
                    char shown[16];
                    snprintf(shown, sizeof shown, "%05X", (start + static_cast<uint32_t>(first)) & (ChipSize - 1));
                    EXPECT_NE(out.find(std::string("Errore di confronto all' indirizzo ") + shown + " Tasto > "),
                              std::string::npos)
                        << out << "\n" << Log();
                    if (chip != content) tally->silentLosses++;
                } else {
                    EXPECT_EQ(result, Code(OpLinkError)) << OpNames[op];
                    EXPECT_EQ(out.find("Errore di confronto"), std::string::npos);
                }
                break;
            }
        }
    }
    Model.onCommand = nullptr;

    // Every operation must have met faults it survived and faults it
    // reported.
    for (int op = 0; op < OpCount; op++) {
        EXPECT_GT(tally->good[op], 0) << OpNames[op];
        EXPECT_GT(tally->failed[op], 0) << OpNames[op];
    }
}

TEST_F(Soak, FaultsTowardTheHostAreAlwaysNoticed) {
    SoakTally tally;
    RunSoak(false, &tally);
    EXPECT_EQ(tally.silentLosses, 0);
    std::printf("busy flag left set after %d runs\n", tally.stuckBusy);
}

TEST_F(Soak, FaultsBothWaysEndEveryRunAndRarelyPassUnseen) {
    SoakTally tally;
    RunSoak(true, &tally);
    int good = 0;
    for (int op = 0; op < OpCount; op++) good += tally.good[op];
    EXPECT_LE(tally.silentLosses * 100, good);
    std::printf("silent losses %d of %d good runs; busy flag left set after %d runs; %d runs named a stretch that may "
                "have been written, %d had cells changed behind the host's back\n",
                tally.silentLosses, good, tally.stuckBusy, tally.strayNamed, tally.strayReal);
}

}  // namespace
