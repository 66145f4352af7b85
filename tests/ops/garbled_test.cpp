// Requests that reach the programmer as a WriteBlock (06h): a ReadStatus,
// a ReadBlock, a Beep one or two bits away, or a 02h that asks for a reply
// byte. The programmer then takes the host's next bytes as a count and
// data and burns them at its pointer. Over every request of a program, a
// read and two compares, each turned into 06h once (and with the status
// that follows garbled as well): every run ends right, or fails naming the
// stretch the programmer wrote; none ends as a good part, an equal compare
// or a read over a cell changed behind the host's back.
#include <cstdio>
#include <functional>
#include <map>

#include "common/devicetypes.h"
#include "data/objfile.h"
#include "link/devops_fixture.h"
#include "ops/operations.h"

namespace {

constexpr int16_t Type = 8;  // 87C54: 16 KB, Tp of 0.5 ms
constexpr uint32_t ReadAt = 0x40;
constexpr int32_t ReadLength = 0x80;

struct GarbledJob {
    const char* name;
    bool programs;
    std::function<void()> prepare;
    std::function<OpResult()> run;
};

class Garbled : public DeviceOps {
protected:
    void SetUp() override {
        DeviceOps::SetUp();
        OpsReset();
        Ops.beeps = true;
    }

    static std::string ProgramFile() {
        return HexRecord(0x40, Pattern(40)) + HexRecord(0x100, Pattern(20, 9)) + HexEnd();
    }
    static std::vector<uint8_t> Programmed() {
        std::vector<uint8_t> chip(0x2000, 0xFF);
        std::vector<uint8_t> a = Pattern(40), b = Pattern(20, 9);
        std::copy(a.begin(), a.end(), chip.begin() + 0x40);
        std::copy(b.begin(), b.end(), chip.begin() + 0x100);
        return chip;
    }

    static std::vector<GarbledJob> Jobs() {
        auto blank = [] { std::memset(Model.memory, 0xFF, sizeof Model.memory); };
        auto programmed = [] {
            std::vector<uint8_t> chip = Programmed();
            std::memset(Model.memory, 0xFF, sizeof Model.memory);
            std::copy(chip.begin(), chip.end(), Model.memory);
            ::Setup.RamBaseAddress = 0x4000;
            PutRam(0x4000, std::vector<uint8_t>(chip.begin() + ReadAt, chip.begin() + ReadAt + ReadLength));
        };
        return {
            {"program", true, blank, [] { return ProgramPart("prog.hex", KindHex, 0, Type, true); }},
            {"read", false, programmed, [] { return ReadPart("", true, ReadAt, ReadLength, Type, 0x4000); }},
            {"compare with the image", false, programmed, [] { return ComparePart(ReadAt, ReadLength, Type); }},
            {"compare with the file", false, programmed,
             [] { return CompareFilePart("prog.hex", KindHex, 0, Type, 60); }},
        };
    }

    // Back to a programmer in step at power-on settings, its log empty.
    void Fresh() {
        Model.faults = ModelFaults{};
        Model.faults.failProgramAt = -1;
        Model.faults.alterMask = 0x01;
        Resynchronise();
        CommandsReset();
        Model.logCount = 0;
        Model.programmedCount = 0;
        Model.stray = Model.strayChanged = 0;
        Model.turned = 0;
        ConsoleClearCapturedStdout();
    }

    // Requests of a clean run by code, as the host sent them.
    static std::map<uint8_t, int> Requests() {
        std::map<uint8_t, int> count;
        for (int32_t i = 0; i < Model.logCount; i++) count[Model.log[i].hostCode]++;
        return count;
    }

    // The run under the faults, and what it must have come to.
    void Check(const GarbledJob& job, const std::string& trace, int* failed) {
        SCOPED_TRACE(trace);
        OpResult r = job.run();
        bool stray = r.outcome == Outcome::StrayWrite;
        bool good = r.outcome == Outcome::Done;
        ExpectStrayNamed(good, stray);
        if (good && job.programs) {
            EXPECT_EQ(Chip(0, 0x2000), Programmed()) << Log();
        } else if (good && std::string(job.name) == "read") {
            EXPECT_EQ(Ram(0x4000, ReadLength), Chip(ReadAt, ReadLength)) << Log();
        }
        // Nothing else than a failure said so is left.
        if (!good) {
            ++*failed;
            EXPECT_NE(r.outcome, Outcome::Stopped);
            if (stray && !r.unknownStretch) {
                EXPECT_LE(r.address, r.lastAddress);
                char text[96];
                StretchMessage(text, sizeof text, "a ", "?", r, Type);
                EXPECT_EQ(std::string(text).size(), r.address == r.lastAddress ? 7u : 13u) << text;
            }
        }
    }
};

TEST_F(Garbled, EveryRequestTurnedIntoAWriteBlockEndsRightOrNamesTheStretch) {
    WriteFile("prog.hex", ProgramFile());
    int runs = 0;
    int failed = 0;
    int changed = 0;
    for (const GarbledJob& job : Jobs()) {
        Fresh();
        job.prepare();
        ASSERT_EQ(job.run().outcome, Outcome::Done) << job.name;
        std::map<uint8_t, int> requests = Requests();
        for (const auto& [code, count] : requests) {
            if (code == ProgCmdWriteBlock || code == ProgCmdChangeSpeed) continue;
            for (int nth = 1; nth <= count && !HasFailure(); ++nth) {
                for (int second = 0; second < 2; ++second) {
                    Fresh();
                    job.prepare();
                    Model.faults.turns[0] = ModelTurn{code, ProgCmdWriteBlock, nth, true, 0};
                    // The status read that follows the failure, garbled too.
                    if (second == 1) Model.faults.turns[1] = ModelTurn{ProgCmdReadStatus, ProgCmdWriteBlock, 1, true, 0};
                    char trace[96];
                    std::snprintf(trace, sizeof trace, "%s: request %02Xh #%d into 06h%s", job.name, code, nth,
                                  second == 1 ? ", and the first status" : "");
                    Check(job, trace, &failed);
                    ++runs;
                    if (!StrayChanges().empty()) ++changed;
                }
            }
        }
    }
    std::printf("%d runs, %d failed and said so (%d had the part changed by the programmer), the rest right\n", runs,
                failed, changed);
}

// The 02h that ask for reply bytes and end requests, each turned into 06h.
TEST_F(Garbled, EveryReplyRequestTurnedIntoAWriteBlockEndsRightOrNamesTheStretch) {
    WriteFile("prog.hex", ProgramFile());
    int runs = 0;
    int failed = 0;
    for (const GarbledJob& job : Jobs()) {
        Fresh();
        job.prepare();
        int64_t before = Model.bytesIn;
        ASSERT_EQ(job.run().outcome, Outcome::Done) << job.name;
        // An upper bound on the 02h bytes of the run: every byte in.
        int64_t bytes = Model.bytesIn - before;
        for (int nth = 1; nth <= bytes && !HasFailure(); nth += 3) {
            Fresh();
            job.prepare();
            Model.faults.turns[0] = ModelTurn{0x02, ProgCmdWriteBlock, nth, false, 0};
            char trace[96];
            std::snprintf(trace, sizeof trace, "%s: 02h #%d into 06h", job.name, nth);
            Check(job, trace, &failed);
            if (Model.turned == 0) break;  // past the last 02h
            ++runs;
        }
    }
    std::printf("%d runs, %d failed and said so, the rest right\n", runs, failed);
}

// The one the host cannot see at all: a ReadBlock taken as a WriteBlock
// burns the 02h that asks for its first byte into the part. The read names
// the stretch; the part was changed, and nothing passes for a good read.
TEST_F(Garbled, AReadTakenAsAWriteNamesTheStretchItBurnt) {
    std::vector<uint8_t> chip = Pattern(0x80);
    PutChip(ReadAt, chip);
    Model.faults.turns[0] = ModelTurn{ProgCmdReadBlock, ProgCmdWriteBlock, 2, true, 0};
    OpResult r = ReadPart("", true, ReadAt, ReadLength, Type, 0x4000);
    ASSERT_EQ(r.outcome, Outcome::StrayWrite) << Log();
    EXPECT_EQ(r.address, ReadAt + 0x20);
    EXPECT_EQ(Model.memory[ReadAt + 0x20], chip[0x20] & 0x02);
    ASSERT_FALSE(StrayChanges().empty());
    ExpectStrayNamed(false, true);
    // The bytes that ended the request were FFh: they changed nothing.
    for (int32_t i = 0; i < Model.programmedCount; i++) {
        const ModelProgrammed& b = Model.programmed[i];
        if (b.address != ReadAt + 0x20) {
            EXPECT_EQ(b.value, 0xFF) << std::hex << b.address;
        }
    }
}

// A ReadStatus taken as a WriteBlock at the end of a programming run burns
// only the FFh that end it: the whole part is read back after the
// recovery, and the part passes.
TEST_F(Garbled, AStatusTakenAsAWriteBurnsNothingAndThePartIsReadWhole) {
    WriteFile("prog.hex", ProgramFile());
    Model.faults.turns[0] = ModelTurn{ProgCmdReadStatus, ProgCmdWriteBlock, 1, true, 0};
    OpResult r = ProgramPart("prog.hex", KindHex, 0, Type, true);
    EXPECT_EQ(r.outcome, Outcome::Done) << Log();
    EXPECT_EQ(Model.turned, 1);
    EXPECT_GT(Model.stray, 0);
    EXPECT_EQ(Model.strayChanged, 0);
    EXPECT_EQ(Chip(0, 0x2000), Programmed());
    // The read-back covered the whole part: 16 KB in blocks of 32.
    EXPECT_GE(Model.commandCounts[ProgCmdReadBlock], static_cast<int64_t>(PartMemorySize(Type) / 32));
}

// Without a failure nothing more is read than the file's bytes.
TEST_F(Garbled, ACleanRunReadsBackOnlyTheFile) {
    WriteFile("prog.hex", ProgramFile());
    EXPECT_EQ(ProgramPart("prog.hex", KindHex, 0, Type, true).outcome, Outcome::Done);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 3);  // 40 bytes in two blocks, 20 in one
    ExpectCleanExchange();
}

// A difference the line made up (a byte altered toward the host, on a line
// without parity) does not repeat: a fault of the line, not of the part.
TEST_F(Garbled, ADifferenceThatDoesNotRepeatIsTheLines) {
    WriteFile("prog.hex", ProgramFile());
    PutChip(0, Programmed());
    // The second address is the first record's: the next bytes out are
    // its first block's.
    Trigger = {ProgCmdSetAddress, 2, 0, [] {
                   Model.faults.alterNthOut = Model.bytesOut + 5;
                   Model.faults.alterMask = 0x10;
               }};
    OpResult r = CompareFilePart("prog.hex", KindHex, 0, Type, 60);
    EXPECT_EQ(r.outcome, Outcome::LineFault) << Log();
    EXPECT_EQ(Model.alteredOut, 1);
    EXPECT_EQ(r.address, 0x44u);
    EXPECT_EQ(Stdout().find("Errore di confronto"), std::string::npos) << Stdout();
}

}  // namespace
