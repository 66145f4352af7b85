// The object-file reader: decides a file's kind from its name and reads
// Intel HEX, Motorola S1/S2/S3 and raw binary files one record at a time,
// checking every checksum. Loading into the RAM image and programming a
// device straight from a file both read through here, so what this accepts
// is what the user can program.
//
// Record bodies land in the caller's 256-byte buffer; the largest body the
// formats allow (255 HEX data bytes and the checksum) fills it exactly, and
// no count read from a file can make us write past it.
//
// Intel HEX files from other tools move their data with extended segment
// (02) and linear (04) address records and may carry start addresses (03,
// 05); S-record files carry a count of their data records (S5, S6). The
// reader keeps the base and the count for the file it reads, and on a
// failure records the line and the fault for the caller's message.
#include "data/objfile.h"

#include <cstdio>

#include "common/hextext.h"
#include "platform/files.h"

namespace {

// clang-format off
constexpr int16_t  HexData          = 0x00;     // Intel record types
constexpr int16_t  HexEnd           = 0x01;
constexpr int16_t  HexSegment       = 0x02;     // base = value x 16
constexpr int16_t  HexStartSegment  = 0x03;     // CS:IP, nothing to load
constexpr int16_t  HexLinear        = 0x04;     // base = value x 65536
constexpr int16_t  HexStartLinear   = 0x05;     // EIP, nothing to load
constexpr int16_t  HexBaseBytes     = 2;        // body of a 02 or 04 record
constexpr uint32_t HighestAddress   = 0x7FFFF;  // the RAM image and the largest part end here
// clang-format on

// Address bytes + 1 (the checksum) of the S-record kinds, by FileKind.
constexpr int16_t SRecordOverhead[4] = {0, 3, 4, 5};

// For KindSrec the record's own type digit decides: data records S1, S2,
// S3 and the end records S9, S8, S7 of the same widths. 0 for a digit that
// is neither (S4 is reserved).
int16_t SRecordAddressBytes(int digit) {
    switch (digit) {
        case '1': case '9': return 2;
        case '2': case '8': return 3;
        case '3': case '7': return 4;
        default: return 0;
    }
}

constexpr int BinaryChunkSize = 32;

struct BinaryChunkStateRecord {
    int16_t EndSeen;
    uint32_t Offset;
};

BinaryChunkStateRecord BinaryChunkState = {1, 0};

// What the reader knows of the text file it is reading. A new stream, an
// end record or a failure start it afresh: the caller never reads on after
// those.
struct ReaderStateRecord {
    const Stream* stream;
    int32_t line;          // line the reader is on, from 1
    int32_t recordLine;    // line of the record's mark
    uint32_t base;         // Intel extended address in effect
    uint32_t dataRecords;  // S-record data records handed out
    bool badDigit;         // the last pair held a character that is no hex digit
    bool recordSeen;       // a data record was handed out
};

ReaderStateRecord Reader = {nullptr, 1, 1, 0, 0, false, false};

}  // namespace

int32_t ObjectRecordLine() { return Reader.recordLine; }

namespace {

void ResetReader(const Stream* stream) {
    Reader.stream = stream;
    Reader.line = 1;
    Reader.recordLine = 1;
    Reader.base = 0;
    Reader.dataRecords = 0;
    Reader.badDigit = false;
    Reader.recordSeen = false;
}

// Every character of a text file comes through here, so the line of a
// fault can be told.
int Get(Stream* stream) {
    int c = StreamGetc(stream);
    if (c == '\n') Reader.line++;
    return c;
}

// The fault goes on record as "riga N: reason"; the result code is handed on.
int16_t Fail(int16_t code, const char* reason) {
    char text[FileProblemMax];
    std::snprintf(text, sizeof text, "riga %ld: %s", static_cast<long>(Reader.recordLine), reason);
    FileProblemSet(text);
    ResetReader(nullptr);
    return code;
}

// A pair that could not be read: a character that is no hex digit, or the
// end of the file inside the record.
int16_t FailPair(int16_t code) {
    return Fail(code, Reader.badDigit ? "cifra non esadecimale" : "record incompleto");
}

// Scan forward to the record mark; whatever lies between records (line
// ends, blanks, a byte-order mark) is not ours to judge, and a line that
// begins with ';' or '#' is a comment, marks and all. A line of nothing
// but skipped text longer than any record is no object file (a file of
// zeros, a stream that never ends a line): it ends the search.
constexpr int32_t SkippedLineMax = 1024;

bool FindMark(Stream* stream, char mark, char otherCase, bool* tooLong) {
    *tooLong = false;
    // At the start of a call the reader stands at a line's start or just
    // after a record, where a comment cannot begin.
    bool lineStart = Reader.line == 1 && !Reader.recordSeen;
    bool comment = false;
    int32_t skipped = 0;
    for (;;) {
        int c = Get(stream);
        if (c == StreamEnd) return false;
        if (c == '\n') {
            lineStart = true;
            comment = false;
            skipped = 0;
            continue;
        }
        if (++skipped > SkippedLineMax) {
            Reader.recordLine = Reader.line;
            *tooLong = true;
            return false;
        }
        if (comment) continue;
        if (lineStart && (c == ';' || c == '#')) {
            comment = true;
            continue;
        }
        if (c == mark || c == otherCase) {
            Reader.recordLine = Reader.line;
            return true;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != 0xEF && c != 0xBB && c != 0xBF) lineStart = false;
    }
}

// The stream ended where the next record should begin, or a line went on
// past any record's length.
int16_t FailNoMark(bool tooLong) {
    if (tooLong) return Fail(3, "riga troppo lunga");
    Reader.recordLine = Reader.line;
    return Fail(3, Reader.recordSeen ? "manca il record di fine" : "nessun record nel file");
}

// The checksum that closes an end record (the sum of the record must come
// to expected); the file is over and the reader starts afresh.
int16_t CloseWithChecksum(Stream* stream, unsigned sum, unsigned expected) {
    int16_t checksum = 0;
    if (!ReadHexPair(stream, &checksum)) return FailPair(1);
    if (((sum + static_cast<unsigned>(checksum)) & 0xFF) != expected) return Fail(2, "checksum errato");
    ResetReader(nullptr);
    return 0;
}

// Reads n pairs into data, adding each to *sum; false when one is missing.
bool ReadPairs(Stream* stream, int n, uint8_t* data, unsigned* sum) {
    for (int i = 0; i < n; i++) {
        int16_t value = 0;
        if (!ReadHexPair(stream, &value)) return false;
        data[i] = static_cast<uint8_t>(value);
        *sum += static_cast<unsigned>(value);
    }
    return true;
}

int16_t ReadIntelHexRecord(Stream* stream, int16_t* count, uint32_t* address, int16_t* recordType,
                           uint8_t* data) {
    for (;;) {
        bool tooLong = false;
        if (!FindMark(stream, ':', ':', &tooLong)) return FailNoMark(tooLong);
        int16_t n = 0, high = 0, low = 0, type = 0;
        if (!ReadHexPair(stream, &n) || !ReadHexPair(stream, &high) || !ReadHexPair(stream, &low) ||
            !ReadHexPair(stream, &type))
            return FailPair(3);
        *count = n;
        *recordType = type;
        uint32_t offset = static_cast<uint32_t>(high) * 256u + static_cast<uint32_t>(low);
        unsigned sum = static_cast<unsigned>(n + high + low + type);

        if (type == HexEnd) {
            *recordType = RecordEnd;
            return CloseWithChecksum(stream, sum, 0x00);
        }
        if (type != HexData && type != HexSegment && type != HexLinear && type != HexStartSegment &&
            type != HexStartLinear) {
            char reason[48];
            std::snprintf(reason, sizeof reason, "tipo di record %02X non ammesso", static_cast<unsigned>(type));
            return Fail(1, reason);
        }
        if (!ReadPairs(stream, n + 1, data, &sum)) return FailPair(1);
        if ((sum & 0xFF) != 0) return Fail(2, "checksum errato");

        if (type == HexData) {
            uint32_t first = Reader.base + offset;
            if (n > 0 && first + static_cast<uint32_t>(n) - 1 > HighestAddress)
                return Fail(1, "indirizzo oltre 7FFFFh");
            *address = first;
            *recordType = RecordData;
            Reader.recordSeen = true;
            return 0;
        }
        if (type == HexSegment || type == HexLinear) {
            if (n != HexBaseBytes) return Fail(1, "lunghezza del record errata");
            uint32_t value = static_cast<uint32_t>(data[0]) * 256u + data[1];
            uint32_t base = type == HexSegment ? value << 4 : value << 16;
            if (base > HighestAddress) return Fail(1, "indirizzo oltre 7FFFFh");
            Reader.base = base;
        }
        // Start addresses mean nothing to a PROM: on to the next record.
    }
}

// Header (S0) and count (S5, S6) records sit among the data of nearly every
// file other tools write; they carry no data for us, so we check them with
// their own count and pass over them.
// A count record must agree with the data records read before it: one that
// does not says records were lost or doubled on the way.
int16_t SkipSRecord(Stream* stream, int digit) {
    int16_t n = 0;
    if (!ReadHexPair(stream, &n)) return FailPair(3);
    unsigned sum = static_cast<unsigned>(n);
    uint32_t value = 0;
    for (int i = 0; i < n; i++) {
        int16_t pair = 0;
        if (!ReadHexPair(stream, &pair)) return FailPair(1);
        sum += static_cast<unsigned>(pair);
        if (i < n - 1) value = (value << 8) | static_cast<uint32_t>(pair);
    }
    if ((sum & 0xFF) != 0xFF) return Fail(2, "checksum errato");
    if (digit == '5' || digit == '6') {
        uint32_t mask = digit == '5' ? 0xFFFFu : 0xFFFFFFu;
        if (n < 2 || value != (Reader.dataRecords & mask)) return Fail(1, "numero di record errato");
    }
    return 0;
}

bool IsSkippedSRecord(int digit) {
    return digit == '0' || digit == '5' || digit == '6';
}

int16_t ReadSRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                    uint8_t* data) {
    int digit = 0;
    bool afterCount = false;
    for (;;) {
        bool tooLong = false;
        if (!FindMark(stream, 'S', 's', &tooLong)) {
            if (tooLong) return FailNoMark(true);
            // Writers that know no start address close the file with the
            // count record alone; it is written after the last data record,
            // so the data is complete.
            if (!afterCount) return FailNoMark(false);
            *count = 0;
            *address = 0;
            *recordType = RecordEnd;
            ResetReader(nullptr);
            return 0;
        }
        digit = Get(stream);
        if (digit == StreamEnd) return Fail(3, "record incompleto");
        if (!IsSkippedSRecord(digit)) break;
        int16_t result = SkipSRecord(stream, digit);
        if (result != 0) return result;
        afterCount = digit != '0';
    }
    int16_t addressBytes = 0;
    if (kind == KindSrec) {
        addressBytes = SRecordAddressBytes(digit);
        if (addressBytes == 0) return Fail(1, "tipo di record non ammesso");
        *recordType = (digit >= '1' && digit <= '3') ? RecordData : RecordEnd;
    } else {
        addressBytes = static_cast<int16_t>(SRecordOverhead[kind] - 1);
        *recordType = (digit == '0' + kind) ? RecordData : RecordEnd;
    }

    int16_t n = 0;
    if (!ReadHexPair(stream, &n)) return FailPair(3);
    unsigned sum = static_cast<unsigned>(n);
    uint32_t value32 = 0;
    for (int i = 0; i < addressBytes; i++) {
        int16_t value = 0;
        if (!ReadHexPair(stream, &value)) return FailPair(3);
        value32 = (value32 << 8) | static_cast<uint32_t>(value);
        sum += static_cast<unsigned>(value);
    }
    *address = value32;

    if (*recordType == RecordData) {
        // A count that leaves no room for the checksum would hand the caller
        // a negative length.
        if (n < addressBytes + 1) return Fail(1, "lunghezza del record errata");
        if (!ReadPairs(stream, n - addressBytes, data, &sum)) return FailPair(1);
        if ((sum & 0xFF) != 0xFF) return Fail(2, "checksum errato");
        *count = static_cast<int16_t>(n - addressBytes - 1);
        Reader.dataRecords++;
        Reader.recordSeen = true;
        return 0;
    }

    // End records are read with the file's own address width whatever their
    // digit (for KindSrec, the digit's own width), so both S7 05 and our
    // older S7 03 close an S3 file.
    *count = 0;
    return CloseWithChecksum(stream, sum, 0xFF);
}

int16_t ReadBinaryChunk(Stream* stream, int16_t* count, uint32_t* address, int16_t* recordType,
                        uint8_t* data) {
    if (BinaryChunkState.EndSeen && BinaryChunkState.Offset != 0) {
        // The previous call delivered the short last chunk.
        BinaryChunkState.Offset = 0;
        *count = 0;
        *address = 0;
        *recordType = RecordEnd;
        return 0;
    }
    BinaryChunkState.EndSeen = 0;
    int16_t n = 0;
    while (n < BinaryChunkSize) {
        int c = StreamGetc(stream);
        if (c == StreamEnd) break;
        data[n++] = static_cast<uint8_t>(c);
    }
    *count = n;
    if (n == BinaryChunkSize) {
        *address = BinaryChunkState.Offset;
        BinaryChunkState.Offset += BinaryChunkSize;
        *recordType = RecordData;
    } else if (n > 0) {
        *address = BinaryChunkState.Offset;
        BinaryChunkState.Offset += static_cast<uint32_t>(n);
        BinaryChunkState.EndSeen = 1;
        *recordType = RecordData;
    } else {
        *address = 0;
        *recordType = RecordEnd;
        BinaryChunkState.EndSeen = 1;
        BinaryChunkState.Offset = 0;
    }
    return 0;
}

char UpperCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int16_t FileKindOf(const char* name) {
    const char* dot = nullptr;
    for (const char* p = name; *p != '\0'; p++)
        if (*p == '.') dot = p;
    if (dot == nullptr) return KindBin;

    char extension[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3 && dot[1 + i] != '\0'; i++) extension[i] = UpperCase(dot[1 + i]);

    static const char* const Extensions[5] = {"HEX", "MS1", "MS2", "MS3", "BIN"};
    for (int16_t kind = 0; kind < 5; kind++) {
        const char* e = Extensions[kind];
        if (extension[0] == e[0] && extension[1] == e[1] && extension[2] == e[2]) return kind;
    }
    return KindBin;
}

// A character that is no hex digit makes the pair unreadable: read as 0 it
// would program a wrong byte whenever the checksum happens to agree.
bool ReadHexPair(Stream* stream, int16_t* value) {
    Reader.badDigit = false;
    int high = Get(stream);
    if (high == StreamEnd || high == 0xFF) return false;
    int low = Get(stream);
    if (low == StreamEnd || low == 0xFF) return false;
    if (!IsHexDigit(high) || !IsHexDigit(low)) {
        Reader.badDigit = true;
        return false;
    }
    *value = static_cast<int16_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
    return true;
}

int16_t ReadObjectRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                         uint8_t* data) {
    bool text = kind <= KindMs3 || kind == KindSrec;
    if (text && stream != Reader.stream) ResetReader(stream);
    if (kind == KindHex) return ReadIntelHexRecord(stream, count, address, recordType, data);
    if ((kind >= KindMs1 && kind <= KindMs3) || kind == KindSrec)
        return ReadSRecord(stream, kind, count, address, recordType, data);
    return ReadBinaryChunk(stream, count, address, recordType, data);
}

void ResetBinaryChunks() {
    BinaryChunkState.EndSeen = 1;
    BinaryChunkState.Offset = 0;
    ResetReader(nullptr);
}

Stream* ObjectFileOpen(const char* name, int16_t kind) { return StreamOpen(name, kind == KindBin ? "rb" : "r"); }

int32_t StreamSize(Stream* stream) {
    int32_t size = StreamSeekEnd(stream);
    return size < 0 ? 0 : size;
}

int32_t HandleSize(int handle) {
    int32_t size = HandleSeek(handle, 0, 2);
    return size <= 0 ? 0 : size;
}

bool IsAllFF(const uint8_t* data, int32_t n) {
    if (n <= 0) return false;
    for (int32_t i = 0; i < n; i++)
        if (data[i] != 0xFF) return false;
    return true;
}
