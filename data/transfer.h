// Moving data between object files and the RAM image. Results: 0 success,
// 1 failure.
#pragma once
#include <cstdint>

int16_t LoadFileToRam(const char* name, uint32_t base);
int16_t SaveRamToFile(uint32_t start, int32_t length, const char* name);
