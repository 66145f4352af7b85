// Fault injection into the files, for tests: a full disk, a failing close
// or truncation, an open refused by name. FilesResetFaults (files.h)
// takes them all back. A budget of -1 means no fault.
#pragma once
#include <cstdint>

// Every write after this many more bytes have been written comes up short.
void FilesFailWritesAfter(int64_t bytes);
// The next n closes report failure (the file is still closed).
void FilesFailCloses(int count);
// The next n truncations (HandleTruncate) fail, the file left as it was.
void FilesFailTruncates(int count);
// Opens of names containing this text fail (nullptr: none).
void FilesFailOpensOf(const char* nameFragment);
// The next n renames of a new output over its name fail (the new file is
// removed, the old one kept).
void FilesFailRenames(int count);
