// The eprom menu: the part type, programming, blank check, the addresses
// and length, reading, comparing, and the programmer's numbered commands.
#pragma once

void EpromMenu();
