// The device-type table of the programmer: 36 codes, the description of
// each (empty for codes that name no device), and what a code governs:
// address width, blank-check and programming time-out exponents.
#pragma once
#include <cstdint>

constexpr int DeviceTypeCount = 36;

// Description of the code, "" for codes without one (and outside 0..35).
const char* EpromDescription(int type);
// True when the code names a device.
bool EpromTypeKnown(int type);
// Address width in bits: type / 4 + 11.
int DeviceAddressWidth(int type);
// address AND (2^width - 1); a width outside 1..31 keeps all 32 bits
// (0 or negative widths keep none).
uint32_t MaskToDevice(uint32_t address, int type);
// Receive exponents of the blank check (type / 4 + 21) and of a data block
// being programmed (22 for codes 0..7, 21 above).
int16_t BlankCheckExponent(int type);
int16_t WriteBlockExponent(int type);

// The five codes offered by the type menu, in its order.
constexpr int TypeMenuCodes[5] = {0, 1, 4, 5, 8};
