// What a long operation needs from whoever asked for it: the progress of a
// run and its count of bytes, the question whether to try a failed run again, the informative
// displays (the programmer's signature and information bytes, the speed a
// resynchronisation found, what the read-back after programming found) and
// messages that wait for a key. The batch log, the menus' screen and any
// other front end provide these through one table, so that the file, link
// and device code below draws nothing itself.
//
// With no table installed every call does nothing: the operations still
// run, unseen, and a retry question is answered no.
#pragma once
#include <cstdint>

enum class ProgressPhase {
    Begin,       // a new run: the empty bar
    Step,        // done out of total so far
    End,         // the run is over: the bar completed
    AbandonRow,  // a failed run whose bar stays: its whole row blanked
    AbandonBar,  // the same, the bar cells only
};

// What the read-back after programming found, for the displays.
enum class ReadBackShown {
    Passed,
    Failed,
    Off,            // VELM_VERIFY=0
    RunStopped,     // Esc stopped the run: nothing was read back
    ReadBackStopped,
};

// Which run a count of bytes belongs to, for the line over the bar.
enum class RunCounted { Program, ReadBack, Read, Compare };

// The words of what the link's operations show while they run and of the
// lines they report, in the front end's language; each format takes the
// arguments its comment names.
struct LinkWords {
    const char* beepFailed;
    const char* compareDiffersAt;    // the address follows
    const char* programmingAt;       // the address follows
    const char* communication;
    const char* repeatedAddress;     // %ld the line, %05lX the address
    const char* partWhat;            // %X the type
    const char* overrideGoesOn;      // %s how the override was asked for
    const char* overrideRefused;     // %s how to ask for it
    const char* emptySocketLine;     // %s read, %s expected, %s the verdict
    const char* otherPartLine;       // %s read, %s expected, %s the verdict
    const char* emptySocketMessage;  // %s read, %s expected
    const char* otherPartMessage;    // %s read, %s expected
};

struct FrontEnd {
    void (*progress)(ProgressPhase phase, int64_t done, int64_t total);
    // Shows the text and waits for a key; returns the key byte.
    int (*message)(const char* text);
    // Asked after a failed run's message: true to run it again.
    bool (*askRetry)();
    // The four signature bytes.
    void (*signature)(const uint8_t* bytes);
    // The information bytes, count of them.
    void (*information)(const uint8_t* bytes, int count);
    // The speed a resynchronisation left the link at; answered false: the
    // programmer answered at no speed.
    void (*speedLine)(int32_t speed, bool answered);
    // fromFile: the source was an object file (a stopped run leaves its
    // bar line open there).
    void (*readBack)(ReadBackShown shown, bool fromFile);
    // A counted reply (identification, signature, information) got as far
    // as its count: where the text that follows it starts.
    void (*replyPlace)();
    // The bytes done of the run's total.
    void (*count)(RunCounted run, int64_t done, int64_t total);
    const LinkWords* words;
};

// nullptr: nothing is shown.
void FrontEndUse(const FrontEnd* frontEnd);

void FrontProgress(ProgressPhase phase, int64_t done, int64_t total);
int FrontMessage(const char* text);
bool FrontAskRetry();
void FrontSignature(const uint8_t* bytes);
void FrontInformation(const uint8_t* bytes, int count);
void FrontSpeedLine(int32_t speed, bool answered);
void FrontReadBack(ReadBackShown shown, bool fromFile);
void FrontReplyPlace();
void FrontCount(RunCounted run, int64_t done, int64_t total);
// The installed table's words; empty ones without a table.
const LinkWords& FrontWords();
