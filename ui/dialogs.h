// Dialogs of the screen interface: the one-line entry field, the file-name
// prompt built on it, and the colour picker.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// result must hold at least resultSize bytes; the text left there is
// terminated and never longer than resultSize - 1. nameOnly: keys that are
// no name character of the command language are ignored.
void EditField(const char* label, int x, int y, int width, uint8_t labelAttribute, uint8_t editAttribute,
               const char* initial, char* result, size_t resultSize, bool nameOnly = false);
// name is a 256-byte buffer (Setup.FileName).
void AskFileName(char* name);
// Returns 0..127, or -1 when the user cancels.
int PickColour(int attribute);
// The picker's box as last built (18 x 10 cells), nullptr before the first
// call (tests).
const Cell* PickerBoxImage();
// The picker box (18 x 10 cells) with the cell of foreground and background
// marked, and arrows on the frame beside it, into marked (18 x 10 cells).
void MarkPickerCell(const Cell* box, int foreground, int background, Cell* marked);
// Forget the colour picker's buffers (tests).
void DialogsReset();
