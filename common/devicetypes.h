// The device-type table of the programmer: 36 codes, the description of
// each (empty for codes that name no device), the memory of the part each
// names, and what a code governs besides: the blank-check and programming
// time-out exponents.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int DeviceTypeCount = 36;

// Description of the code, "" for codes without one (and outside 0..35).
const char* EpromDescription(int type);
// True when the code names a device.
bool EpromTypeKnown(int type);
// Bytes of program memory on the part the code names, as its maker's data
// sheet gives them (87C51 4 KB, 87C52 8 KB, 87C54 16 KB, 89C51 4 KB, 89C52
// 8 KB); 0 for a code that names no part. Every size a front end or an
// operation needs is this one: the file check, the default lengths, the
// ranges, the read-back, the status checks and the addresses shown.
uint32_t PartMemorySize(int type);
// The largest of them: what a buffer over any part's bytes must hold.
constexpr uint32_t LargestPartSize = 0x4000;
// The address within the part, as a part without the upper address lines
// sees it: address AND (size - 1), the sizes being powers of two. A code
// that names no part keeps the address whole.
uint32_t MaskToDevice(uint32_t address, int type);
// The programmer's size class of the code, type / 4 (0..8): the time-out
// exponents below grow with it. Not the part's size.
int DeviceSizeClass(int type);
// Receive exponents of the blank check (class + 21) and of a data block
// being programmed (22 for codes 0..7, 21 above).
int16_t BlankCheckExponent(int type);
int16_t WriteBlockExponent(int type);

// The maker and the part's name, the description's first two words
// ("Intel 87C52 Signature=..."): the maker is the makerLength bytes at the
// description's start, the name the nameLength bytes at *name.
void EpromMakerAndName(int type, size_t* makerLength, const char** name, size_t* nameLength);

// The signature a part of this type answers with (command 10h), as the
// description gives it ("Signature=89870000h"): text holds its eight digits
// as written there (lower-case x for a digit the maker leaves open) and a
// terminating zero. False for a code whose description gives none.
bool TypeSignatureText(int type, char text[9]);
// True when the four signature bytes read from the part match the type's
// signature, digit by digit, an x matching any digit. A code without a
// signature matches anything.
bool SignatureMatchesType(int type, const uint8_t signature[4]);
// All 00h or all FFh: no part answered (an empty socket, a part put in the
// wrong way round).
bool SignatureIsEmpty(const uint8_t signature[4]);

// The five codes offered by the type menu, in its order.
constexpr int TypeMenuCodes[5] = {0, 1, 4, 5, 8};

// The known type whose signature the four bytes are: SignatureNoType when
// none has it (an empty socket among them), SignatureTwoTypes when more
// than one would match (open digits).
constexpr int16_t SignatureNoType   = -1;
constexpr int16_t SignatureTwoTypes = -2;
int16_t TypeOfSignature(const uint8_t signature[4]);
