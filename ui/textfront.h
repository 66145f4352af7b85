// The text interface's front-end tables: progress bar, message line, retry
// prompt and the informative displays, in the batch log's form (plain
// lines on standard output while a command file runs) and in the menus'
// (cells and messages on the status screen). The driver installs the one
// of the phase.
#pragma once
#include "common/frontend.h"

extern const FrontEnd ConsoleFrontEnd;
extern const FrontEnd ScreenFrontEnd;

// The retry question after a failed run: the prompt, and Enter means yes.
bool AskRetryPrompt();
