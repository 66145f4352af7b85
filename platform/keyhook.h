// Inside the platform layer only: what the keyboard asks of the screen
// around its reads, set by the console. Before waiting for a key (or
// looking for one) on the full screen, what was drawn is shown; after a
// key is read the user has seen the screen up to there; a key read with
// echo is written to standard output.
#pragma once
#include <cstddef>

struct KeyboardHooks {
    void (*beforeWait)();
    void (*afterRead)();
    void (*echo)(const char* bytes, size_t count);
};

void KeyboardSetHooks(const KeyboardHooks* hooks);
