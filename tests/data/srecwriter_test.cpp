// The S3 writer's exact output: fields, checksums, CR LF on disk, the
// closing record as the file's last characters, FFh records left out only
// when asked, and a failed write reported at once.
#include "data/srecwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scratch.h"

namespace {

class S3Writer : public ScratchFolder {
protected:
    // Writes the chunks as the callers do and returns the file's bytes.
    std::string WriteChunks(uint32_t address, const uint8_t* bytes, int length) {
        Stream* stream = StreamOpen("out.ms3", "w+");
        EXPECT_NE(stream, nullptr);
        for (int done = 0; done < length; done += 32) {
            int n = length - done < 32 ? length - done : 32;
            EXPECT_TRUE(WriteS3Record(stream, address + static_cast<uint32_t>(done), bytes + done,
                                      static_cast<int16_t>(n)));
        }
        EXPECT_TRUE(WriteS3Record(stream, address + static_cast<uint32_t>(length), bytes, 0));
        EXPECT_EQ(StreamClose(stream), 0);
        return ReadFile("out.ms3");
    }
};

TEST_F(S3Writer, WritesRecordsWithCrLfAndTheStandardTerminatorLast) {
    const uint8_t four[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(WriteChunks(0x00001000, four, 4), "S3090000100001020304DC\r\nS70500000000FA");

    uint8_t forty[40];
    for (int i = 0; i < 40; i++) forty[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(WriteChunks(0x00000100, forty, 40),
              "S32500000100000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FE9\r\n"
              "S30D000001202021222324252627B5\r\n"
              "S70500000000FA");
}

TEST_F(S3Writer, FieldsUseTheWholeAddressAndUpperCase) {
    const uint8_t bytes[] = {0xAB, 0xCD};
    EXPECT_EQ(WriteChunks(0xFEDCBA98, bytes, 2), "S307FEDCBA98ABCD54\r\nS70500000000FA");
}

TEST_F(S3Writer, FFChunksAreLeftOutOnlyWhenSwapFfIsOff) {
    uint8_t block[32];
    memset(block, 0xFF, sizeof block);
    std::string full = "S32500000000" + std::string(64, 'F') + "FA\r\n";
    EXPECT_EQ(WriteChunks(0, block, 32), full + "S70500000000FA");

    ::Setup.SwapFf = 0;
    EXPECT_EQ(WriteChunks(0, block, 32), "S70500000000FA");
    block[7] = 0x00;
    EXPECT_EQ(WriteChunks(0, block, 32).substr(0, 28), "S32500000000FFFFFFFFFFFFFF00");
}

TEST_F(S3Writer, AnEmptyRangeHoldsOnlyTheTerminator) {
    ::Setup.SwapFf = 0;
    EXPECT_EQ(WriteChunks(0x100, nullptr, 0), "S70500000000FA");
}

TEST_F(S3Writer, AFailedWriteIsReported) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    Stream* stream = StreamOpen("out.ms3", "w+");
    ASSERT_NE(stream, nullptr);
    FilesFailWritesAfter(10);
    bool first = WriteS3Record(stream, 0, bytes, 4);
    bool closing = WriteS3Record(stream, 4, bytes, 0);
    int closed = StreamClose(stream);
    // The stream may hold the record back until it is closed; the fault must
    // come out at one of the three.
    EXPECT_FALSE(first && closing && closed == 0);
}

}  // namespace
