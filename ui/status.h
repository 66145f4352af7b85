// The status screen: the fixed frame of the interactive phase and the
// seven status lines, redrawn item by item as their flags ask.
#pragma once
#include <cstdint>

void DrawStatusScreen(const char* fileName, uint32_t epromAddress, uint32_t ramBase, uint32_t ramTop,
                      uint32_t blockLength, int16_t epromType, int16_t fullRedraw);

// The four five-digit texts shown on the status lines; the address entry
// fields start from them. Each holds 5 digits and a terminator.
extern char EpromStartText[6];
extern char RamStartText[6];
extern char RamEndText[6];
extern char BlockLengthText[6];

// Forget the frame buffer and reset the shared texts to "00000" (tests).
void StatusScreenReset();
