// Inside the platform layer only: something to do before every wait. The
// full screen uses it to show what was drawn before the program pauses
// (a progress bar that advances between waits and never reads a key).
#pragma once

void TimerSetWaitHook(void (*hook)());
