// Writing object files in the format the name asks for: which names get
// which format, the Intel HEX writer's records (16 bytes, the 04 record
// where the upper address bits change, the end record), the S1 and S2
// records with their closing records, FFh records left out for every
// record format, a range a format cannot hold, the note for raw bytes in a
// .hex name, and every format read back by velm to the same image.
#include "data/objwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/filekind.h"
#include "data/ramimage.h"
#include "data/transfer.h"
#include "scratch.h"

namespace {

class ObjectOutput : public ScratchImageFolder {
protected:

    // Writes the bytes from address through the writer, in chunks of 32 as
    // the callers hand them, and returns the file.
    std::string Write(const char* name, uint32_t address, const std::vector<uint8_t>& bytes) {
        ObjectWriter writer;
        int32_t length = static_cast<int32_t>(bytes.size());
        EXPECT_TRUE(ObjectWriterOpen(&writer, name, address, length));
        for (int32_t done = 0; done < length; done += 32) {
            int32_t n = length - done < 32 ? length - done : 32;
            EXPECT_TRUE(ObjectWriterData(&writer, address + static_cast<uint32_t>(done), bytes.data() + done, n));
        }
        EXPECT_TRUE(ObjectWriterClose(&writer, true));
        return ReadFile(name);
    }
    static std::vector<uint8_t> Bytes(int n, uint8_t first) {
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
        return bytes;
    }
};

TEST_F(ObjectOutput, NamesGiveTheirFormats) {
    struct Case {
        const char* name;
        OutputFormat format;
    };
    const Case cases[] = {
        {"dump.ms3", OutputFormat::S3},     {"DUMP.MS3", OutputFormat::S3},   {"dump.ms3x", OutputFormat::S3},
        {"dump.hex", OutputFormat::Raw},    {"dump.bin", OutputFormat::Raw},  {"dump", OutputFormat::Raw},
        {"dump.ms1", OutputFormat::Raw},    {"dump.txt", OutputFormat::Raw},  {"dump.ihx", OutputFormat::IntelHex},
        {"DUMP.IHEX", OutputFormat::IntelHex}, {"dump.s19", OutputFormat::S1}, {"dump.s28", OutputFormat::S2},
        {"dump.s37", OutputFormat::S3},     {"dump.srec", OutputFormat::S3},  {"DUMP.MOT", OutputFormat::S3},
    };
    for (const Case& c : cases) EXPECT_EQ(OutputFormatOf(c.name), c.format) << c.name;

    EXPECT_EQ(OutputFormatOf("dump.bin", "ihex"), OutputFormat::IntelHex);
    EXPECT_EQ(OutputFormatOf("dump.s28", "srec"), OutputFormat::S2);
    EXPECT_EQ(OutputFormatOf("dump", "srec"), OutputFormat::S3);
    EXPECT_EQ(OutputFormatOf("dump.ms3", "bin"), OutputFormat::Raw);
    EXPECT_EQ(OutputFormatOf("dump.ms3", "hex"), OutputFormat::S3);
    // The next name is its own again.
    EXPECT_EQ(OutputFormatOf("dump.bin"), OutputFormat::Raw);
}

TEST_F(ObjectOutput, IntelHexRecordsOf16BytesAndTheEndRecord) {
    EXPECT_EQ(Write("out.ihx", 0, Bytes(18, 0)),
              ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
              ":020010001011CD\r\n"
              ":00000001FF\r\n");
    EXPECT_EQ(Write("out.ihx", 0, {}), ":00000001FF\r\n");
}

TEST_F(ObjectOutput, IntelHexGivesTheUpperAddressBitsWhereTheyChange) {
    // From FFF8h: a record stops at the 64 KB boundary, a 04 record follows.
    EXPECT_EQ(Write("out.ihex", 0xFFF8, Bytes(16, 0)),
              ":08FFF8000001020304050607E5\r\n"
              ":020000040001F9\r\n"
              ":0800000008090A0B0C0D0E0F9C\r\n"
              ":00000001FF\r\n");
}

TEST_F(ObjectOutput, SRecordsOfEachWidthCloseWithTheirOwnRecord) {
    EXPECT_EQ(Write("out.s19", 0x1234, {0xAB, 0xCD}), "S1051234ABCD3C\r\nS9030000FC");
    EXPECT_EQ(Write("out.s28", 0x12345, {0xAB, 0xCD}), "S206012345ABCD18\r\nS804000000FB");
    EXPECT_EQ(Write("out.srec", 0x1000, {1, 2, 3, 4}), "S3090000100001020304DC\r\nS70500000000FA");
}

TEST_F(ObjectOutput, FFRecordsAreLeftOutInEveryRecordFormatWhenAsked) {
    std::vector<uint8_t> bytes(48, 0xFF);
    bytes[40] = 0x00;
    ::Setup.SwapFf = 0;
    // Intel HEX: only the record of 16 that holds the 00h.
    std::string hex = Write("out.ihx", 0, bytes);
    EXPECT_EQ(hex.substr(0, 9), ":10002000");
    EXPECT_EQ(hex.find(":1000000"), std::string::npos);
    EXPECT_EQ(hex.find(":1000100"), std::string::npos);
    // S1, S2: the chunk of 32 FFh bytes goes.
    EXPECT_EQ(Write("out.s19", 0, bytes).substr(0, 8), "S1130020");
    EXPECT_EQ(Write("out.s28", 0, bytes).substr(0, 10), "S214000020");
    ::Setup.SwapFf = 1;
    EXPECT_EQ(Write("out.s19", 0, bytes).substr(0, 8), "S1230000");
}

TEST_F(ObjectOutput, ARangeTheFormatCannotHoldIsRefusedBeforeAFileIsMade) {
    ObjectWriter writer;
    FileProblemClear();
    EXPECT_FALSE(ObjectWriterOpen(&writer, "out.s19", 0xFFF0, 0x20));
    EXPECT_STREQ(FileProblemReason(), "S1 non porta indirizzi oltre FFFFh; usare .s37 o .ms3");
    EXPECT_EQ(FileSize("out.s19"), -1);
    EXPECT_FALSE(ObjectWriterOpen(&writer, "out.s28", 0xFFFFF0, 0x20));
    EXPECT_TRUE(ObjectWriterOpen(&writer, "out.s19", 0xFFE0, 0x20));
    EXPECT_TRUE(ObjectWriterClose(&writer, true));
}

TEST_F(ObjectOutput, RawBytesInAHexNameAreWrittenWithANote) {
    EXPECT_EQ(Write("DUMP.HEX", 0, {1, 2, 3}), std::string("\x01\x02\x03", 3));
    EXPECT_STREQ(ConsoleCapturedStderr(),
                 "velm: DUMP.HEX: scritto come binario grezzo; per un file di record usare .ihx (Intel HEX) o .ms3 "
                 "(S3)\n");
    ConsoleUseHeadless();
    Write("DUMP.BIN", 0, {1, 2, 3});
    Write("DUMP.IHX", 0, {1, 2, 3});
    EXPECT_STREQ(ConsoleCapturedStderr(), "");
}

// Every format velm writes, saved from the image and loaded back at another
// base, gives the same bytes; a range across 64 KB and records left out
// included.
TEST_F(ObjectOutput, VelmReadsItsOwnFilesBackToTheSameBytes) {
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    for (size_t i = 1000; i < 1100; i++) bytes[i] = 0xFF;
    const uint32_t start = 0xFA00;  // a record crosses 64 KB
    const char* names[] = {"back.ihx", "back.ihex", "back.s28", "back.s37", "back.srec", "back.mot", "back.ms3",
                           "back.bin"};
    for (int swap = 1; swap >= 0; swap--) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + (swap ? "" : ", FFh left out"));
            RamImageClear();
            ASSERT_TRUE(RamImageSeek(start));
            ASSERT_EQ(RamImageWrite(bytes.data(), 3000), 3000);
            ::Setup.SwapFf = static_cast<int16_t>(swap);
            ASSERT_EQ(SaveRamToFile(start, 3000, name), 0);
            RamImageClear();
            // Raw bytes carry no address: they are loaded where the records
            // of the other formats place themselves.
            bool raw = OutputFormatOf(name) == OutputFormat::Raw;
            ASSERT_EQ(LoadFileToRam(name, raw ? 0x40000 + start : 0x40000), 0);
            std::vector<uint8_t> back(3000);
            ASSERT_TRUE(RamImageSeek(0x40000 + start));
            ASSERT_EQ(RamImageRead(back.data(), 3000), 3000);
            EXPECT_EQ(back, bytes);
        }
    }
}

}  // namespace
