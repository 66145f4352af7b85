// Inside the platform layer: the full screen on a real terminal through
// ncurses. The console owns the grid; this side only shows it and reads
// keys, turning terminal keys into PC key bytes.
#pragma once
#include <cstdint>

#include "platform/console.h"

// Open the screen (ScreenStarted) or say why not, leaving the terminal as
// it was found.
ScreenStart TerminalStart();
// Close it and give the terminal back; nothing when it is not open.
void TerminalStop();
bool TerminalIsOpen();
void TerminalSuspend();
void TerminalResume();
// The terminal's bell (or its visible flash where it has no bell).
void TerminalBell();

// Show the grid with the cursor; only cells that changed since the last
// call are sent. full: repaint every cell (after a resize or a suspend).
void TerminalPaint(const Cell* grid, int column, int row, CursorShape shape, bool full);

// One key as PC bytes into bytes[2]: 1 for an ordinary key, 2 for an
// extended one (0 and the scan code). Blocks. Returns 0 when the terminal
// is gone (end of input).
int TerminalReadKey(uint8_t* bytes);
// True when a key is waiting; never blocks.
bool TerminalKeyWaiting();

// Mapping used by the renderer, kept apart so it can be checked without a
// terminal. Colour numbers in the terminal's order for a PC colour 0..15.
int TerminalColourOf(int pcColour, bool sixteenColours);
// What a PC attribute byte becomes: the colour pair number (background x 16
// + foreground with 16 colours, background x 8 + foreground mod 8 with 8;
// pair 0 is set up as black on black) and whether bold, reverse and blink
// are added; colours false: a terminal without colours, where a non-black
// background is shown as reverse video.
struct TerminalLook {
    int pair;
    bool bold;
    bool reverse;
    bool blink;
};
TerminalLook TerminalLookOf(uint8_t attribute, bool sixteenColours, bool colours);
// A curses key code (or character) as PC bytes; 0 when it has no PC key.
int TerminalMapKey(int code, bool isKeyCode, uint8_t* bytes);

// From the console: paint now if anything changed (before a key read, on
// ConsoleFlush, before a wait).
void ConsoleRefreshScreen();
// From the keyboard: the user has seen the screen up to here.
void ConsoleKeyWasRead();
