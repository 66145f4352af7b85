// The words of a file problem an operation reported, for the line on
// standard error every front end gives: the reason the system or the file
// reader gave, or the words for the kind of fault.
#pragma once
#include <cstddef>

#include "ops/operations.h"

// Into out (at least 64 bytes), which it returns, or r.reason itself.
const char* OutcomeReason(const OpResult& r, char* out, size_t size);
