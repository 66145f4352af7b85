// Object files written from bytes in memory, as the tools that read them
// expect: Intel HEX with 16 data bytes a line and an extended linear
// address record (04) wherever the upper 16 bits change, closed by the end
// record; S-records of the file's kind with 16 data bytes a line, closed by
// the matching S9, S8 or S7; raw bytes as they are. Lines end in LF alone.
// Records of FFh bytes are written like any other, so the file describes
// the whole range that was read.
#include "data/objwrite.h"

#include <cstdio>

#include "data/objfile.h"
#include "platform/files.h"

namespace {

// clang-format off
constexpr uint32_t LineBytes      = 16;
constexpr int      HexDataType    = 0x00;
constexpr int      HexLinearType  = 0x04;
constexpr char     HexEndLine[]   = ":00000001FF\n";
constexpr int      LineMax        = 80;  // the longest line: S3 with 16 bytes is 46 characters
// clang-format on

bool PutLine(Stream* stream, const char* line) { return StreamPuts(stream, line); }

int AppendByte(char* line, int used, unsigned value, unsigned* sum) {
    std::snprintf(line + used, static_cast<size_t>(LineMax - used), "%02X", value & 0xFF);
    *sum += value & 0xFF;
    return used + 2;
}

bool HexRecord(Stream* stream, int type, uint16_t offset, const uint8_t* data, uint32_t n) {
    char line[LineMax];
    unsigned sum = 0;
    int used = 0;
    line[used++] = ':';
    used = AppendByte(line, used, n, &sum);
    used = AppendByte(line, used, offset >> 8, &sum);
    used = AppendByte(line, used, offset, &sum);
    used = AppendByte(line, used, static_cast<unsigned>(type), &sum);
    for (uint32_t i = 0; i < n; ++i) used = AppendByte(line, used, data[i], &sum);
    unsigned ignored = 0;
    used = AppendByte(line, used, (0x100 - (sum & 0xFF)) & 0xFF, &ignored);
    line[used++] = '\n';
    line[used] = '\0';
    return PutLine(stream, line);
}

bool WriteIntelHex(Stream* stream, uint32_t address, const uint8_t* data, uint32_t length) {
    uint32_t upper = 0;
    for (uint32_t done = 0; done < length;) {
        uint32_t at = address + done;
        uint32_t n = length - done < LineBytes ? length - done : LineBytes;
        // A line never crosses a 64 KB boundary: its offset would wrap.
        uint32_t toBoundary = 0x10000 - (at & 0xFFFF);
        if (n > toBoundary) n = toBoundary;
        if ((at >> 16) != upper) {
            upper = at >> 16;
            uint8_t base[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
            if (!HexRecord(stream, HexLinearType, 0, base, 2)) return false;
        }
        if (!HexRecord(stream, HexDataType, static_cast<uint16_t>(at & 0xFFFF), data + done, n)) return false;
        done += n;
    }
    return PutLine(stream, HexEndLine);
}

// One S-record: type digit, count, address of addressBytes bytes, data.
bool SRecord(Stream* stream, char digit, int addressBytes, uint32_t address, const uint8_t* data, uint32_t n) {
    char line[LineMax];
    unsigned sum = 0;
    int used = 0;
    line[used++] = 'S';
    line[used++] = digit;
    used = AppendByte(line, used, n + static_cast<uint32_t>(addressBytes) + 1, &sum);
    for (int i = addressBytes - 1; i >= 0; --i) used = AppendByte(line, used, address >> (8 * i), &sum);
    for (uint32_t i = 0; i < n; ++i) used = AppendByte(line, used, data[i], &sum);
    unsigned ignored = 0;
    used = AppendByte(line, used, ~sum & 0xFF, &ignored);
    line[used++] = '\n';
    line[used] = '\0';
    return PutLine(stream, line);
}

bool WriteSRecords(Stream* stream, int16_t kind, uint32_t address, const uint8_t* data, uint32_t length) {
    // A range the name's width cannot address gets the next wider records.
    uint64_t last = static_cast<uint64_t>(address) + (length > 0 ? length - 1 : 0);
    if (kind == KindMs1 && last > 0xFFFF) kind = KindMs2;
    if (kind == KindMs2 && last > 0xFFFFFF) kind = KindMs3;
    int addressBytes = kind + 1;             // S1: 2, S2: 3, S3: 4
    char dataDigit = static_cast<char>('0' + kind);
    char endDigit = static_cast<char>('0' + 10 - kind);  // S9, S8, S7
    // An empty header first: readers that expect one find it.
    if (!SRecord(stream, '0', 2, 0, nullptr, 0)) return false;
    for (uint32_t done = 0; done < length; done += LineBytes) {
        uint32_t n = length - done < LineBytes ? length - done : LineBytes;
        if (!SRecord(stream, dataDigit, addressBytes, address + done, data + done, n)) return false;
    }
    return SRecord(stream, endDigit, addressBytes, 0, nullptr, 0);
}

}  // namespace

bool WriteObjectFile(const char* name, int16_t kind, uint32_t address, const uint8_t* data, uint32_t length) {
    if (kind < KindHex || kind > KindBin) return false;
    Stream* stream = StreamOpen(name, "wb+");
    if (stream == nullptr) return false;
    bool ok;
    if (kind == KindHex)
        ok = WriteIntelHex(stream, address, data, length);
    else if (kind == KindBin)
        ok = length == 0 || StreamWrite(stream, data, length);
    else
        ok = WriteSRecords(stream, kind, address, data, length);
    if (StreamClose(stream) != 0) ok = false;
    return ok;
}
