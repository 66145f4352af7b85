// The progress bar and the message line, each in two forms chosen by
// Setup.BatchMode at every call: plain text on standard output in the batch
// phase, cells on the status screen in the interactive phase. Also the
// fixed screen positions shared by the status screen and the entry fields.
#pragma once
#include <cstdint>

// Fixed screen positions (1-based column, row).
constexpr int BarCells      = 68;  // cells of the progress bar
constexpr int BarColumn     = 6;   // first bar cell
constexpr int BarRow        = 14;
constexpr int BarLabelLeft  = 3;   // "0%"
constexpr int BarLabelRight = 75;  // "100%"
constexpr int BarTitleRow   = 13;  // the run's phase and bytes, over the bar
constexpr int MessageColumn = 2;   // message line, 78 cells
constexpr int MessageRow    = 24;
constexpr int MessageCells  = 78;
constexpr int StatusColumn  = 3;   // status lines 1..7 on rows 16..22
constexpr int StatusFirstRow = 16;

constexpr uint8_t BarEmptyChar = 0xB0;  // light shade
constexpr uint8_t BarFullChar  = 0xDB;  // full block

// The counter of one run: cells drawn so far.
void ProgressBegin();
void ProgressStep(int32_t target, int16_t* counter);
void ProgressEnd(int16_t* counter);
void ProgressSimulate();

// On the screen, the line over the bar: the phase the bar shows
// ("Programmazione", "Rilettura", "Lettura", "Confronto") and the bytes
// done of the total, rewritten only when they change. Nothing in the batch:
// its log stays as it is.
void ProgressCount(const char* phase, int64_t done, int64_t total);
constexpr const char* BarTitleProgram  = "Programmazione";
constexpr const char* BarTitleReadBack = "Rilettura";
constexpr const char* BarTitleRead     = "Lettura";
constexpr const char* BarTitleCompare  = "Confronto";
// Erases, on the screen, the bar row and the line over it: an operation
// that has ended leaves no bar behind, however it ended.
void ProgressClear();

// The outcome of an operation on the message line, without a prompt: it
// stays until the next key of the menus (ReadKey takes it away), and the
// terminal's bell rings with it when ring is true. Nothing in the batch.
void ShowNotice(const char* text, bool ring);
void ClearNotice();
bool NoticeShown();
// The text of the last notice shown, kept after it went (tests), and the
// reset that forgets it and the line over the bar.
const char* LastNotice();
void NoticeReset();

// Shows the text (never as a format) and " Tasto > ", waits for one key
// and returns its byte. An empty text on the screen only erases the line.
int ShowMessage(const char* text);
// "Un tasto per continuare >", one key with echo, "\n"; standard output.
void PressAnyKey();
