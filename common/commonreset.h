// Every program-wide record up to the common layer back to its start, for
// tests: the platform's, then Setup and RunState, and no front-end table.
#pragma once

void CommonRecordsReset();
