// The interactive phase: the menu loop over the status screen, and what
// every entry of every menu does.
#pragma once

// Runs until the quit entry or until Running becomes 0. Called with
// BatchMode 0, the cursor hidden, the screen cleared and MenuSet loaded.
void MenuLoop();
// Remembered selections and the loop's own state back to start (tests).
void DispatchReset();
