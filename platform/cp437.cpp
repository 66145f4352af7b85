// The PC's code page 437, the character set of its text screen and of every
// box, shade and block the program draws.
#include "platform/cp437.h"

namespace {

// 00h..1Fh: the glyphs the PC shows for control bytes written to the screen.
constexpr char32_t LowGlyphs[33] = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

// 80h..FFh.
constexpr char32_t HighGlyphs[129] =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
    if (byte < 0x20) return LowGlyphs[byte];
    if (byte == 0x7F) return U'⌂';
    if (byte < 0x80) return byte;
    return HighGlyphs[byte - 0x80];
}

int UnicodeToCp437(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<int>(character);
    for (int byte = 0x80; byte <= 0xFF; byte++) {
        if (HighGlyphs[byte - 0x80] == character) return byte;
    }
    return -1;
}

size_t Cp437ToUtf8(uint8_t byte, char* out) {
    char32_t c = Cp437ToUnicode(byte);
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}
