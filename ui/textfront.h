// The text interface's side of the front-end table: progress bar, message
// line, retry prompt and the informative displays, each in the form the
// phase asks for (Setup.BatchMode at every call): plain lines on standard
// output while the command file runs, cells on the status screen in the
// menus.
#pragma once
#include "common/frontend.h"

extern const FrontEnd TextFrontEnd;

// The retry question after a failed run: the prompt, and Enter means yes.
bool AskRetryPrompt();
