// The one front-end table in use, and the calls that go through it. A
// missing table or entry makes the call a no-op, so that tests and tools
// can run an operation without any display.
#include "common/frontend.h"

namespace {
const FrontEnd* Current = nullptr;
}

void FrontEndUse(const FrontEnd* frontEnd) { Current = frontEnd; }

void FrontProgress(ProgressPhase phase, int64_t done, int64_t total) {
    if (Current != nullptr && Current->progress != nullptr) Current->progress(phase, done, total);
}

int FrontMessage(const char* text) {
    if (Current == nullptr || Current->message == nullptr) return 0;
    return Current->message(text);
}

bool FrontAskRetry() {
    if (Current == nullptr || Current->askRetry == nullptr) return false;
    return Current->askRetry();
}

void FrontSignature(const uint8_t* bytes) {
    if (Current != nullptr && Current->signature != nullptr) Current->signature(bytes);
}

void FrontInformation(const uint8_t* bytes, int count) {
    if (Current != nullptr && Current->information != nullptr) Current->information(bytes, count);
}

void FrontSpeedLine(int32_t speed, bool answered) {
    if (Current != nullptr && Current->speedLine != nullptr) Current->speedLine(speed, answered);
}

void FrontReadBack(ReadBackShown shown, bool fromFile) {
    if (Current != nullptr && Current->readBack != nullptr) Current->readBack(shown, fromFile);
}

void FrontReplyPlace() {
    if (Current != nullptr && Current->replyPlace != nullptr) Current->replyPlace();
}

void FrontCount(RunCounted run, int64_t done, int64_t total) {
    if (Current != nullptr && Current->count != nullptr) Current->count(run, done, total);
}

const LinkWords& FrontWords() {
    static const LinkWords None = {"", "", "", "", "", "", "", "", "", "", "", ""};
    return Current != nullptr && Current->words != nullptr ? *Current->words : None;
}
