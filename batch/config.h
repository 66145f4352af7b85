// The configuration save: the settings written back as a command file into
// norba.cmd of the start-up directory, so that the next start replays them.
#pragma once

// Writes RunState.DefaultCommandPath. An unopenable file is skipped without
// a word; a failed close is reported with ShowMessage.
void SaveConfiguration();
