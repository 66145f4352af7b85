// Inside the platform layer: the PC character set (code page 437) as
// Unicode, both ways, and as UTF-8 for text streams.
#pragma once
#include <cstddef>
#include <cstdint>

// The Unicode character a PC screen shows for the byte (00h shows blank).
char32_t Cp437ToUnicode(uint8_t byte);
// The byte for a Unicode character, or -1 when the PC has no such glyph.
int UnicodeToCp437(char32_t character);
// UTF-8 of the glyph into out (room for 4 bytes); returns the length.
size_t Cp437ToUtf8(uint8_t byte, char* out);
