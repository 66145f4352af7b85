// Loading object files into the RAM image and saving ranges of it: where the
// bytes land relative to the RAM base, what a save writes for each kind of
// name, records that would reach past the image, and every failure giving 1
// with the image or the file in a known state.
#include "data/transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/ramimage.h"
#include "scratch.h"
#include "ui/progress.h"
#include "platform/testsupport/filefaults.h"

namespace {

// Tests put known bytes into the RAM image or a file, run one load or save, and compare what the
// other side then holds. The helpers are static and share the image's read and write position, so
// each seeks before it touches bytes. Expected blanks rely on the fixture's fresh image reading as
// FFh.
class Transfer : public ScratchImageFolder {
protected:

    // Seeks once and then reads on in steps of up to 256 bytes, so a range of 600 comes as 256,
    // 256 and 88. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; after a failed read the caller still gets n bytes, zero where nothing was read.
    static std::vector<uint8_t> Image(uint32_t address, int32_t n) {
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        EXPECT_TRUE(RamImageSeek(address));
        for (int32_t done = 0; done < n; done += 256) {
            int32_t step = n - done < 256 ? n - done : 256;
            EXPECT_EQ(RamImageRead(bytes.data() + done, step), step);
        }
        return bytes;
    }
    // A failed ASSERT here leaves Poke but not the test that called it, which runs on with the
    // image not set up.
    static void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(RamImageSeek(address));
        ASSERT_EQ(RamImageWrite(bytes.data(), static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
    }
    // Counts up from first and wraps after FFh: Bytes(40, 0x80) is 80h to A7h.
    static std::vector<uint8_t> Bytes(int n, uint8_t first) {
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
        return bytes;
    }
};

TEST_F(Transfer, HexRecordsLandAtTheBase) {
    WriteFile("two.hex",
              ":080000000102030405060708D4\r\n"
              ":08001000111213141516171844\r\n"
              ":00000001FF\r\n");
    // The two records cover offsets 00h-07h and 10h-17h. Filling the gap between them beforehand
    // shows that a load leaves bytes no record names as they were, rather than blanking them.
    Poke(0x1008, std::vector<uint8_t>(8, 0x5A));
    ASSERT_EQ(LoadFileToRam("two.hex", 0x1000), 0);
    EXPECT_EQ(Image(0x1000, 8), Bytes(8, 1));
    EXPECT_EQ(Image(0x1008, 8), std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(Image(0x1010, 8), Bytes(8, 0x11));
    EXPECT_EQ(Image(0x0FF8, 8), std::vector<uint8_t>(8, 0xFF));
}

TEST_F(Transfer, BinaryLandsAtTheBaseWhole) {
    std::vector<uint8_t> bytes(600);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7);
    bytes[10] = 0x1A;  // no text translation for binary files
    bytes[11] = '\r';
    bytes[12] = '\n';
    WriteFile("blob.bin", bytes);
    ASSERT_EQ(LoadFileToRam("blob.bin", 0x200), 0);
    EXPECT_EQ(Image(0x200, 600), bytes);
    // 200h + 600 (258h) is 458h, the first byte after the blob, which must still be blank.
    EXPECT_EQ(Image(0x458, 1)[0], 0xFF);
}

TEST_F(Transfer, SavedS3LoadsBackRelativeToTheBase) {
    Poke(0x100, Bytes(40, 0x80));
    ASSERT_EQ(SaveRamToFile(0x100, 40, "forty.ms3"), 0);
    std::string text = ReadFile("forty.ms3");
    // 40 bytes make a record of 32 at 100h and one of 8 at 120h. The length field counts address,
    // data and checksum: 4 + 32 + 1 = 25h, then 4 + 8 + 1 = 0Dh.
    EXPECT_EQ(text.substr(0, 12), "S32500000100");
    EXPECT_NE(text.find("\r\nS30D00000120"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 16), "\r\nS70500000000FA");

    ASSERT_EQ(RamImageClear(), 0);
    // The file carries the RAM addresses it was saved from, and a load adds the base to them: base
    // 0 puts the data back at 100h, base 100h puts it at 200h.
    ASSERT_EQ(LoadFileToRam("forty.ms3", 0), 0);
    EXPECT_EQ(Image(0x100, 40), Bytes(40, 0x80));
    ASSERT_EQ(LoadFileToRam("forty.ms3", 0x100), 0);
    EXPECT_EQ(Image(0x200, 40), Bytes(40, 0x80));
}

TEST_F(Transfer, OtherNamesGetTheRawBytes) {
    Poke(0x3000, Bytes(70, 0));
    // Record-like extensions such as .HEX and .ms1 are here on purpose: a save under them still
    // writes plain bytes, not records.
    const char* names[] = {"raw.HEX", "raw.bin", "raw", "raw.ms1"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(SaveRamToFile(0x3000, 70, name), 0);
        std::vector<uint8_t> expected = Bytes(70, 0);
        EXPECT_EQ(ReadFile(name), std::string(expected.begin(), expected.end()));
    }
}

TEST_F(Transfer, EmptyRanges) {
    ASSERT_EQ(SaveRamToFile(0x100, 0, "none.ms3"), 0);
    EXPECT_EQ(ReadFile("none.ms3"), "S70500000000FA");
    ASSERT_EQ(SaveRamToFile(0x100, 0, "none.bin"), 0);
    EXPECT_EQ(FileSize("none.bin"), 0);

    ::Setup.SwapFf = 0;
    // The image is blank, so with SwapFf off the FFh chunks are dropped and the closing record is
    // what remains.
    ASSERT_EQ(SaveRamToFile(0, 0x1000, "blank.ms3"), 0);
    EXPECT_EQ(ReadFile("blank.ms3"), "S70500000000FA");
}

// A save that fails half-way leaves the file as it was before it: a file
// that was not there is not made, one that was keeps every byte.
TEST_F(Transfer, FailedSavesLeaveTheOldFileWhole) {
    ASSERT_EQ(SaveRamToFile(0x7FFE0, 0x40, "tail.ms3"), 1);
    EXPECT_EQ(FileSize("tail.ms3"), -1);
    EXPECT_EQ(SaveRamToFile(0x80001, 1, "start.ms3"), 1);
    EXPECT_EQ(FileSize("start.ms3"), -1);  // no file is created
    WriteFile("tail.bin", "the old dump");
    ASSERT_EQ(SaveRamToFile(0x7FFE0, 0x40, "tail.bin"), 1);
    EXPECT_EQ(ReadFile("tail.bin"), "the old dump");
    // A full disk in the middle, and a rename that fails: the same.
    WriteFile("full.ms3", "S70500000000FA");
    FilesFailWritesAfter(100);
    EXPECT_EQ(SaveRamToFile(0, 0x1000, "full.ms3"), 1);
    FilesResetFaults();
    FilesFailRenames(1);
    EXPECT_EQ(SaveRamToFile(0, 0x1000, "full.ms3"), 1);
    EXPECT_EQ(ReadFile("full.ms3"), "S70500000000FA");
    EXPECT_EQ(Leftovers(), 0) << "no new file of velm's stays behind";
}

TEST_F(Transfer, RawSavesOfManyBlocksKeepEveryByte) {
    // Longer than one block of the raw save and not a whole number of them.
    std::vector<uint8_t> pattern(0x5123);
    // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each page by one, so a block
    // written twice or out of order cannot match.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 256);
    Poke(0x10010, pattern);
    ASSERT_EQ(SaveRamToFile(0x10010, static_cast<int32_t>(pattern.size()), "many.bin"), 0);
    EXPECT_EQ(ReadFile("many.bin"), std::string(pattern.begin(), pattern.end()));
}

// Each case has one thing wrong. The S1 sum should be A8 and reads A9, the type 06 record has a
// correct checksum, and the last file is valid but its base is not. A null content means the file
// is not written at all.
TEST_F(Transfer, LoadFailuresGiveOne) {
    struct {
        const char* what;
        const char* name;
        const char* content;
        uint32_t base;
    } cases[] = {
        {"empty text file", "empty.hex", "", 0},
        {"empty binary file", "empty.bin", "", 0},
        {"missing file", "missing.hex", nullptr, 0},
        {"bad checksum", "bad.ms1", "S107123401020304A9\nS9030000FC\n", 0},
        {"unknown record type", "odd.hex", ":00000006FA\n:00000001FF\n", 0},
        {"base beyond the image", "fine.hex", ":00000001FF\n", 0x80001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.content != nullptr) WriteFile(c.name, c.content);
        EXPECT_EQ(LoadFileToRam(c.name, c.base), 1);
    }
    // The range takes in 1234h, where the record with the bad checksum would have landed.
    EXPECT_EQ(Image(0, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
}

TEST_F(Transfer, DataBeforeAFailureStays) {
    // Both checksums are right; what fails the load is the missing end record, found after the
    // data has been written.
    WriteFile("noend.hex", ":020010001122BB\n:02002000334467\n");
    EXPECT_EQ(LoadFileToRam("noend.hex", 0), 1);
    EXPECT_EQ(Image(0x10, 2), std::vector<uint8_t>({0x11, 0x22}));
    EXPECT_EQ(Image(0x20, 2), std::vector<uint8_t>({0x33, 0x44}));
}

// Bytes that would go past 7FFFFh fail the load and are not written, not even
// those of the record that still fit, and nothing wraps to the bottom.
TEST_F(Transfer, RecordsPastTheImageAreRefused) {
    // With the image ending at 7FFFFh, the first record runs from 7FFF0h to 8000Fh and the second
    // from 7FFF8h to 80007h. In the third, FFFFF000h + 1000h is 0 in 32 bits, so a check made on
    // the sum alone would let it in at the bottom.
    struct {
        const char* what;
        const char* name;
        const char* content;
        uint32_t base;
    } cases[] = {
        {"S3 record crossing the end", "cross.ms3",
         "S3250007FFF0000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FF4\nS70500000000FA", 0},
        {"HEX record crossing the end by the base", "cross.hex",
         ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n", 0x7FFF8},
        {"S3 address that wraps with the base", "wrap.ms3", "S309FFFFF00001020304FE\nS70500000000FA", 0x1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.name, c.content);
        EXPECT_EQ(LoadFileToRam(c.name, c.base), 1);
        EXPECT_EQ(Image(0x7FF00, 0x100), std::vector<uint8_t>(0x100, 0xFF));
        EXPECT_EQ(Image(0, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
        // A write past the end would show as a longer ram.tmp.
        EXPECT_EQ(FileSize("ram.tmp"), static_cast<int64_t>(RamImageSize));
    }
    // 7FFF0h + 16 is exactly 80000h: a record that fills the last byte is accepted.
    WriteFile("last.ms3", "S3150007FFF0000102030405060708090A0B0C0D0E0F7C\nS70500000000FA");
    EXPECT_EQ(LoadFileToRam("last.ms3", 0), 0);
    EXPECT_EQ(Image(0x7FFF0, 16), Bytes(16, 0));

    // Binary data is refused by block, not as a whole: 256 of the 300 bytes end at 7FFFFh and
    // stay, the other 44 fail the load.
    std::vector<uint8_t> blob(300, 0x42);
    WriteFile("blob.bin", blob);
    EXPECT_EQ(LoadFileToRam("blob.bin", 0x7FF00), 1);
    EXPECT_EQ(Image(0x7FF00, 0x100), std::vector<uint8_t>(0x100, 0x42));  // the first whole block fits
    EXPECT_EQ(FileSize("ram.tmp"), static_cast<int64_t>(RamImageSize));
}

// In the batch log a transfer leaves one bar line, completed whatever the
// estimate of the records' length made of the steps.
TEST_F(Transfer, ProgressBarRunsToTheEnd) {
    // The empty bar is drawn first, then the carriage return lets the full one overwrite it on the
    // same line.
    const std::string bar = std::string(BarCells, static_cast<char>(BarEmptyChar)) + "\r" +
                            std::string(BarCells, static_cast<char>(BarFullChar)) + "\n";
    WriteFile("two.hex", ":080000000102030405060708D4\n:00000001FF\n");
    ConsoleClearCapturedStdout();
    ASSERT_EQ(LoadFileToRam("two.hex", 0), 0);
    EXPECT_EQ(ConsoleCapturedStdout(), bar);
    ConsoleClearCapturedStdout();
    ASSERT_EQ(SaveRamToFile(0, 0x1000, "out.bin"), 0);
    EXPECT_EQ(ConsoleCapturedStdout(), bar);
}

TEST_F(Transfer, FileFaultsGiveOne) {
    Poke(0, Bytes(64, 1));
    // The first S3 record takes 80 characters with its line end, so the fault falls inside it; in
    // the raw save below it falls inside the 64 bytes.
    FilesFailWritesAfter(40);
    EXPECT_EQ(SaveRamToFile(0, 64, "short.ms3"), 1);
    FilesResetFaults();
    EXPECT_EQ(ReadFile("short.ms3").find("S7"), std::string::npos);

    FilesFailWritesAfter(40);
    EXPECT_EQ(SaveRamToFile(0, 64, "short.bin"), 1);
    FilesResetFaults();

    FilesFailCloses(1);
    EXPECT_EQ(SaveRamToFile(0, 64, "closed.ms3"), 1);
    // The close fault is used up by the save before, so this one succeeds and leaves a good file
    // for the load faults that follow.
    ASSERT_EQ(SaveRamToFile(0, 64, "fine.ms3"), 0);
    FilesFailCloses(1);
    EXPECT_EQ(LoadFileToRam("fine.ms3", 0), 1);
    // The fault goes by a part of the name, so it hits both fine.bin and fine.ms3.
    FilesFailOpensOf("fine");
    EXPECT_EQ(SaveRamToFile(0, 64, "fine.bin"), 1);
    EXPECT_EQ(LoadFileToRam("fine.ms3", 0), 1);
}

}  // namespace

namespace {

// A name that says nothing: records are loaded as records, record text that
// does not read is refused with the image untouched, anything else is raw.
TEST_F(Transfer, ANameThatSaysNothingLoadsByItsContent) {
    WriteFile("FW", "S1070000020006F5FB\nS9030000FC\n");
    ASSERT_EQ(LoadFileToRam("FW", 0x100), 0);
    EXPECT_EQ(Image(0x100, 5), std::vector<uint8_t>({0x02, 0x00, 0x06, 0xF5, 0xFF}));
    EXPECT_STREQ(ConsoleCapturedStderr(), "velm: FW: letto come S-record\n");

    WriteFile("BAD.TXT", "S1070000020006F5FA\nS9030000FC\n");
    FileProblemClear();
    EXPECT_EQ(LoadFileToRam("BAD.TXT", 0x200), 1);
    EXPECT_EQ(Image(0x200, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_NE(std::string(FileProblemReason()).find("riga 1: checksum errato"), std::string::npos);

    // Text that is no records is refused too: it is nobody's program.
    WriteFile("NOTES.TXT", "S1 is not a record");
    EXPECT_EQ(LoadFileToRam("NOTES.TXT", 0x300), 1);
    EXPECT_EQ(Image(0x300, 4), std::vector<uint8_t>(4, 0xFF));

    WriteFile("RAW.DAT", std::string("S1\x02\x00\x06\x75\x81\x07\xF0\x90", 10));
    ASSERT_EQ(LoadFileToRam("RAW.DAT", 0x300), 0);
    EXPECT_EQ(Image(0x300, 4), std::vector<uint8_t>({'S', '1', 0x02, 0x00}));
}

}  // namespace
