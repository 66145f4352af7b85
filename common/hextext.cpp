// Hexadecimal text routines. The two output routines keep their own small
// buffers, reused on every call, so nothing is allocated.
#include "common/hextext.h"

#include "platform/console.h"
#include "platform/files.h"

// Converts between 32-bit values and hex digits. Both output routines reduce the width, format
// through HexToText and then write; parsing accumulates HexDigitValue results and rejects nothing,
// so input needing validation must pass IsHexDigit first.
const char HexDigits[17] = "0123456789ABCDEF";

void HexToText(int32_t value, char* buffer, int16_t count) {
    for (int i = 0; i < count; i++) {
        // Filled from the right, so higher digits that do not fit are dropped: 1A2Fh with count 2
        // gives "2F".
        buffer[count - 1 - i] = HexDigits[value & 0x0F];
        value >>= 4;  // arithmetic: a negative value fills with F
    }
    buffer[count < 0 ? 0 : count] = '\0';
}

int PrintHex(int32_t value, int16_t width) {
    static char text[9];
    // % keeps the sign in C++, so 9 is added: -1 becomes 8, and 9 becomes 0. The result always
    // fits text.
    int16_t n = static_cast<int16_t>(((width % 9) + 9) % 9);
    HexToText(value, text, n);
    StdoutWrite(text);
    return n;
}

int WriteHex(Stream* file, int32_t value, int16_t width) {
    static char text[9];
    int16_t n = static_cast<int16_t>(((width % 9) + 9) % 9);
    HexToText(value, text, n);
    // A zero width also returns 0, the same as a failed write.
    if (n > 0 && !StreamPuts(file, text)) return 0;
    return n;
}

bool IsHexDigit(int character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
           (character >= 'a' && character <= 'f');
}

int16_t HexDigitValue(int c) {
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    return 0;
}

uint32_t ParseHex(const char* text) {
    uint32_t result = 0;
    for (; *text != '\0'; text++)
        result = result * 16u + static_cast<uint32_t>(HexDigitValue(static_cast<unsigned char>(*text)));
    return result;
}
