// The one-line job's check of a file before the programmer is touched:
// readable, valid records, data within the part from its start address,
// no address given twice, some data at all. One row per kind of file.
#include <gtest/gtest.h>

#include <string>

#include "data/filekind.h"
#include "jobs/jobs.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/problems.h"
#include "tests/scratchdir.h"
#include "ui/uireset.h"

namespace {

// Rows place their data around this part's end: 0xFFF is its last address and 0x1000 the first one
// outside.
constexpr int16_t Part4K = 0;  // the 87C51: 4 KB

// One Intel HEX data record.
std::string Record(uint16_t address, const std::string& bytes) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(bytes.size()), address);
    // The record type is 00 and adds nothing to the sum, so only the count, both address bytes and
    // the data enter it.
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
    std::string line = head;
    // Unsigned, so that a byte from 80h up is neither sign-extended in the sum nor printed as
    // FFFFFFxx.
    for (unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", c);
        line += two;
        sum += c;
    }
    char tail[8];
    // The checksum brings the record's sum to zero modulo 256. For "AB" at 0: 02h + 41h + 42h =
    // 85h, so 7Bh. The outer mask turns 100h into 00 when the sum already ends in 00.
    std::snprintf(tail, sizeof tail, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + tail;
}
const std::string End = ":00000001FF\r\n";

struct Row {
    const char* what;
    const char* name;
    std::string content;
    // Added to the file's own addresses: data at 0x7FF with start 0x800 puts the second byte at
    // 0x1000, one past the part.
    uint32_t start;
    JobOutcome outcome;
    uint32_t bytes;  // when Done
    const char* says;  // on standard error when not ("": nothing asked)
};

class FileCheck : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = EnterScratchFolder("velm-filecheck");
        UiRecordsReset();
        ConsoleUseHeadless();
    }
    void TearDown() override { LeaveScratchFolder(scratch_); }
    ScratchDir scratch_;
};

TEST_F(FileCheck, EachKindOfFile) {
    // The refused rows miss by as little as possible: 0x1001 raw bytes are one too many, and the
    // repeated address is 1, where the record at 0 ends and the next begins.
    const Row rows[] = {
        {"good records", "fw.ihx", Record(0, "ABCD") + Record(0x10, "EF") + End, 0, JobOutcome::Done, 6, ""},
        {"up to the last byte", "fw.ihx", Record(0xFFE, "AB") + End, 0, JobOutcome::Done, 2, ""},
        {"past the part", "fw.ihx", Record(0xFFF, "AB") + End, 0, JobOutcome::BadInput, 0, "oltre la fine della parte"},
        {"past it from the start given", "fw.ihx", Record(0x7FF, "AB") + End, 0x800, JobOutcome::BadInput, 0,
         "oltre la fine della parte"},
        {"a bad checksum", "fw.ihx", ":02000000ABCD00\r\n" + End, 0, JobOutcome::BadInput, 0, "checksum errato"},
        {"an address twice", "fw.ihx", Record(0, "AB") + Record(1, "CD") + End, 0, JobOutcome::BadInput, 0,
         "indirizzo ripetuto"},
        {"no data", "fw.ihx", End, 0, JobOutcome::BadInput, 0, "non contiene dati"},
        {"raw bytes", "fw.bin", std::string(100, '\x5A'), 0, JobOutcome::Done, 100, ""},
        {"raw bytes past the part", "fw.bin", std::string(0x1001, '\x5A'), 0, JobOutcome::BadInput, 0,
         "oltre la fine della parte"},
    };
    for (const Row& row : rows) {
        WriteWholeFile(row.name, row.content);
        // Cleared for each row, so that a message left by an earlier one cannot satisfy the search
        // below.
        ConsoleClearCapturedStdout();
        ProblemsClearKept();
        ASSERT_EQ(FileHold(row.name), HoldResult::Held) << row.what;
        int16_t kind = ReadKindOf(row.name);
        ASSERT_EQ(ResolveReadKind(row.name, &kind), KindResolved::Known) << row.what;
        JobPart part{Part4K, row.start, 0};
        uint32_t bytes = 0;
        EXPECT_EQ(JobCheckFile(row.name, kind, &part, &bytes), row.outcome) << row.what;
        if (row.outcome == JobOutcome::Done) {
            EXPECT_EQ(bytes, row.bytes) << row.what;
        }
        std::string said = ConsoleCapturedStderr();
        // An empty text is found in any string, so rows that ask for nothing pass here.
        EXPECT_NE(said.find(row.says), std::string::npos) << row.what << ": " << said;
        // Rows reuse the same names, so the file layer starts afresh before the next one is
        // written.
        FilesReset();
    }
}

}  // namespace
