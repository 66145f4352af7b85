// The S-record writer. A RAM range saved or a device read back as records
// is Motorola S3 by default (the .ms3 names), S1 or S2 for the .s19 and
// .s28 names. The files must be readable by the rest of the user's
// toolchain, so each closes with the standard termination record of its
// width with its full count; our own reader still accepts the short S7 that
// older velm files end with.
#include "data/srecwriter.h"

#include "common/hextext.h"
#include "common/setup.h"
#include "data/objfile.h"
#include "platform/files.h"

const char S3ClosingRecord[] = "S70500000000FA";
const char S2ClosingRecord[] = "S804000000FB";
const char S1ClosingRecord[] = "S9030000FC";

namespace {

// Count, up to four address bytes, up to 250 data bytes and the checksum
// as hex digits behind "Sn", then the line end and the terminator.
constexpr int RecordTextSize = 2 + 2 * (1 + 4 + 250 + 1) + 2;

void PutHexByte(char* text, int* at, unsigned value) {
    text[(*at)++] = HexDigits[(value >> 4) & 0x0F];
    text[(*at)++] = HexDigits[value & 0x0F];
}

}  // namespace

bool WriteSRecord(Stream* stream, int addressBytes, uint32_t address, const uint8_t* data, int16_t length) {
    if (addressBytes < 2 || addressBytes > 4) return false;
    if (!Setup.SwapFf && IsAllFF(data, length)) return true;
    if (length <= 0) {
        const char* closing = addressBytes == 4 ? S3ClosingRecord : addressBytes == 3 ? S2ClosingRecord : S1ClosingRecord;
        return StreamPuts(stream, closing);
    }
    if (length > 255 - 1 - addressBytes) return false;  // the count field cannot say more
    uint64_t last = static_cast<uint64_t>(address) + static_cast<uint64_t>(length) - 1;
    if (addressBytes < 4 && last >> (8 * addressBytes) != 0) return false;

    // The record goes to the stream in one write: the per-call cost of the
    // stream layer would otherwise dominate a 512 KB save.
    char text[RecordTextSize];
    int at = 0;
    text[at++] = 'S';
    text[at++] = static_cast<char>('0' + addressBytes - 1);
    unsigned count = static_cast<unsigned>(length) + static_cast<unsigned>(addressBytes) + 1u;
    unsigned sum = count;
    PutHexByte(text, &at, count);
    for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
        unsigned byte = (address >> shift) & 0xFFu;
        sum += byte;
        PutHexByte(text, &at, byte);
    }
    for (int i = 0; i < length; i++) {
        sum += data[i];
        PutHexByte(text, &at, data[i]);
    }
    PutHexByte(text, &at, ~sum & 0xFFu);
    text[at++] = '\n';
    text[at] = '\0';
    return StreamPuts(stream, text);
}

bool WriteS3Record(Stream* stream, uint32_t address, const uint8_t* data, int16_t length) {
    return WriteSRecord(stream, 4, address, data, length);
}
