// The RAM hex editor: one page of the image at a time in a framed window,
// typed in hexadecimal or as characters.
#pragma once
#include <cstdint>

constexpr int EditorOpen     = 0;
constexpr int EditorContinue = 1;
constexpr int EditorClose    = 2;

int RamHexEditor(uint8_t* page, int cursor, int left, int top, uint32_t* address, int mode);
void RamEditLoop();
// Modes back to their initial values (tests).
void HexEditorReset();
