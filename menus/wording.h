// How the menus word an operation's outcome on the message line.
#pragma once

#include "ops/operations.h"

// The line on standard error first (held while the screen is up), then
// the outcome's words. An outcome that is not in the table shows nothing.
void Tell(Operation operation, const OpResult& result);
