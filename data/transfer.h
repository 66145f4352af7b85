// Moving data between object files and the RAM image. Results: 0 success,
// 1 failure (FileProblemReason may say why).
#pragma once
#include <cstdint>

// The file's format from its name (ReadKindOf, filekind.h), and from its
// content where the name says nothing.
int16_t LoadFileToRam(const char* name, uint32_t base);
// As LoadFileToRam, read as kind (a FileKind, KindSrec or KindByContent).
int16_t LoadFileToRamAs(const char* name, uint32_t base, int16_t kind);
// Records or raw bytes as the name asks (OutputFormatOf, objwriter.h).
int16_t SaveRamToFile(uint32_t start, int32_t length, const char* name);
