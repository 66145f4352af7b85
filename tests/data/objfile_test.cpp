// The object-file reader on whole files: every kind's data and end records,
// the records other tools put around the data, damaged and truncated files,
// and the file-name and buffer helpers.
#include "data/objfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

// What one call of ReadObjectRecord handed back. The data stays empty unless the call succeeded
// with a data record.
struct Record {
    int16_t result;
    int16_t count;
    uint32_t address;
    int16_t type;
    std::vector<uint8_t> data;  // the data bytes only
};

// Runs the reader over files written to the scratch folder. ReadAll keeps every call's outcome, so
// a test can check the records before a failure as well as the failure itself.
class ObjectReader : public ScratchFolder {
protected:
    // Reads the file as the loaders do, until an end record or a failure.
    std::vector<Record> ReadAll(int16_t kind, const std::string& content) {
        WriteFile("input.obj", content);
        // Raw files are opened in binary mode and record files in text mode; the 1Ah and FFh cases
        // below depend on that difference.
        Stream* stream = StreamOpen("input.obj", kind == KindBin ? "rb" : "r");
        EXPECT_NE(stream, nullptr);
        std::vector<Record> records;
        // The guard stops after 100 calls, so a reader that never reports an end makes the test
        // fail instead of hang.
        for (int guard = 0; stream != nullptr && guard < 100; guard++) {
            uint8_t data[ObjectBufferSize] = {};
            Record r{0, 0, 0, 0, {}};
            r.result = ReadObjectRecord(stream, kind, &r.count, &r.address, &r.type, data);
            // Only count bytes are copied, because for a HEX record the buffer also holds the
            // checksum right after the data.
            if (r.result == 0 && r.type == RecordData) r.data.assign(data, data + r.count);
            records.push_back(r);
            // The record is stored before this check, so the list normally closes with the end
            // record or the failure.
            if (r.result != 0 || r.type == RecordEnd) break;
        }
        if (stream != nullptr) StreamClose(stream);
        return records;
    }
};

// The last call's result, and the data records before it, as one text
// ("addr:bytes ..." then "=result" or "=end") so a table can state a whole
// file's reading in one line.
std::string Summary(const std::vector<Record>& records) {
    std::string text;
    char field[16];
    for (const Record& r : records) {
        if (r.result != 0) {
            snprintf(field, sizeof field, "=%d", r.result);
            // The text stops at the first failure and keeps the data before it: a good record
            // followed by a missing end reads "1000:DEAD =3".
            return text + field;
        }
        if (r.type == RecordEnd) return text + "=end";
        snprintf(field, sizeof field, "%X:", r.address);
        text += field;
        for (uint8_t b : r.data) {
            snprintf(field, sizeof field, "%02X", b);
            text += field;
        }
        text += " ";
    }
    // Reached when the list has neither an end nor a failure: the file did not open, or the guard
    // ran out.
    return text + "=none";
}

// One row of the table: a file's content, the kind it is read as, and the Summary text it must
// give.
struct ReaderCase {
    const char* what;
    int16_t kind;
    const char* content;
    const char* expected;
};

// A HEX checksum brings the sum of the bytes to 0 modulo 100h: 02+10+00+00+DE+AD is 19Dh, so 63h.
// An S-record's is the complement of the sum: 07+12+34+01+02+03+04 is 57h, so A8h. In the results,
// 2 is a wrong checksum, 3 a file that ends or breaks off before a record's header is read, and 1
// other faults in a record. A linear base counts in 10000h and a segment base in 10h, so 0001h and
// 1000h both move 0010h to 10010h.
const ReaderCase ReaderCases[] = {
    {"HEX data then end", KindHex, ":040100001122334451\r\n:00000001FF\r\n", "100:11223344 =end"},
    {"HEX address from 8000h up", KindHex, ":02FFF000AABBAA\n:00000001FF\n", "FFF0:AABB =end"},
    {"HEX lower case", KindHex, ":02100000dead63\n:00000001ff\n", "1000:DEAD =end"},
    {"HEX text between records", KindHex, "junk :02100000DEAD63 ; more\n  :00000001FF", "1000:DEAD =end"},
    {"HEX comment lines with marks in them", KindHex,
     "\xEF\xBB\xBF; firmware v1: 2 bytes\n# S1 too\n\t:02100000DEAD63\n; end:\n:00000001FF\n", "1000:DEAD =end"},
    {"S-records after a comment with an s", KindSrec, "; firmware v1 's'\nS1051000DEAD5F\nS9030000FC\n",
     "1000:DEAD =end"},
    {"HEX bad data checksum", KindHex, ":02100000DEAD64\n:00000001FF\n", "=2"},
    {"HEX bad end checksum", KindHex, ":02100000DEAD63\n:00000001FE\n", "1000:DEAD =2"},
    {"HEX extended linear address", KindHex, ":020000040001F9\n:02001000AABB89\n:00000001FF\n", "10010:AABB =end"},
    {"HEX linear address 0 first", KindHex, ":020000040000FA\n:02001000AABB89\n:00000001FF\n", "10:AABB =end"},
    {"HEX extended segment address", KindHex, ":020000021000EC\n:02001000AABB89\n:00000001FF\n", "10010:AABB =end"},
    {"HEX start address passed over", KindHex, ":0400000300000000F9\n:02001000AABB89\n:00000001FF\n", "10:AABB =end"},
    {"HEX start linear address passed over", KindHex, ":0400000500000000F7\n:02001000AABB89\n:00000001FF\n",
     "10:AABB =end"},
    {"HEX last byte of the image", KindHex, ":020000040007F3\n:01FFFF000100\n:00000001FF\n", "7FFFF:01 =end"},
    {"HEX data past 7FFFFh", KindHex, ":020000040007F3\n:02FFFF000102FD\n:00000001FF\n", "=1"},
    {"HEX linear base past 7FFFFh", KindHex, ":020000040008F2\n:02001000AABB89\n", "=1"},
    {"HEX segment base past 7FFFFh", KindHex, ":0200000280007C\n:02001000AABB89\n", "=1"},
    {"HEX base record of the wrong length", KindHex, ":0100000400FB\n:00000001FF\n", "=1"},
    {"HEX unknown record type", KindHex, ":00000006FA\n:00000001FF\n", "=1"},
    {"HEX non-hex digits", KindHex, ":01000000ZZFF\n:00000001FF\n", "=1"},
    {"HEX non-hex digit in the header", KindHex, ":0G000000FF\n:00000001FF\n", "=3"},
    {"HEX no end record", KindHex, ":02100000DEAD63\n", "1000:DEAD =3"},
    {"HEX cut inside the data", KindHex, ":02100000DEA", "=1"},
    {"HEX cut inside the header", KindHex, ":021000", "=3"},
    {"HEX empty file", KindHex, "", "=3"},
    {"HEX FFh character ends the stream", KindHex,
     ":02100000DE\xFF"
     "AD63\n:00000001FF\n",
     "=1"},
    {"HEX 1Ah ends the text", KindHex, ":02100000DEAD63\n\x1A:00000001FF\n", "1000:DEAD =3"},
    {"S1 data then S9", KindMs1, "S107123401020304A8\r\nS9030000FC\r\n", "1234:01020304 =end"},
    {"S1 bad checksum", KindMs1, "S107123401020304A9\r\nS9030000FC\r\n", "=2"},
    {"S1 lower case", KindMs1, "s107123401020304a8\ns9030000fc\n", "1234:01020304 =end"},
    {"S2 data then S8", KindMs2, "S2080123450102030484\nS804000000FB\n", "12345:01020304 =end"},
    {"S3 data then S7 05", KindMs3, "S3090000100001020304DC\nS70500000000FA", "1000:01020304 =end"},
    {"S3 data then old S7 03", KindMs3, "S3090000100001020304DC\nS70300000000FC", "1000:01020304 =end"},
    {"S0 S5 S6 skipped", KindMs1,
     "S00600004844521B\nS107123401020304A8\nS5030001FB\nS604000001FA\nS9030000FC\n", "1234:01020304 =end"},
    {"S5 closing the file", KindMs1, "S107123401020304A8\nS5030001FB\n", "1234:01020304 =end"},
    {"S5 then more data without end", KindMs1, "S5030000FC\nS107123401020304A8\n", "1234:01020304 =3"},
    {"S5 count short of the data", KindMs1, "S107123401020304A8\nS5030000FC\nS9030000FC\n", "1234:01020304 =1"},
    {"S5 count beyond the data", KindMs1, "S107123401020304A8\nS5030002FA\nS9030000FC\n", "1234:01020304 =1"},
    {"S6 count checked too", KindMs1, "S107123401020304A8\nS604000002F9\n", "1234:01020304 =1"},
    {"S non-hex digit in the data", KindMs1, "S1071234010203X4A8\nS9030000FC\n", "=1"},
    {"S0 alone is no end", KindMs1, "S107123401020304A8\nS00600004844521B\n", "1234:01020304 =3"},
    {"S0 with bad checksum", KindMs1, "S00600004844521C\nS107123401020304A8\nS9030000FC\n", "=2"},
    {"S0 cut short", KindMs1, "S006000048", "=1"},
    {"S count leaves no checksum", KindMs1, "S1021234B7\nS9030000FC\n", "=1"},
    {"S count zero", KindMs3, "S300\nS70500000000FA", "=3"},
    {"S count with no data bytes", KindMs1, "S1031234B6\nS9030000FC\n", "1234: =end"},
    {"S no end record", KindMs1, "S107123401020304A8\n", "1234:01020304 =3"},
    {"S cut inside the data", KindMs1, "S1071234010203", "=1"},
    {"S cut after the mark", KindMs1, "S", "=3"},
    // Each record's digit tells its width, as srec_cat mixes them.
    {"S any width, mixed", KindSrec,
     "S00600004844521B\nS107123401020304A8\nS2080123450102030484\nS3090000100001020304DC\nS5030003F9\n",
     "1234:01020304 12345:01020304 1000:01020304 =end"},
    {"S any width, S9 ends", KindSrec, "S107123401020304A8\nS9030000FC\n", "1234:01020304 =end"},
    {"S any width, S8 ends", KindSrec, "S2080123450102030484\nS804000000FB\n", "12345:01020304 =end"},
    {"S any width, S7 ends", KindSrec, "S3090000100001020304DC\nS70500000000FA", "1000:01020304 =end"},
    {"S any width, S4 refused", KindSrec, "S4030000FC\nS9030000FC\n", "=1"},
    {"S any width, bad checksum", KindSrec, "S2080123450102030485\nS804000000FB\n", "=2"},
};

// A failure leaves the line of the record and what is wrong with it for the
// caller's message.
TEST_F(ObjectReader, FailuresNameTheLineAndTheFault) {
    struct {
        int16_t kind;
        std::string content;
        const char* reason;
    } cases[] = {
        {KindHex, ":02100000DEAD63\n\n:02100200DEAD61\r\n:02100400DEAD60\n", "riga 4: checksum errato"},
        {KindHex, ":02100000DEAD63\n:01000000ZZFF\n", "riga 2: cifra non esadecimale"},
        {KindHex, ":02100000DEAD63\n", "riga 2: manca il record di fine"},
        {KindHex, "", "riga 1: nessun record nel file"},
        {KindHex, ":02100000DE", "riga 1: record incompleto"},
        {KindHex, "\n:00000007F9\n", "riga 2: tipo di record 07 non ammesso"},
        {KindHex, ":020000040008F2\n", "riga 1: indirizzo oltre 7FFFFh"},
        {KindMs1, "S107123401020304A8\nS5030002FA\n", "riga 2: numero di record errato"},
        // A line that never ends, or goes on past any record's length.
        {KindHex, std::string(5000, '\0'), "riga 1: riga troppo lunga"},
        {KindSrec, "S107123401020304A8\n" + std::string(2000, 'x'), "riga 2: riga troppo lunga"},
    };
    for (const auto& c : cases) {
        // Some contents run to thousands of characters, so the trace shows only the first 40.
        SCOPED_TRACE(c.content.substr(0, 40));
        // Cleared for each case, so that a reason left by the one before cannot pass for this
        // one's.
        FileProblemClear();
        ReadAll(c.kind, c.content);
        EXPECT_STREQ(FileProblemReason(), c.reason);
    }
}

// An extended address belongs to its file: the next file starts at base 0
// even when the first was left half read.
TEST_F(ObjectReader, ResetForgetsTheBaseOfTheLastFile) {
    // The 04 record sets the base to 10000h, and the data record's 0010h then reads as 10010h.
    WriteFile("high.hex", ":020000040001F9\n:02001000AABB89\n:00000001FF\n");
    Stream* stream = StreamOpen("high.hex", "r");
    ASSERT_NE(stream, nullptr);
    uint8_t data[ObjectBufferSize];
    int16_t count = 0, type = 0;
    uint32_t address = 0;
    // One call passes over the base record and returns the data record. The end record is never
    // read, so the reader is left in the middle of the file.
    ASSERT_EQ(ReadObjectRecord(stream, KindHex, &count, &address, &type, data), 0);
    EXPECT_EQ(address, 0x10010u);
    StreamClose(stream);
    // The reset has to clear the extended base as well as the chunk offset. With the old base
    // kept, the next file's data would show up at 10010h instead of 10h.
    ResetBinaryChunks();
    EXPECT_EQ(Summary(ReadAll(KindHex, ":02001000AABB89\n:00000001FF\n")), "10:AABB =end");
}

// Nothing here resets the reader between rows, so a base or record count left behind by one file,
// even a failed one, could upset the rows after it.
TEST_F(ObjectReader, ReadsTablesOfFiles) {
    for (const ReaderCase& c : ReaderCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Summary(ReadAll(c.kind, c.content)), c.expected);
    }
}

TEST_F(ObjectReader, HexRecordHandsBackItsChecksumAfterTheData) {
    WriteFile("one.hex", ":040100001122334451\n");
    Stream* stream = StreamOpen("one.hex", "r");
    ASSERT_NE(stream, nullptr);
    uint8_t data[ObjectBufferSize] = {};
    // Both start at -1, a value the checks below do not accept, so the call has to set them.
    int16_t count = -1, type = -1;
    uint32_t address = 0;
    EXPECT_EQ(ReadObjectRecord(stream, KindHex, &count, &address, &type, data), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(address, 0x0100u);
    EXPECT_EQ(type, RecordData);
    // The data ends at index 3. The sum 04+01+00+00+11+22+33+44 is AFh, which makes the checksum
    // 51h. A caller's buffer therefore needs room for one byte more than the count.
    EXPECT_EQ(data[4], 0x51);
    StreamClose(stream);
}

TEST_F(ObjectReader, SeparatorsDoNotMatter) {
    const char* lines[] = {":0410000001020304E2", ":02FFF000AABBAA", ":00000001FF"};
    // With the empty separator all three records run together on one line, so a record must end by
    // its own count and the next be found by its mark.
    const char* separators[] = {"\r\n", "\n", ""};
    for (const char* separator : separators) {
        std::string text;
        for (const char* line : lines) text += std::string(line) + separator;
        SCOPED_TRACE(text);
        EXPECT_EQ(Summary(ReadAll(KindHex, text)), "1000:01020304 FFF0:AABB =end");
    }
}

// The largest bodies the formats allow fill the 256-byte buffer exactly.
TEST_F(ObjectReader, LargestRecordsFitTheBuffer) {
    std::string hex = ":FF000000";
    // The sum starts with the count byte FFh; the address and type bytes are zero and add nothing.
    unsigned sum = 0xFF;
    for (int i = 0; i < 255; i++) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02X", i);
        hex += pair;
        sum += static_cast<unsigned>(i);
    }
    char checksum[3];
    // The outer mask matters when the sum's low byte is 0: 100h - 0 would otherwise print as three
    // digits. Here the sum is 7F80h, so the checksum is 80h.
    snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    hex += std::string(checksum) + "\n:00000001FF\n";
    std::vector<Record> records = ReadAll(KindHex, hex);
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, 0);
    EXPECT_EQ(records[0].count, 255);
    EXPECT_EQ(records[0].data[254], 254);

    // An S-record's count covers the address and the checksum too: FFh is 2 address bytes, 252
    // data bytes and 1 checksum byte.
    std::string s1 = "S1FF0000";
    sum = 0xFF;
    for (int i = 0; i < 252; i++) {
        s1 += "AB";
        sum += 0xAB;
    }
    // The complement sets the high bits of the unsigned sum, and the mask leaves one byte: A953h
    // gives ACh.
    snprintf(checksum, sizeof checksum, "%02X", ~sum & 0xFF);
    s1 += std::string(checksum) + "\nS9030000FC\n";
    records = ReadAll(KindMs1, s1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, 0);
    EXPECT_EQ(records[0].count, 252);
}

// A raw file has no records of its own, so the reader makes them: each chunk's address is its
// offset in the file, and the last chunk holds what remains.
TEST_F(ObjectReader, BinaryComesInChunksOf32) {
    struct {
        int size;
        std::vector<std::pair<uint32_t, int>> chunks;
    } cases[] = {
        {70, {{0, 32}, {32, 32}, {64, 6}}},
        {64, {{0, 32}, {32, 32}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes;
        // Offset 3 holds 1Ah and the rest runs through F0h to FFh. Both 1Ah and FFh end a record
        // file early, but in a raw file they must come through as data.
        for (int i = 0; i < c.size; i++) bytes += static_cast<char>(i == 3 ? 0x1A : 0xF0 + i % 16);
        std::vector<Record> records = ReadAll(KindBin, bytes);
        // One entry more than the chunks, for the end. A file of exactly 64 bytes must not give an
        // empty third chunk, and an empty file gives the end alone.
        ASSERT_EQ(records.size(), c.chunks.size() + 1);
        for (size_t i = 0; i < c.chunks.size(); i++) {
            EXPECT_EQ(records[i].result, 0);
            EXPECT_EQ(records[i].type, RecordData);
            EXPECT_EQ(records[i].address, c.chunks[i].first);
            ASSERT_EQ(records[i].count, c.chunks[i].second);
            EXPECT_EQ(std::string(records[i].data.begin(), records[i].data.end()),
                      bytes.substr(c.chunks[i].first, c.chunks[i].second));
        }
        EXPECT_EQ(records.back().result, 0);
        EXPECT_EQ(records.back().type, RecordEnd);
    }
}

// A file abandoned half-way leaves the chunk state inside it; the reset puts
// the next file back at offset 0.
TEST_F(ObjectReader, ResetStartsTheNextBinaryFileAfresh) {
    WriteFile("a.bin", std::string(70, 'a'));
    Stream* stream = StreamOpen("a.bin", "rb");
    ASSERT_NE(stream, nullptr);
    uint8_t data[ObjectBufferSize];
    int16_t count, type;
    uint32_t address;
    // This takes bytes 0 to 31 of 70, so the reader's next chunk would start at offset 32. Its
    // outcome is not checked, since only the state it leaves behind matters.
    ReadObjectRecord(stream, KindBin, &count, &address, &type, data);
    StreamClose(stream);
    ResetBinaryChunks();
    std::vector<Record> records = ReadAll(KindBin, std::string(40, 'b'));
    // 40 bytes make a chunk of 32, a chunk of 8 and the end.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].address, 0u);
    EXPECT_EQ(records[1].address, 32u);
    EXPECT_EQ(records[1].count, 8);
}

// Only the first three letters after the last dot count, in either case: "PROG.HEXA" is HEX, while
// "PROG.HE" is too short. A name that matches nothing is taken as binary here, where ReadKindOf
// would leave the choice to the content.
TEST(FileKind, FollowsTheLastDotOfTheName) {
    struct {
        const char* name;
        int16_t kind;
    } cases[] = {
        {"PROG.HEX", KindHex},  {"prog.hex", KindHex},    {"A.MS1", KindMs1},
        {"a.ms2", KindMs2},     {"A.MS3", KindMs3},       {"x.Bin", KindBin},
        {"PROG", KindBin},      {"PROG.TXT", KindBin},    {"DIR.X\\PROG", KindBin},
        {"PROG.HEXA", KindHex}, {"PROG.HE", KindBin},     {"PROG.", KindBin},
        {"", KindBin},          {"OLD.HEX.MS3", KindMs3},
    };
    for (const auto& c : cases) EXPECT_EQ(FileKindOf(c.name), c.kind) << c.name;
}

// An empty block does not count as all FFh. The changed last byte shows that the check reaches
// index 31 for a length of 32 and stops before it for 31.
TEST(IsAllFF, NeedsAtLeastOneByteAndOnlyFF) {
    uint8_t block[32];
    memset(block, 0xFF, sizeof block);
    EXPECT_TRUE(IsAllFF(block, 32));
    EXPECT_FALSE(IsAllFF(block, 0));
    block[31] = 0xFE;
    EXPECT_FALSE(IsAllFF(block, 32));
    EXPECT_TRUE(IsAllFF(block, 31));
}

// Size is asked both of streams and of plain handles. An empty file must give 0 by either way, and
// a text-mode stream is measured like a binary one.
TEST_F(ObjectReader, SizesOfOpenFiles) {
    WriteFile("empty.hex", "");
    WriteFile("ten.bin", std::string(10, 'x'));
    Stream* empty = StreamOpen("empty.hex", "r");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(StreamSize(empty), 0);
    StreamClose(empty);
    Stream* ten = StreamOpen("ten.bin", "rb");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(StreamSize(ten), 10);
    StreamClose(ten);

    int handle = HandleOpen("ten.bin", OpenForRead);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(HandleSize(handle), 10);
    HandleClose(handle);
    handle = HandleOpen("empty.hex", OpenForRead);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(HandleSize(handle), 0);
    HandleClose(handle);
}

}  // namespace
