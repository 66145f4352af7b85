// Faults that used to leave a wrong part or a wrong file behind a clean
// log: a request byte toward the programmer changed with no line error (a
// line without parity, or two bits flipped on one with it), so that the
// programmer takes another address or another type and acknowledges it;
// and a stray byte toward the host that cuts a WriteBlock short. Each run
// must end right, or failed with a message; a part is never left holding
// anything but the file's bytes and FFh.
#include "devops_fixture.h"

#include "data/objfile.h"

namespace {

constexpr int16_t ReadType = 8;  // 8 KB, signature 89585400h

class Silent : public DeviceOps {
protected:
    // Host bytes of a job without faults, to walk every position of it.
    template <typename Job>
    int64_t BytesOfCleanJob(Job job) {
        int64_t before = Model.bytesIn;
        job();
        return Model.bytesIn - before;
    }
    // Back to a link in step between runs: a failed run may leave the
    // programmer anywhere.
    static void Fresh() {
        Model.faults = ModelFaults{};
        Model.faults.failProgramAt = -1;
        LinkBusy = 0;
        Resynchronise();
        Model.logCount = 0;
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        ConsoleClearCapturedStdout();
    }
};

// SetAddress (100h) with its low byte changed on the way: the programmer
// reads from 101h and says nothing. The status after the run shows its
// pointer past the wrong place, and the run is read again from 100h.
TEST_F(Silent, GarbledAddressBeforeAReadIsReadAgainFromTheRightPlace) {
    PutChip(0x100, Pattern(0x80, 3));
    Model.faults.alterNthIn = 2;  // 03h, then the low address byte
    Model.faults.alterMask = 0x01;
    ASSERT_EQ(ReadEprom("dump.bin", 0, 0x100, 64, ReadType, &LinkBusy, ::Setup.RamBaseAddress), OpDone);
    EXPECT_EQ(Model.alteredIn, 1);
    EXPECT_EQ(ReadFile("dump.bin"), std::string(Model.memory + 0x100, Model.memory + 0x140));
    EXPECT_EQ(Model.resyncs, 1);
}

// The same on the middle byte: the compare would read erased cells at 000h
// that match an erased image, and pass over a device that differs.
TEST_F(Silent, GarbledAddressBeforeACompareCannotPassIt) {
    PutChip(0x100, Pattern(64, 5));
    ::Setup.RamBaseAddress = 0x1000;
    PutRam(0x1000, std::vector<uint8_t>(64, 0xFF));
    Model.faults.alterNthIn = 3;  // 03h, low byte, then the middle byte (01h)
    Model.faults.alterMask = 0x01;
    EXPECT_EQ(CompareEprom(0x100, 64, ReadType, &LinkBusy), CompareDiffer);
    EXPECT_NE(Stdout().find("Errore di confronto all' indirizzo 00100"), std::string::npos) << Stdout();
}

// A byte of a block read toward the host with a bit flipped: the 8E1 line
// shows it with a parity error, and the block is read again. (With the
// parity intact nothing in one read can show it.)
TEST_F(Silent, ReadByteFlippedTowardTheHostNeverReachesTheFile) {
    PutChip(0x200, Pattern(64, 7));
    auto job = [] { return ReadEprom("dump.bin", 0, 0x200, 64, ReadType, &LinkBusy, ::Setup.RamBaseAddress); };
    int64_t before = Model.bytesOut;
    ASSERT_EQ(job(), OpDone);
    int64_t bytes = Model.bytesOut - before;
    for (int64_t nth = 1; nth <= bytes && !HasFailure(); ++nth) {
        SCOPED_TRACE("byte " + std::to_string(nth));
        Fresh();
        Model.faults.corruptNthOut = Model.bytesOut + nth;
        DeviceCode result = job();
        if (result == OpDone) {
            EXPECT_EQ(ReadFile("dump.bin"), std::string(Model.memory + 0x200, Model.memory + 0x240));
        } else {
            EXPECT_EQ(result, OpLinkError);
        }
        // A byte garbled toward the host writes nothing.
        EXPECT_EQ(Model.stray, 0);
    }
}

// SetType (0) with its byte changed to 1: the part would be programmed as
// a Temic 87C51, with that type's pulses. Its signature says it is not, and
// nothing is programmed.
TEST_F(Silent, GarbledTypeBeforeProgrammingProgramsNothing) {
    WriteFile("prog.hex", HexRecord(0, Pattern(32)) + HexEnd());
    Model.faults.alterNthIn = 7;  // 03h and three address bytes, 02h, then 04h and the type
    Model.faults.alterMask = 0x01;
    uint32_t address = 0;
    EXPECT_NE(ProgramEprom("prog.hex", KindHex, &address, 0, &LinkBusy), ProgramDone);
    EXPECT_EQ(Model.alteredIn, 1);
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 0);
    EXPECT_EQ(Chip(0, 32), std::vector<uint8_t>(32, 0xFF));
}

// The same in a recovery: the second block's acknowledge is lost, and the
// type byte of the re-selection that follows comes garbled. The part no
// longer answers as its type, so the recovery fails and nothing more is
// programmed as that other type.
int SetAddressesSeen = 0;
void GarbleTheRecoverysType(const ModelCommand* command) {
    if (command->code == ProgCmdWriteBlock && Model.commandCounts[ProgCmdWriteBlock] == 1)
        Model.faults.dropNthOut = Model.bytesOut + 1;
    if (command->code == ProgCmdSetAddress && ++SetAddressesSeen == 2) Model.faults.alterNthIn = Model.bytesIn + 2;
}

TEST_F(Silent, GarbledTypeInARecoveryProgramsNothingAsThatType) {
    WriteFile("prog.hex", HexRecord(0, Pattern(64)) + HexEnd());
    SetAddressesSeen = 0;
    Model.faults.alterMask = 0x01;
    Model.onCommand = GarbleTheRecoverysType;
    uint32_t address = 0;
    EXPECT_NE(ProgramEprom("prog.hex", KindHex, &address, 0, &LinkBusy), ProgramDone);
    Model.onCommand = nullptr;
    EXPECT_EQ(Model.alteredIn, 1);
    for (int32_t i = 0; i < Model.logCount; ++i) {
        if (Model.log[i].code == ProgCmdWriteBlock) {
            EXPECT_EQ(Model.log[i].type, 0) << Log();
        }
    }
}

// An extra 02h toward the host after each byte of the job, the WriteBlocks
// included: a block cut short is finished with FFh before anything else
// goes out, so whatever the outcome the part holds the file's bytes or
// FFh, and a run reported good holds the file exactly.
TEST_F(Silent, StrayAcknowledgeAfterEachByteLeavesOnlyTheFilesBytes) {
    std::vector<uint8_t> data = Pattern(48, 11);
    WriteFile("prog.hex", HexRecord(0, data) + HexEnd());
    auto job = [] {
        uint32_t address = 0x100;
        return ProgramEprom("prog.hex", KindHex, &address, ReadType, &LinkBusy);
    };
    int64_t bytes = BytesOfCleanJob(job);
    for (int64_t nth = 1; nth <= bytes && !HasFailure(); ++nth) {
        SCOPED_TRACE("after host byte " + std::to_string(nth));
        Fresh();
        std::memset(Model.memory, 0xFF, sizeof Model.memory);
        Model.faults.insertAfterNthIn = Model.bytesIn + nth;
        Model.faults.insertByte = ProgAck;
        int64_t inserted = Model.inserted;
        ProgramCode result = job();
        EXPECT_EQ(Model.inserted, inserted + 1);
        for (uint32_t a = 0; a < 0x2000; ++a) {
            uint8_t want = a >= 0x100 && a < 0x100 + data.size() ? data[a - 0x100] : 0xFF;
            if (Model.memory[a] != want && Model.memory[a] != 0xFF) {
                ADD_FAILURE() << "address " << a << " holds " << int(Model.memory[a]) << "\n" << Log();
                break;
            }
        }
        if (result == ProgramDone) {
            EXPECT_EQ(Chip(0x100, static_cast<uint32_t>(data.size())), data) << Log();
        }
    }
}

// Every byte the host sends for a read and a compare of two blocks,
// changed on its way with no line error, one at a time, with a few masks:
// each run ends with the right bytes, the right first difference, or a
// failure; never a wrong file or a wrong verdict behind a success.
struct TableOp {
    const char* name;
    bool compare;
    bool differ;  // the image differs from the chip in one byte
};

TEST_F(Silent, EveryRequestByteChangedTowardTheProgrammer) {
    const TableOp ops[] = {{"read", false, false}, {"compare equal", true, false}, {"compare different", true, true}};
    const uint8_t masks[] = {0x01, 0x04, 0x20, 0x80};
    constexpr uint32_t Start = 0x300;
    constexpr int32_t Length = 64;
    constexpr uint32_t Differs = 41;
    int runs = 0;
    int failed = 0;
    for (const TableOp& op : ops) {
        auto job = [&op] {
            std::memset(Model.memory, 0xFF, sizeof Model.memory);
            PutChip(Start, Pattern(Length, 13));
            std::vector<uint8_t> image = Pattern(Length, 13);
            if (op.differ) image[Differs] ^= 0x08;
            ::Setup.RamBaseAddress = 0x2000;
            PutRam(0x2000, image);
            return op.compare ? CompareEprom(Start, Length, ReadType, &LinkBusy)
                              : ReadEprom("dump.bin", 0, Start, Length, ReadType, &LinkBusy, ::Setup.RamBaseAddress);
        };
        Fresh();
        int64_t bytes = BytesOfCleanJob(job);
        for (uint8_t mask : masks) {
            for (int64_t nth = 1; nth <= bytes && !HasFailure(); ++nth) {
                SCOPED_TRACE(std::string(op.name) + ", host byte " + std::to_string(nth) + " ^ " + std::to_string(mask));
                Fresh();
                Model.faults.alterNthIn = Model.bytesIn + nth;
                Model.faults.alterMask = mask;
                DeviceCode result = job();
                std::vector<uint8_t> chip = Pattern(Length, 13);
                ++runs;
                ExpectStrayNamed(result == OpDone, result == OpStrayWrite);
                if (!op.compare && result == OpDone) {
                    EXPECT_EQ(ReadFile("dump.bin"), std::string(chip.begin(), chip.end())) << Log();
                } else if (op.compare && result == OpDone) {
                    EXPECT_FALSE(op.differ) << Log();
                } else if (result == CompareDiffer) {
                    EXPECT_TRUE(op.compare && op.differ) << Log();
                    EXPECT_NE(Stdout().find("Errore di confronto all' indirizzo 00329 "), std::string::npos)
                        << Stdout() << Log();
                } else {
                    ++failed;
                    EXPECT_TRUE(result == OpLinkError || result == OpWrongPart || result == OpStrayWrite) << result;
                }
            }
        }
    }
    std::printf("%d runs, %d failed (and said so), the rest right\n", runs, failed);
}

}  // namespace
