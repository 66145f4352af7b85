// The text interface's front end. The signature and the information bytes
// are written at the cursor after placing it, in both phases: on the
// screen they land on the status area, and in the batch log the line
// console gives placed text a line of its own, so the bytes stand apart
// from the echo and the bar that follows does not run on behind them.
#include "ui/textfront.h"

#include <cstdio>

#include "common/setup.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "ui/progress.h"

namespace {

// Where the programmer's replies are shown (1-based column, row).
constexpr int SignatureColumn = 41;
constexpr int SignatureRow    = 22;
constexpr int InfoColumn      = 3;
constexpr int InfoRow         = 24;
// After a counted reply the batch log carries on from here.
constexpr int ReplyColumn     = 1;
constexpr int ReplyRow        = 21;

constexpr const char* RetryPrompt = "<Enter>-riprova  <nonEnter>-annulla ";

void ShowSignature(const uint8_t* bytes) {
    char text[16];
    snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    ConsoleGotoXY(SignatureColumn, SignatureRow);
    ConsoleWrite(text);
}

void ShowInformation(const uint8_t* bytes, int count) {
    ConsoleGotoXY(InfoColumn, InfoRow);
    for (int at = 0; at < count; ++at) {
        char text[4];
        snprintf(text, sizeof text, "%02x", bytes[at]);
        ConsoleWrite(text);
    }
    ConsoleWrite("  ");
}

constexpr const char* SpeedText = "Velocita' impostata = %5li";

// In the log a line of its own.
void LogSpeedLine(int32_t speed, bool) {
    char text[48];
    snprintf(text, sizeof text, SpeedText, static_cast<long>(speed));
    StdoutWrite(text);
    StdoutWrite("\n");
}

// On the screen a message that waits; it never shows a speed that a
// resynchronisation without an answer did not set.
void ScreenSpeedLine(int32_t speed, bool answered) {
    char text[48];
    snprintf(text, sizeof text, SpeedText, static_cast<long>(speed));
    ShowMessage(answered ? text : "Il programmatore non risponde");
}

// What the read-back did, on a line of the log of its own: a log without
// it cannot tell a verified part from one that was only programmed.
void LogReadBack(ReadBackShown shown, bool fromFile) {
    switch (shown) {
        case ReadBackShown::Passed: StdoutWrite("EpromVerify : Pass\n"); break;
        case ReadBackShown::Failed: StdoutWrite("EpromVerify : Fail\n"); break;
        case ReadBackShown::Off: StdoutWrite("EpromVerify : off (VELM_VERIFY=0)\n"); break;
        case ReadBackShown::RunStopped:
            // A stopped run from a file leaves its bar line open.
            if (fromFile) StdoutWrite("\n");
            StdoutWrite("EpromVerify : interrotto (non verificata)\n");
            break;
        case ReadBackShown::ReadBackStopped: StdoutWrite("EpromVerify : interrotto (non verificata)\n"); break;
    }
}

// The screen says nothing of a pass; a difference has had its message.
void ScreenReadBack(ReadBackShown, bool) {}

void PlaceReply() { ConsoleGotoXY(ReplyColumn, ReplyRow); }

void ShowCount(RunCounted run, int64_t done, int64_t total) {
    const char* title = BarTitleProgram;
    if (run == RunCounted::ReadBack) title = BarTitleReadBack;
    if (run == RunCounted::Read) title = BarTitleRead;
    if (run == RunCounted::Compare) title = BarTitleCompare;
    ProgressCount(title, done, total);
}

// clang-format off
constexpr LinkWords Words = {
    "Problemi anche col Beep!",
    "Errore di confronto all' indirizzo ",
    "Errore di programmazione all' indirizzo ",
    "Errore di comunicazione col programmatore.",
    "riga %ld: indirizzo ripetuto %05lX",
    "eprom (tipo %X)",
    "%s: si procede",
    "operazione rifiutata (%s per procedere)",
    "firma %sh: zoccolo vuoto o eprom girata (attesa %sh); %s",
    "firma %sh diversa da quella del tipo, %sh; %s",
    "Zoccolo vuoto o eprom girata: firma %sh, attesa %sh",
    "Eprom diversa dal tipo scelto: firma %sh, attesa %sh",
};
// clang-format on

}  // namespace

bool AskRetryPrompt() { return ShowMessage(RetryPrompt) == KeyEnter; }

const FrontEnd ConsoleFrontEnd = {
    ProgressShow, ShowMessage, AskRetryPrompt, ShowSignature, ShowInformation, LogSpeedLine, LogReadBack, PlaceReply, ShowCount,
    &Words,
};

const FrontEnd ScreenFrontEnd = {
    ProgressShow, ShowMessage, AskRetryPrompt, ShowSignature, ShowInformation, ScreenSpeedLine, ScreenReadBack, PlaceReply,
    ShowCount,    &Words,
};
