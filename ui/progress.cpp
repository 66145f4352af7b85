// The progress bar and the message line. Every call looks at
// Setup.BatchMode: while the command file runs, both are plain text on
// standard output so that the batch log reads line after line; on the
// screen they are cells on row 14 (the bar) and row 24 (the message line).
#include "ui/progress.h"

#include <cstdio>
#include <cstring>

#include "common/setup.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace {

constexpr const char* MessagePrompt = " Tasto > ";
constexpr int MessagePromptLength = 9;
// A longer text is cut so that text and prompt stay on the message line
// instead of running over the frame and the bottom row.
constexpr int MessageTextRoom = MessageCells - MessagePromptLength;

constexpr int32_t SimulatedStepMs = 50;
constexpr int32_t MessageHoldMs = 100;

uint8_t AttributeOf(uint16_t colour) { return static_cast<uint8_t>(colour >> 8); }

bool InBatch() { return Setup.BatchMode != 0; }

// n copies of one byte on standard output, in one write.
void StdoutRepeat(uint8_t byte, int n) {
    char bytes[BarCells];
    if (n <= 0) return;
    if (n > BarCells) n = BarCells;
    std::memset(bytes, byte, static_cast<size_t>(n));
    StdoutWriteBytes(bytes, static_cast<size_t>(n));
}

// n copies of one byte at the cursor, in the current attribute.
void ConsoleRepeat(uint8_t byte, int n) {
    char bytes[ScreenColumns];
    if (n <= 0) return;
    if (n > ScreenColumns) n = ScreenColumns;
    std::memset(bytes, byte, static_cast<size_t>(n));
    ConsoleWriteBytes(bytes, static_cast<size_t>(n));
}

// What the line over the bar shows now, so that an unchanged count costs
// nothing on the screen.
char TitleShown[ScreenColumns + 1] = "";
bool NoticeUp = false;
char NoticeText[MessageCells + 1] = "";

void BlankRow(int row) {
    ConsoleGotoXY(MessageColumn, row);
    ConsoleSetAttribute(AttributeOf(Setup.TextColor));
    ConsoleRepeat(' ', MessageCells);
}

void BlankMessageLine() {
    Cell line[MessageCells];
    Cell blank = static_cast<Cell>(Setup.TextColor + ' ');
    for (Cell& cell : line) cell = blank;
    ConsolePutRect(MessageColumn, MessageRow, MessageColumn + MessageCells - 1, MessageRow, line);
}

}  // namespace

void ProgressBegin() {
    if (InBatch()) {
        StdoutRepeat(BarEmptyChar, BarCells);
        StdoutWrite("\r");
        return;
    }
    ConsoleSetAttribute(AttributeOf(Setup.TextColor));
    ConsoleGotoXY(BarLabelLeft, BarRow);
    ConsoleWrite("0%");
    ConsoleGotoXY(BarLabelRight, BarRow);
    ConsoleWrite("100%");
    ConsoleSetAttribute(AttributeOf(Setup.SpecialTextColor));
    ConsoleGotoXY(BarColumn, BarRow);
    ConsoleRepeat(BarEmptyChar, BarCells);
}

void ProgressStep(int32_t target, int16_t* counter) {
    if (counter == nullptr) return;
    if (InBatch()) {
        int n = 0;
        while (*counter < target && target <= BarCells) {
            (*counter)++;
            n++;
        }
        StdoutRepeat(BarFullChar, n);
        return;
    }
    // A step that has not moved costs nothing, not even a cursor move.
    if (*counter >= target) return;
    ConsoleSetAttribute(AttributeOf(Setup.BarTextColor));
    ConsoleGotoXY(BarColumn + *counter, BarRow);
    int n = 0;
    while (*counter < target && target <= BarCells) {
        (*counter)++;
        n++;
    }
    ConsoleRepeat(BarFullChar, n);
}

void ProgressEnd(int16_t* counter) {
    if (counter == nullptr) return;
    int n = 0;
    int16_t from = *counter;
    while (*counter < BarCells) {
        (*counter)++;
        n++;
    }
    if (InBatch()) {
        StdoutRepeat(BarFullChar, n);
        StdoutWrite("\n");
        return;
    }
    ConsoleSetAttribute(AttributeOf(Setup.BarTextColor));
    if (n > 0) {
        ConsoleGotoXY(BarColumn + from, BarRow);
        ConsoleRepeat(BarFullChar, n);
    }
    // The finished bar does not stay: its rows go back to the work area.
    ProgressClear();
}

void ProgressCount(const char* phase, int64_t done, int64_t total) {
    if (InBatch() || phase == nullptr) return;
    if (done < 0) done = 0;
    if (total < 0) total = 0;
    // Hexadecimal, as every amount the program shows.
    char text[ScreenColumns + 1];
    std::snprintf(text, sizeof text, "%s: %05llXh di %05llXh byte", phase, static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total));
    if (std::strcmp(text, TitleShown) == 0) return;
    int length = static_cast<int>(std::strlen(text));
    int shown = static_cast<int>(std::strlen(TitleShown));
    std::memcpy(TitleShown, text, static_cast<size_t>(length) + 1);
    Cell line[MessageCells];
    int cells = length > shown ? length : shown;
    if (cells > MessageCells - 1) cells = MessageCells - 1;
    for (int i = 0; i < cells; i++) {
        uint8_t c = i < length ? static_cast<uint8_t>(text[i]) : ' ';
        line[i] = static_cast<Cell>(Setup.TextColor + c);
    }
    if (cells > 0) ConsolePutRect(BarLabelLeft, BarTitleRow, BarLabelLeft + cells - 1, BarTitleRow, line);
}

void ProgressClear() {
    if (InBatch()) return;
    TitleShown[0] = '\0';
    BlankRow(BarTitleRow);
    BlankRow(BarRow);
}

void ShowNotice(const char* text, bool ring) {
    if (InBatch() || text == nullptr) return;
    BlankMessageLine();
    Cell line[MessageCells];
    int used = 0;
    for (; used < MessageCells && text[used] != '\0'; used++) {
        line[used] = static_cast<Cell>(Setup.BarSpecialTextColor + static_cast<uint8_t>(text[used]));
    }
    if (used > 0) ConsolePutRect(MessageColumn, MessageRow, MessageColumn + used - 1, MessageRow, line);
    std::memcpy(NoticeText, text, static_cast<size_t>(used));
    NoticeText[used] = '\0';
    NoticeUp = true;
    if (ring) ConsoleBell();
}

void ClearNotice() {
    if (!NoticeUp) return;
    NoticeUp = false;
    if (!InBatch()) BlankMessageLine();
}

bool NoticeShown() { return NoticeUp; }

const char* LastNotice() { return NoticeText; }

void NoticeReset() {
    NoticeUp = false;
    NoticeText[0] = '\0';
    TitleShown[0] = '\0';
}

void ProgressSimulate() {
    int16_t counter = 0;
    ProgressBegin();
    for (int32_t i = 0; i < BarCells; i++) {
        WaitMs(SimulatedStepMs);
        ProgressStep(i, &counter);
    }
    ProgressEnd(&counter);
}

int ShowMessage(const char* text) {
    if (text == nullptr) text = "";
    if (InBatch()) {
        // The text may hold a file name or the user's typing: passed as is.
        StdoutWriteRaw(text);
        StdoutWrite(MessagePrompt);
        int key = KeyGet();
        StdoutWrite("\n");
        return key;
    }
    NoticeUp = false;
    BlankMessageLine();
    ConsoleGotoXY(MessageColumn, MessageRow);
    if (text[0] == '\0') return 0;

    // The text goes in as cells, so that control characters in a name
    // cannot move the cursor off the line.
    uint16_t colour = Setup.BarSpecialTextColor;
    ConsoleSetAttribute(AttributeOf(colour));
    Cell line[MessageCells];
    int used = 0;
    for (; used < MessageTextRoom && text[used] != '\0'; used++) {
        line[used] = static_cast<Cell>(colour + static_cast<uint8_t>(text[used]));
    }
    for (int i = 0; i < MessagePromptLength; i++) {
        line[used++] = static_cast<Cell>(colour + static_cast<uint8_t>(MessagePrompt[i]));
    }
    ConsolePutRect(MessageColumn, MessageRow, MessageColumn + used - 1, MessageRow, line);
    ConsoleGotoXY(MessageColumn + used, MessageRow);

    int key = KeyGet();
    WaitMs(MessageHoldMs);
    BlankMessageLine();
    return key;
}

void PressAnyKey() {
    StdoutWrite("Un tasto per continuare >");
    KeyGetEcho();
    StdoutWrite("\n");
}
