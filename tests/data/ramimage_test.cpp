// The RAM image in ram.tmp: its content after start-up, the pages at the end
// of the image, a file that never grows past 512 KB, clearing, emptying at
// shutdown, and the fatal messages when the disk lets us down.
#include "data/ramimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

class RamImageStore : public ScratchImageFolder {
protected:

    static bool PageIs(uint32_t address, uint8_t value) {
        uint8_t page[RamPageSize];
        memset(page, value ^ 1, sizeof page);
        if (!RamImageReadPage(address, page)) return false;
        for (uint8_t b : page)
            if (b != value) return false;
        return true;
    }
    static void FillPage(uint32_t address, uint8_t value) {
        uint8_t page[RamPageSize];
        memset(page, value, sizeof page);
        ASSERT_TRUE(RamImageWritePage(address, page));
    }
};

TEST_F(RamImageStore, StartsAs512KOfFF) {
    EXPECT_EQ(FileSize("ram.tmp"), static_cast<int64_t>(RamImageSize));
    for (uint32_t address = 0; address <= RamLastPage; address += RamPageSize)
        ASSERT_TRUE(PageIs(address, 0xFF)) << std::hex << address;
}

TEST_F(RamImageStore, PagesAtTheEndOfTheImage) {
    uint8_t page[RamPageSize];
    EXPECT_TRUE(RamImageReadPage(0x7FF00, page));

    memset(page, 0x55, sizeof page);
    EXPECT_FALSE(RamImageReadPage(0x7FF80, page));
    EXPECT_EQ(page[0], 0xFF);  // the 128 bytes that exist were read
    EXPECT_EQ(page[128], 0x55);

    // From 80000h up nothing is read: the address must not wrap to page 0.
    const uint32_t beyond[] = {0x80000, 0x80100, 0xFFFFFF00};
    for (uint32_t address : beyond) {
        memset(page, 0x55, sizeof page);
        EXPECT_FALSE(RamImageReadPage(address, page)) << std::hex << address;
        EXPECT_EQ(page[0], 0x55);
    }
}

TEST_F(RamImageStore, WritesNeverGrowTheFile) {
    uint8_t page[RamPageSize];
    for (uint32_t i = 0; i < RamPageSize; i++) page[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(RamImageWritePage(0x7FF00, page));
    uint8_t back[RamPageSize] = {};
    ASSERT_TRUE(RamImageReadPage(0x7FF00, back));
    EXPECT_EQ(memcmp(page, back, sizeof page), 0);

    EXPECT_FALSE(RamImageWritePage(0x7FF80, page));
    EXPECT_FALSE(RamImageWritePage(0x80000, page));
    ASSERT_TRUE(RamImageSeek(0x7FFF0));
    EXPECT_EQ(RamImageWrite(page, 32), 16);
    EXPECT_FALSE(RamImageSeek(0x80001));
    EXPECT_EQ(FileSize("ram.tmp"), static_cast<int64_t>(RamImageSize));
}

TEST_F(RamImageStore, SequentialTransfersContinueFromTheSeek) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(RamImageSeek(0x12340));
    EXPECT_EQ(RamImageWrite(bytes, 3), 3);
    EXPECT_EQ(RamImageWrite(bytes + 3, 3), 3);
    uint8_t back[8] = {};
    ASSERT_TRUE(RamImageSeek(0x1233F));
    EXPECT_EQ(RamImageRead(back, 8), 8);
    const uint8_t expected[] = {0xFF, 1, 2, 3, 4, 5, 6, 0xFF};
    EXPECT_EQ(memcmp(back, expected, 8), 0);
    ASSERT_TRUE(RamImageSeek(0x7FFFC));
    EXPECT_EQ(RamImageRead(back, 8), 4);
}

TEST_F(RamImageStore, ClearRefillsWithFF) {
    FillPage(0, 0x00);
    FillPage(0x40000, 0x12);
    FillPage(RamLastPage, 0x34);
    EXPECT_EQ(RamImageClear(), 0);
    EXPECT_TRUE(PageIs(0, 0xFF));
    EXPECT_TRUE(PageIs(0x40000, 0xFF));
    EXPECT_TRUE(PageIs(RamLastPage, 0xFF));
}

TEST_F(RamImageStore, ClearStopsAtAShortWrite) {
    FillPage(0, 0x00);
    FillPage(RamLastPage, 0x34);
    FilesFailWritesAfter(2 * 0x2000);
    EXPECT_EQ(RamImageClear(), 2);
    FilesResetFaults();
    EXPECT_TRUE(PageIs(0, 0xFF));
    EXPECT_TRUE(PageIs(RamLastPage, 0x34));
}

TEST_F(RamImageStore, DiscardLeavesAnEmptyFileAndTheFolderLockedUntilReleased) {
    FillPage(0, 0x00);
    RamImageDiscard();
    EXPECT_EQ(FileSize("ram.tmp"), 0);
    // The settings are saved after the image is gone; a second velm must
    // not take the folder in between.
    LockedOpen why = LockedOpened;
    EXPECT_LT(HandleOpenLocked("ram.tmp", &why), 0);
    EXPECT_EQ(why, LockedBusy);
    RamImageRelease();
    int handle = HandleOpenLocked("ram.tmp", &why);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(why, LockedOpened);
    if (handle >= 0) HandleClose(handle);
}

// The child's standard output goes to the headless console; on the way out
// it is copied to standard error where the death test can read it.
void CopyStdoutToStderr() {
    fputs("[", stderr);
    fputs(ConsoleCapturedStdout(), stderr);
    fputs("]", stderr);
}

void CaptureMessages() {
    ConsoleUseHeadless();
    AtTerminate(CopyStdoutToStderr);
}

using RamImageFatal = ScratchFolder;

TEST_F(RamImageFatal, FullDiskAtStartLeavesAnEmptyFile) {
    EXPECT_EXIT(
        {
            CaptureMessages();
            FilesFailWritesAfter(100000);
            RamImageCreate();
        },
        ::testing::ExitedWithCode(1), "\\[Impossibile allocare il file temporaneo!\n\\]");
    EXPECT_EQ(FileSize("ram.tmp"), 0);
}

TEST_F(RamImageFatal, MessagesOfEachFailingStep) {
    EXPECT_EXIT(
        {
            CaptureMessages();
            FilesFailOpensOf("ram.tmp");
            RamImageCreate();
        },
        ::testing::ExitedWithCode(1), "\\[Impossibile allocare il file temporaneo!\n\\]");
    EXPECT_EXIT(
        {
            CaptureMessages();
            FilesFailWritesAfter(0);
            FilesFailCloses(1);
            RamImageCreate();
        },
        ::testing::ExitedWithCode(1),
        "\\[Impossibile allocare il file temporaneo!\nProblemi di chiusura del file temporaneo\n\\]");
    EXPECT_EXIT(
        {
            RamImageCreate();
            CaptureMessages();
            FilesFailCloses(1);
            RamImageDiscard();
        },
        ::testing::ExitedWithCode(1), "\\[Problemi di chiusura del file temporaneo\n\\]");
    EXPECT_EXIT(
        {
            RamImageCreate();
            CaptureMessages();
            FilesFailTruncates(1);
            RamImageDiscard();
        },
        ::testing::ExitedWithCode(1), "\\[Problemi di cancellazione del file temporaneon\n\\]");
    // The emptying failed, so the image is still whole.
    EXPECT_EQ(FileSize("ram.tmp"), static_cast<int64_t>(RamImageSize));
}

}  // namespace
