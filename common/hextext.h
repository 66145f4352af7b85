// Hexadecimal text: every number the user sees, types or finds in the
// program's files is hexadecimal, upper case on output.
#pragma once
#include <cstdint>

struct Stream;

extern const char HexDigits[17];

// Exactly count digits (zero-padded, arithmetic shift) and a terminator.
void HexToText(int32_t value, char* buffer, int16_t count);
// width modulo 9 digits on standard output / into the file; returns the
// number of characters written.
int PrintHex(int32_t value, int16_t width);
int WriteHex(Stream* file, int32_t value, int16_t width);
// 0..15 for hex digits of either case, 0 for every other character.
int16_t HexDigitValue(int character);
// Whether the character is a hex digit of either case.
bool IsHexDigit(int character);
// Every character counts as one digit; 32 bits, oldest digits pushed out.
uint32_t ParseHex(const char* text);
