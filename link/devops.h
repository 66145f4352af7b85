// The three device operations: programming from an object file or the RAM
// image, reading into the RAM image or a file, and comparing with the RAM
// image. Each shows its progress, honours Esc and recovers from link
// failures as its result table says.
#pragma once
#include <cstdint>

// ProgramEprom results.
constexpr int16_t ProgramDone      = 0;
constexpr int16_t ProgramFileError = 1;
constexpr int16_t ProgramSyntax    = 2;
constexpr int16_t ProgramLinkError = 3;
constexpr int16_t ProgramFailed    = 4;

// ReadEprom and CompareEprom results.
constexpr int16_t OpDone        = 0;
constexpr int16_t OpFileError   = 1;
constexpr int16_t OpLinkError   = 2;
constexpr int16_t OpOverCurrent = 3;
constexpr int16_t CompareDiffer = 4;

int16_t ProgramEprom(const char* fileName, int16_t source, uint32_t* programAddress, int16_t type, int16_t* busy);
int16_t ReadEprom(const char* fileName, int16_t intoRam, uint32_t address, int32_t length, int16_t type,
                  int16_t* busy);
int16_t CompareEprom(uint32_t address, int32_t length, int16_t type, int16_t* busy);

