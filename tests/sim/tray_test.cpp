// The simulated programmer's tray: chips go into the socket in their
// order with their own memory and signature, every block programmed is in
// the chip's file at once, and after the last chip the socket is empty.
#include "sim/tray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "sim/model.h"
#include "tests/scratchdir.h"

namespace {

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = EnterScratchFolder("tray");
        ModelReset();
        std::filesystem::create_directory("t");
    }
    void TearDown() override {
        TrayClose();
        LeaveScratchFolder(dir_);
    }
    ScratchDir dir_;
};

TEST_F(Tray, ChipsInOrderWithTheirBytesAndSignatures) {
    WriteWholeFile("t/1", "");
    WriteWholeFile("t/2", std::string("\x12\x34", 2));
    WriteWholeFile("t/3", "");
    WriteWholeFile("t/3.sig", "1E52FFFF\n");
    char why[200];
    ASSERT_TRUE(TrayOpen("t", why, sizeof why)) << why;
    EXPECT_EQ(TrayCurrent(), 1);
    EXPECT_EQ(Model.memory[0], 0xFF);
    EXPECT_FALSE(Model.partSignatureSet);

    // A block programmed into chip 1 is in its file before anything else happens.
    std::memcpy(Model.memory + 0x10, "\x01\x02\x03", 3);
    ModelCommand block{};
    block.code = ProgCmdWriteBlock;
    block.address = 0x10;
    block.count = 3;
    block.complete = true;
    TrayCommand(&block);
    std::string chip1 = ReadWholeFile("t/1");
    ASSERT_EQ(chip1.size(), 0x13u);
    EXPECT_EQ(chip1.substr(0x10), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(chip1.substr(0, 0x10), std::string(0x10, '\xFF')) << "the blank bytes before the block";

    ASSERT_TRUE(TrayNext());
    EXPECT_EQ(TrayCurrent(), 2);
    EXPECT_EQ(Model.memory[0], 0x12);
    EXPECT_EQ(Model.memory[1], 0x34);
    EXPECT_EQ(Model.memory[0x10], 0xFF) << "chip 1's bytes stayed with chip 1";

    ASSERT_TRUE(TrayNext());
    EXPECT_TRUE(Model.partSignatureSet);
    EXPECT_EQ(Model.partSignature[0], 0x1E);
    EXPECT_EQ(Model.partSignature[1], 0x52);

    EXPECT_FALSE(TrayNext());
    EXPECT_EQ(TrayCurrent(), 0);
    EXPECT_TRUE(Model.partSignatureSet);
    EXPECT_EQ(Model.partSignature[0], 0xFF);
    EXPECT_FALSE(TrayNext()) << "the socket stays empty";
}

TEST_F(Tray, AMissingFirstChipOrABadSignatureIsRefused) {
    char why[200] = "";
    EXPECT_FALSE(TrayOpen("t", why, sizeof why));
    EXPECT_NE(std::string(why).find("t/1"), std::string::npos);
    WriteWholeFile("t/1", "");
    WriteWholeFile("t/1.sig", "XYZ");
    EXPECT_FALSE(TrayOpen("t", why, sizeof why));
    EXPECT_NE(std::string(why).find("1.sig"), std::string::npos);
}

}  // namespace
