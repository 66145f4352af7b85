// The Intel HEX writer, for the .ihx and .ihex names: what SDCC writes and
// what srec_cat and objcopy read as Intel HEX. Records hold 16 bytes and
// never cross a 64 KB boundary, since a record's address is only 16 bits;
// above 64 KB an extended linear address record (04) gives the upper bits.
// A file that stays below 64 KB has none, as SDCC's own files.
#include "data/ihexwriter.h"

#include "common/hextext.h"
#include "common/setup.h"
#include "data/objfile.h"
#include "platform/files.h"

namespace {

// clang-format off
constexpr unsigned TypeData   = 0x00;
constexpr unsigned TypeLinear = 0x04;
constexpr char     EndRecord[] = ":00000001FF\n";
constexpr uint32_t SegmentSize = 0x10000;
// ":", count, address, type, 255 data bytes, checksum, line end, terminator.
constexpr int      RecordTextSize = 1 + 2 * (1 + 2 + 1 + 255 + 1) + 2;
// clang-format on

void PutHexByte(char* text, int* at, unsigned value) {
    text[(*at)++] = HexDigits[(value >> 4) & 0x0F];
    text[(*at)++] = HexDigits[value & 0x0F];
}

bool WriteRecord(Stream* stream, unsigned type, uint32_t offset, const uint8_t* data, int n) {
    char text[RecordTextSize];
    int at = 0;
    text[at++] = ':';
    unsigned sum = static_cast<unsigned>(n) + ((offset >> 8) & 0xFFu) + (offset & 0xFFu) + type;
    PutHexByte(text, &at, static_cast<unsigned>(n));
    PutHexByte(text, &at, (offset >> 8) & 0xFFu);
    PutHexByte(text, &at, offset & 0xFFu);
    PutHexByte(text, &at, type);
    for (int i = 0; i < n; i++) {
        sum += data[i];
        PutHexByte(text, &at, data[i]);
    }
    PutHexByte(text, &at, (0x100u - (sum & 0xFFu)) & 0xFFu);
    text[at++] = '\n';
    text[at] = '\0';
    return StreamPuts(stream, text);
}

}  // namespace

void IntelHexWriterBegin(IntelHexWriterState* state) {
    state->upper = 0;
}

bool WriteIntelHexData(Stream* stream, IntelHexWriterState* state, uint32_t address, const uint8_t* data,
                       int32_t length) {
    int32_t done = 0;
    while (done < length) {
        uint32_t at = address + static_cast<uint32_t>(done);
        uint32_t toBoundary = SegmentSize - (at & 0xFFFFu);
        int32_t n = length - done < IntelHexRecordBytes ? length - done : IntelHexRecordBytes;
        if (static_cast<uint32_t>(n) > toBoundary) n = static_cast<int32_t>(toBoundary);
        const uint8_t* bytes = data + done;
        done += n;
        if (!Setup.SwapFf && IsAllFF(bytes, n)) continue;
        uint32_t upper = at >> 16;
        if (upper != state->upper) {
            const uint8_t high[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
            if (!WriteRecord(stream, TypeLinear, 0, high, 2)) return false;
            state->upper = upper;
        }
        if (!WriteRecord(stream, TypeData, at & 0xFFFFu, bytes, n)) return false;
    }
    return true;
}

bool WriteIntelHexEnd(Stream* stream) {
    return StreamPuts(stream, EndRecord);
}
