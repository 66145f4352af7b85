// Every program-wide record up to the link layer back to its start, for
// tests: the data ones, then the serial driver, the framing, the command
// set, the last read-back and the part check.
#pragma once

void LinkRecordsReset();
