// The serial-number field: reading its description, and a number in and
// out of its bytes. Nothing here touches a file or the programmer: the
// caller stamps the bytes into its copy of the image.
#include "common/serialstamp.h"

#include <cctype>
#include <cstring>

namespace {

// Turns a field description such as "1F,4,bcd" into a SerialField, and converts numbers to and
// from the bytes of such a field. SerialFieldParse keeps the byte count within 1 to 8, and the
// other functions take that range as given without checking it again. SerialEncode first asks
// SerialFieldMax whether the number fits; SerialDecode undoes the encoding and rejects bytes the
// format could not have produced. Results go to the caller's variables only on success, and no
// state is kept between calls.
struct FormatName {
    const char* name;
    SerialFormat format;
};

const FormatName FormatNames[] = {
    {"le", SerialFormat::LittleEndian}, {"be", SerialFormat::BigEndian}, {"bcd", SerialFormat::Bcd},
    {"dec", SerialFormat::Decimal},     {"hex", SerialFormat::Hex},
};

const char HexDigits[] = "0123456789ABCDEF";

// 10^n or 16^n less one, or all ones when that passes 64 bits.
uint64_t PowerLessOne(uint64_t base, int n) {
    uint64_t value = 1;
    for (int i = 0; i < n; ++i) {
        // Tested before multiplying, because a wrapped product could come out small and pass for a
        // valid limit.
        if (value > UINT64_MAX / base) return UINT64_MAX;
        value *= base;
    }
    return value - 1;
}

bool ParseHexAddress(const char* text, size_t length, uint32_t* address) {
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        // Only one marker is taken off: "0x1F" and "1Fh" both read as 31, but "0x1Fh" keeps its h
        // and fails at the digit test.
        length -= 2;
    } else if (length >= 1 && (text[length - 1] == 'h' || text[length - 1] == 'H')) {
        length -= 1;
    }
    // Catches a bare "0x" or "h", which has nothing left by now. Eight digits fill 32 bits
    // exactly, so the sum below cannot overflow.
    if (length == 0 || length > 8) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) return false;
        value = value * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    *address = value;
    return true;
}

}  // namespace

const char* SerialFormatName(SerialFormat format) {
    for (const FormatName& f : FormatNames)
        if (f.format == format) return f.name;
    return "?";
}

bool SerialFieldParse(const char* text, SerialField* field, const char** why) {
    // Filled in a local copy holding the defaults, so a description refused halfway leaves the
    // caller's field as it was.
    SerialField f{0, SerialBytesDefault, SerialFormat::LittleEndian};
    const char* comma = std::strchr(text, ',');
    size_t addressLength = comma != nullptr ? static_cast<size_t>(comma - text) : std::strlen(text);
    if (!ParseHexAddress(text, addressLength, &f.address)) {
        *why = "indirizzo esadecimale non valido";
        return false;
    }
    if (comma != nullptr) {
        const char* bytes = comma + 1;
        const char* second = std::strchr(bytes, ',');
        size_t n = second != nullptr ? static_cast<size_t>(second - bytes) : std::strlen(bytes);
        // The count must be a single character: "1F," and "1F,04" are both refused.
        if (n != 1 || bytes[0] < '1' || bytes[0] > '8') {
            *why = "byte del campo: da 1 a 8";
            return false;
        }
        f.bytes = static_cast<int16_t>(bytes[0] - '0');
        if (second != nullptr) {
            bool known = false;
            for (const FormatName& name : FormatNames) {
                // Compares everything after the second comma, case included, so "BCD" or a further
                // comma makes the format unknown.
                if (std::strcmp(second + 1, name.name) == 0) {
                    f.format = name.format;
                    known = true;
                }
            }
            if (!known) {
                *why = "formato del numero: le, be, bcd, dec o hex";
                return false;
            }
        }
    }
    *field = f;
    return true;
}

uint64_t SerialFieldMax(const SerialField* field) {
    int n = field->bytes;
    switch (field->format) {
        case SerialFormat::LittleEndian:
        // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. Two
        // bytes give 65535.
        case SerialFormat::BigEndian: return n >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * n)) - 1;
        case SerialFormat::Bcd: return PowerLessOne(10, 2 * n);
        case SerialFormat::Decimal: return PowerLessOne(10, n);
        case SerialFormat::Hex: return PowerLessOne(16, n);
    }
    return 0;
}

bool SerialEncode(const SerialField* field, uint64_t number, uint8_t* out) {
    // Without this test the loop would silently drop the upper digits, as it stops after n bytes
    // whatever is left in rest.
    if (number > SerialFieldMax(field)) return false;
    int n = field->bytes;
    uint64_t rest = number;
    // Every form but little-endian binary puts the most significant part
    // first, so it is filled from the last byte backwards.
    for (int i = 0; i < n; ++i) {
        int at = field->format == SerialFormat::LittleEndian ? i : n - 1 - i;
        switch (field->format) {
            case SerialFormat::LittleEndian:
            case SerialFormat::BigEndian:
                out[at] = static_cast<uint8_t>(rest & 0xFF);
                rest >>= 8;
                break;
            case SerialFormat::Bcd:
                // Two decimal digits go into each byte: 1234 in two bytes writes 34h last and 12h
                // before it. Unused leading bytes become 00h.
                out[at] = static_cast<uint8_t>((rest % 10) | (((rest / 10) % 10) << 4));
                rest /= 100;
                break;
            case SerialFormat::Decimal:
                out[at] = static_cast<uint8_t>('0' + rest % 10);
                rest /= 10;
                break;
            case SerialFormat::Hex:
                out[at] = static_cast<uint8_t>(HexDigits[rest % 16]);
                rest /= 16;
                break;
        }
    }
    return true;
}

bool SerialDecode(const SerialField* field, const uint8_t* bytes, uint64_t* number) {
    int n = field->bytes;
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
        // Walks from the most significant byte down in either byte order, so each step can shift
        // the value up and add the next part.
        uint8_t b = bytes[field->format == SerialFormat::LittleEndian ? n - 1 - i : i];
        switch (field->format) {
            case SerialFormat::LittleEndian:
            case SerialFormat::BigEndian: value = (value << 8) | b; break;
            case SerialFormat::Bcd:
                if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
                value = value * 100 + static_cast<uint64_t>((b >> 4) * 10 + (b & 0x0F));
                break;
            case SerialFormat::Decimal:
                if (b < '0' || b > '9') return false;
                value = value * 10 + static_cast<uint64_t>(b - '0');
                break;
            case SerialFormat::Hex: {
                // strchr also finds the string's terminator, so a zero byte would otherwise decode
                // as digit 16. Lower-case letters are refused, since SerialEncode writes upper
                // case only.
                const char* at = b != 0 ? std::strchr(HexDigits, b) : nullptr;
                if (at == nullptr) return false;
                value = value * 16 + static_cast<uint64_t>(at - HexDigits);
                break;
            }
        }
    }
    *number = value;
    return true;
}

bool SerialNumberParse(const char* text, uint64_t* number) {
    size_t n = std::strlen(text);
    if (n == 0 || n > 20) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Rearranged from value * 10 + digit > UINT64_MAX so that the test itself cannot wrap.
        // Twenty digits can still be too many: 18446744073709551615 passes, and the same number
        // ending in 6 fails here.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *number = value;
    return true;
}
