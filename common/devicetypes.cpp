// The programmer's device-type table. Codes without a description exist on
// the programmer's side but name no part this program supports.
#include "common/devicetypes.h"

#include <cstring>

// Maps a programmer type code to its part's description text, memory size and signature. The
// description is the master record: EpromDescription does the range check, an empty text marks a
// code as unsupported, and the size, name and signature lookups go through it, parsing the text
// anew on each call. The exponents come from arithmetic on the code alone. TypeOfSignature runs
// the other way, from four signature bytes back to a code. The tables are constant, so the calls
// need no order.
static const char* const Descriptions[DeviceTypeCount] = {
    "Intel 87C51 Signature=89870000h Tp=N*0.1ms N=25",   // 0
    "Temic 87C51 Signature=58589exxh Tp=N*0.1ms N=5",    // 1
    "", "",                                              // 2, 3
    "Intel 87C52 Signature=89530000h Tp=N*0.1ms N=25",   // 4
    "Temic 87C52 Signature=5858AD00h Tp=N*0.1ms N=5",    // 5
    "", "",                                              // 6, 7
    "Intel 87C54 Signature=89585400h Tp=N*0.1ms N=5",    // 8
    "", "", "",                                          // 9..11
    "Atmel 89C51 Signature=1E51FF00h VPP=12.5v Tp=2ms",  // 12
    "Atmel 89C52 Signature=1E52FF00h VPP=12.5v Tp=2ms",  // 13
    "", "", "", "", "", "", "", "", "", "", "", "",      // 14..25
    "", "", "", "", "", "", "", "", "", "",              // 26..35
};

// The part's memory by code, beside the descriptions; 0 where the code names
// no part.
static constexpr uint32_t MemorySizes[DeviceTypeCount] = {
    0x1000,  // 0  Intel 87C51: 4 KB
    0x1000,  // 1  Temic 87C51: 4 KB
    0, 0,    // 2, 3
    0x2000,  // 4  Intel 87C52: 8 KB
    0x2000,  // 5  Temic 87C52: 8 KB
    0, 0,    // 6, 7
    0x4000,  // 8  Intel 87C54: 16 KB
    0, 0, 0, // 9..11
    0x1000,  // 12 Atmel 89C51: 4 KB
    0x2000,  // 13 Atmel 89C52: 8 KB
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 14..25
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // 26..35
};

// Addresses within a part are cut with size - 1, and buffers hold the
// largest part.
static constexpr bool SizesFit() {
    // A power of two shares no bit with itself less one: 0x2000 & 0x1FFF is 0, while 0x1800 &
    // 0x17FF leaves 0x1000 and would stop the build. The zeros of unnamed codes pass too.
    for (uint32_t size : MemorySizes)
        if ((size & (size - 1u)) != 0 || size > LargestPartSize) return false;
    return true;
}
static_assert(SizesFit(), "part sizes must be powers of two up to LargestPartSize");

const char* EpromDescription(int type) {
    if (type < 0 || type >= DeviceTypeCount) return "";
    return Descriptions[type];
}

bool EpromTypeKnown(int type) { return EpromDescription(type)[0] != '\0'; }

uint32_t PartMemorySize(int type) {
    // A size only where a description names the part.
    if (!EpromTypeKnown(type)) return 0;
    return MemorySizes[type];
}

uint32_t MaskToDevice(uint32_t address, int type) {
    uint32_t size = PartMemorySize(type);
    if (size == 0) return address;
    // On a 4 KB part 0x1234 & 0x0FFF gives 0x0234.
    return address & (size - 1u);
}

// Codes 12 and 13 both fall in class 3 although their parts hold 4 KB and 8 KB, so this cannot
// replace PartMemorySize.
int DeviceSizeClass(int type) { return type / 4; }

int16_t BlankCheckExponent(int type) { return static_cast<int16_t>(DeviceSizeClass(type) + 21); }

int16_t WriteBlockExponent(int type) { return static_cast<int16_t>(type >= 0 && type <= 7 ? 22 : 21); }

namespace {

constexpr const char* SignatureKey = "Signature=";
constexpr int SignatureDigits = 8;

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsOpenDigit(char c) { return c == 'x' || c == 'X'; }

}  // namespace

// The name is not terminated at nameLength; the pointer runs on into the table's text. An empty
// description gives two zero lengths and a pointer to its terminator, never null.
void EpromMakerAndName(int type, size_t* makerLength, const char** name, size_t* nameLength) {
    const char* d = EpromDescription(type);
    const char* space = std::strchr(d, ' ');
    *makerLength = space != nullptr ? static_cast<size_t>(space - d) : std::strlen(d);
    *name = space != nullptr ? space + 1 : d + *makerLength;
    const char* end = std::strchr(*name, ' ');
    *nameLength = end != nullptr ? static_cast<size_t>(end - *name) : std::strlen(*name);
}

bool TypeSignatureText(int type, char text[9]) {
    const char* at = std::strstr(EpromDescription(type), SignatureKey);
    if (at == nullptr) return false;
    at += std::strlen(SignatureKey);
    for (int i = 0; i < SignatureDigits; ++i) {
        // The terminator is neither a digit nor an x, so a signature cut short ends the loop here
        // before anything past the text is read. By then text may be partly filled.
        if (DigitValue(at[i]) < 0 && !IsOpenDigit(at[i])) return false;
        text[i] = IsOpenDigit(at[i]) ? 'x' : at[i];
    }
    text[SignatureDigits] = '\0';
    return true;
}

bool SignatureMatchesType(int type, const uint8_t signature[4]) {
    char text[SignatureDigits + 1];
    if (!TypeSignatureText(type, text)) return true;
    for (int i = 0; i < SignatureDigits; ++i) {
        if (IsOpenDigit(text[i])) continue;
        // Even i takes the high nibble of byte i / 2, odd i the low one: for bytes 89 87 00 00, i
        // = 2 reads 8 and i = 3 reads 7.
        int digit = (signature[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
        if (DigitValue(text[i]) != digit) return false;
    }
    return true;
}

bool SignatureIsEmpty(const uint8_t signature[4]) {
    bool zeros = true;
    bool ones = true;
    for (int i = 0; i < 4; ++i) {
        zeros = zeros && signature[i] == 0x00;
        ones = ones && signature[i] == 0xFF;
    }
    return zeros || ones;
}

int16_t TypeOfSignature(const uint8_t signature[4]) {
    if (SignatureIsEmpty(signature)) return SignatureNoType;
    int16_t found = SignatureNoType;
    char text[SignatureDigits + 1];
    for (int type = 0; type < DeviceTypeCount; ++type) {
        // SignatureMatchesType accepts anything for a type without a signature, so such types must
        // be passed over first or they would count as matches.
        if (!EpromTypeKnown(type) || !TypeSignatureText(type, text) || !SignatureMatchesType(type, signature)) continue;
        if (found != SignatureNoType) return SignatureTwoTypes;
        found = static_cast<int16_t>(type);
    }
    return found;
}
