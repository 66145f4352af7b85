// The S3 record writer: every record-form file velm writes (a RAM range
// saved, a device read back) is Motorola S3, one data record per call and
// the closing record on a call with length 0. The files must be readable by
// the rest of the user's toolchain, so the closing record is the standard
// S7 with its full count; our own reader still accepts the short form that
// older velm files end with.
#include "data/s3writer.h"

#include "common/hextext.h"
#include "common/setup.h"
#include "data/objfile.h"
#include "platform/files.h"

const char S3ClosingRecord[] = "S70500000000FA";

namespace {

// Count, four address bytes, up to 250 data bytes and the checksum as hex
// digits behind "S3", then the line end and the terminator.
constexpr int RecordTextSize = 2 + 2 * (1 + 4 + 250 + 1) + 2;

void PutHexByte(char* text, int* at, unsigned value) {
    text[(*at)++] = HexDigits[(value >> 4) & 0x0F];
    text[(*at)++] = HexDigits[value & 0x0F];
}

}  // namespace

bool WriteS3Record(Stream* stream, uint32_t address, const uint8_t* data, int16_t length) {
    if (!Setup.SwapFf && IsAllFF(data, length)) return true;
    if (length <= 0) return StreamPuts(stream, S3ClosingRecord);
    if (length > 250) return false;  // the count field cannot say more

    // The record goes to the stream in one write: the per-call cost of the
    // stream layer would otherwise dominate a 512 KB save.
    char text[RecordTextSize];
    int at = 0;
    text[at++] = 'S';
    text[at++] = '3';
    unsigned count = static_cast<unsigned>(length) + 5u;
    unsigned sum = count;
    PutHexByte(text, &at, count);
    for (int shift = 24; shift >= 0; shift -= 8) {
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
