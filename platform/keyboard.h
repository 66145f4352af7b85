// The keyboard as DOS programs see it: one byte per key, an extended key
// arriving as 0 followed by its scan code.
//
// On the full screen keys come from ncurses keypad decoding mapped to PC
// scan codes; in the batch phase they come from standard input (single-key
// mode on a terminal, otherwise a byte stream). At the end of input every
// read returns Esc, never Enter, so no retry prompt loops and no pause hangs.
// Tests feed keys through KeyboardFeed.
//
// Standard input as a byte stream (a pipe, a file): LF, CR and CR LF are
// each one Enter, and KeyHit is always false there, so that polling for Esc
// neither eats the answers meant for prompts nor sees the end of input.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

enum KeyboardSource { KeysFromStdin = 0, KeysFromScreen = 1, KeysFromFeed = 2 };

// Back to reading standard input, nothing pending.
void KeyboardReset();
void KeyboardUse(KeyboardSource source);
KeyboardSource KeyboardCurrentSource();
// Tests: queue key bytes (an extended key is two bytes, 0 and the scan
// code). When the queue runs dry, reads return Esc as at end of input.
void KeyboardFeed(const uint8_t* bytes, size_t count);
void KeyboardFeedText(const char* text);
void KeyboardFeedExtended(int scan);
size_t KeyboardPending();

// Read one key byte without echo.
int KeyGet();
// Read one key byte and echo it to standard output.
int KeyGetEcho();
// True when a key byte is waiting (never blocks).
bool KeyHit();
// Give standard input back its normal terminal mode (exit paths).
void KeyboardShutdown();
