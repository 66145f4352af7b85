// Object files written from memory: every kind read back by our own reader
// gives the same bytes at the same addresses; Intel HEX moves past 64 KB
// with an extended linear address record; S1 and S2 widen when the range
// needs it; a file that cannot be made is a failure.
#include "data/objwrite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/objfile.h"
#include "scratch.h"

namespace {

class ObjWrite : public ScratchFolder {
protected:
    // address -> byte, as the reader hands the file's records out.
    static std::map<uint32_t, uint8_t> ReadBack(const char* name, int16_t kind) {
        std::map<uint32_t, uint8_t> bytes;
        Stream* s = StreamOpen(name, kind == KindBin ? "rb" : "r");
        EXPECT_NE(s, nullptr);
        if (s == nullptr) return bytes;
        ResetBinaryChunks();
        uint8_t data[ObjectBufferSize];
        for (;;) {
            int16_t count = 0, type = RecordEnd;
            uint32_t address = 0;
            EXPECT_EQ(ReadObjectRecord(s, kind, &count, &address, &type, data), 0) << FileProblemReason();
            if (type == RecordEnd) break;
            for (int16_t i = 0; i < count; ++i) bytes[address + static_cast<uint32_t>(i)] = data[i];
        }
        StreamClose(s);
        return bytes;
    }
};

TEST_F(ObjWrite, EveryKindReadsBackAsWritten) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    data[10] = 0xFF;
    struct Case { const char* name; int16_t kind; uint32_t address; };
    for (Case c : {Case{"a.ihx", KindHex, 0x1F0}, Case{"a.s19", KindMs1, 0x1F0}, Case{"a.s28", KindMs2, 0x1F0},
                   Case{"a.s37", KindMs3, 0x1F0}, Case{"a.bin", KindBin, 0}}) {
        ASSERT_TRUE(WriteObjectFile(c.name, c.kind, c.address, data.data(), static_cast<uint32_t>(data.size()))) << c.name;
        std::map<uint32_t, uint8_t> got = ReadBack(c.name, c.kind);
        ASSERT_EQ(got.size(), data.size()) << c.name;
        for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(got[c.address + i], data[i]) << c.name << " at " << i;
    }
    EXPECT_EQ(ReadWholeFile("a.bin").size(), data.size());
    std::string hex = ReadWholeFile("a.ihx");
    EXPECT_EQ(hex.substr(0, 9), ":1001F000");
    EXPECT_EQ(hex.find('\r'), std::string::npos) << "Linux line ends";
    EXPECT_EQ(hex.substr(hex.size() - 12), ":00000001FF\n");
}

TEST_F(ObjWrite, PastSixtyFourKilobytes) {
    std::vector<uint8_t> data(64, 0x5A);
    ASSERT_TRUE(WriteObjectFile("b.ihx", KindHex, 0xFFE8, data.data(), 64));
    std::string hex = ReadWholeFile("b.ihx");
    // 18h bytes up to the boundary, then the upper address 0001h.
    EXPECT_NE(hex.find(":10FFE800"), std::string::npos);
    EXPECT_NE(hex.find(":08FFF800"), std::string::npos);
    EXPECT_NE(hex.find(":020000040001F9\n"), std::string::npos);
    std::map<uint32_t, uint8_t> got = ReadBack("b.ihx", KindHex);
    EXPECT_EQ(got.size(), 64u);
    EXPECT_EQ(got.begin()->first, 0xFFE8u);
    EXPECT_EQ(got.rbegin()->first, 0x10027u);

    ASSERT_TRUE(WriteObjectFile("b.s19", KindMs1, 0xFFE8, data.data(), 64));
    std::string s = ReadWholeFile("b.s19");
    EXPECT_EQ(s.find("\nS1"), std::string::npos) << "S1 cannot reach 10027h";
    EXPECT_NE(s.find("\nS2"), std::string::npos);
    EXPECT_EQ(ReadBack("b.s19", KindMs2).size(), 64u);
}

TEST_F(ObjWrite, AFileThatCannotBeMadeFails) {
    uint8_t byte = 0;
    EXPECT_FALSE(WriteObjectFile("no/such/folder/x.ihx", KindHex, 0, &byte, 1));
    FilesFailWritesAfter(10);
    std::vector<uint8_t> data(500, 1);
    EXPECT_FALSE(WriteObjectFile("full.ihx", KindHex, 0, data.data(), 500));
}

}  // namespace
