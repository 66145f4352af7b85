// Dialogs of the screen interface: the one-line entry field, the file-name
// prompt built on it, and the colour picker.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// result must hold at least resultSize bytes; the text left there is
// terminated and never longer than resultSize - 1.
void EditField(const char* label, int x, int y, int width, uint8_t labelAttribute, uint8_t editAttribute,
               const char* initial, char* result, size_t resultSize);
// name is a 256-byte buffer (Setup.FileName).
void AskFileName(char* name);
// Returns 0..127, or -1 when the user cancels.
int PickColour(int attribute);
// The picker's box as last built (18 x 10 cells), nullptr before the first
// call (tests).
const Cell* PickerBoxImage();
// Forget the colour picker's buffers (tests).
void DialogsReset();
