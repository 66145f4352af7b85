// The object-file reader: decides a file's kind from its name and reads
// Intel HEX, Motorola S1/S2/S3 and raw binary files one record at a time,
// checking every checksum. Loading into the RAM image and programming a
// device straight from a file both read through here, so what this accepts
// is what the user can program.
//
// Record bodies land in the caller's 256-byte buffer; the largest body the
// formats allow (255 HEX data bytes and the checksum) fills it exactly, and
// no count read from a file can make us write past it.
#include "data/objfile.h"

#include "common/hextext.h"
#include "platform/files.h"

namespace {

// Address bytes + 1 (the checksum) of the S-record kinds, by FileKind.
constexpr int16_t SRecordOverhead[4] = {0, 3, 4, 5};

constexpr int BinaryChunkSize = 32;

struct BinaryChunkStateRecord {
    int16_t EndSeen;
    uint32_t Offset;
};

BinaryChunkStateRecord BinaryChunkState = {1, 0};

// Scan forward to the record mark; whatever lies between records (line
// ends, blanks, comments) is not ours to judge.
bool FindMark(Stream* stream, char mark, char otherCase) {
    for (;;) {
        int c = StreamGetc(stream);
        if (c == StreamEnd) return false;
        if (c == mark || c == otherCase) return true;
    }
}

int16_t ReadIntelHexRecord(Stream* stream, int16_t* count, uint32_t* address, int16_t* recordType,
                           uint8_t* data) {
    if (!FindMark(stream, ':', ':')) return 3;
    int16_t n = 0, high = 0, low = 0, type = 0;
    if (!ReadHexPair(stream, &n) || !ReadHexPair(stream, &high) || !ReadHexPair(stream, &low) ||
        !ReadHexPair(stream, &type))
        return 3;
    *count = n;
    *recordType = type;
    *address = static_cast<uint32_t>(high) * 256u + static_cast<uint32_t>(low);
    unsigned sum = static_cast<unsigned>(n + high + low + type);

    if (type == 0x00) {
        for (int i = 0; i <= n; i++) {
            int16_t value = 0;
            if (!ReadHexPair(stream, &value)) return 1;
            data[i] = static_cast<uint8_t>(value);
            sum += static_cast<unsigned>(value);
        }
        if ((sum & 0xFF) != 0) return 2;
        *recordType = RecordData;
        return 0;
    }
    if (type == 0x01) {
        int16_t checksum = 0;
        if (!ReadHexPair(stream, &checksum)) return 1;
        sum += static_cast<unsigned>(checksum);
        if ((sum & 0xFF) != 0) return 2;
        *recordType = RecordEnd;
        return 0;
    }
    // Extended and start address records would move data to addresses the
    // 16-bit placement cannot express; refusing them beats loading wrongly.
    return 1;
}

// Header (S0) and count (S5, S6) records sit among the data of nearly every
// file other tools write; they carry no data for us, so we check them with
// their own count and pass over them.
int16_t SkipSRecord(Stream* stream) {
    int16_t n = 0;
    if (!ReadHexPair(stream, &n)) return 3;
    unsigned sum = static_cast<unsigned>(n);
    for (int i = 0; i < n; i++) {
        int16_t value = 0;
        if (!ReadHexPair(stream, &value)) return 1;
        sum += static_cast<unsigned>(value);
    }
    if ((sum & 0xFF) != 0xFF) return 2;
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
        if (!FindMark(stream, 'S', 's')) {
            // Writers that know no start address close the file with the
            // count record alone; it is written after the last data record,
            // so the data is complete.
            if (!afterCount) return 3;
            *count = 0;
            *address = 0;
            *recordType = RecordEnd;
            return 0;
        }
        digit = StreamGetc(stream);
        if (digit == StreamEnd) return 3;
        if (!IsSkippedSRecord(digit)) break;
        int16_t result = SkipSRecord(stream);
        if (result != 0) return result;
        afterCount = digit != '0';
    }
    *recordType = (digit == '0' + kind) ? RecordData : RecordEnd;

    int16_t n = 0;
    if (!ReadHexPair(stream, &n)) return 3;
    unsigned sum = static_cast<unsigned>(n);
    uint32_t value32 = 0;
    int16_t addressBytes = static_cast<int16_t>(SRecordOverhead[kind] - 1);
    for (int i = 0; i < addressBytes; i++) {
        int16_t value = 0;
        if (!ReadHexPair(stream, &value)) return 3;
        value32 = (value32 << 8) | static_cast<uint32_t>(value);
        sum += static_cast<unsigned>(value);
    }
    *address = value32;

    if (*recordType == RecordData) {
        // A count that leaves no room for the checksum would hand the caller
        // a negative length.
        if (n < SRecordOverhead[kind]) return 1;
        int pairs = n - addressBytes;
        for (int i = 0; i < pairs; i++) {
            int16_t value = 0;
            if (!ReadHexPair(stream, &value)) return 1;
            data[i] = static_cast<uint8_t>(value);
            sum += static_cast<unsigned>(value);
        }
        if ((sum & 0xFF) != 0xFF) return 2;
        *count = static_cast<int16_t>(n - SRecordOverhead[kind]);
        return 0;
    }

    // End records are read with the file's own address width whatever their
    // digit, so both S7 05 and our older S7 03 close an S3 file.
    int16_t checksum = 0;
    if (!ReadHexPair(stream, &checksum)) return 1;
    sum += static_cast<unsigned>(checksum);
    if ((sum & 0xFF) != 0xFF) return 2;
    *count = 0;
    return 0;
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

bool ReadHexPair(Stream* stream, int16_t* value) {
    int high = StreamGetc(stream);
    if (high == StreamEnd || high == 0xFF) return false;
    int low = StreamGetc(stream);
    if (low == StreamEnd || low == 0xFF) return false;
    *value = static_cast<int16_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
    return true;
}

int16_t ReadObjectRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                         uint8_t* data) {
    if (kind == KindHex) return ReadIntelHexRecord(stream, count, address, recordType, data);
    if (kind >= KindMs1 && kind <= KindMs3)
        return ReadSRecord(stream, kind, count, address, recordType, data);
    return ReadBinaryChunk(stream, count, address, recordType, data);
}

void ResetBinaryChunks() {
    BinaryChunkState.EndSeen = 1;
    BinaryChunkState.Offset = 0;
}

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
