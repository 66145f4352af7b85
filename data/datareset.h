// Every program-wide record up to the data layer back to its start, for
// tests: the common ones, then the RAM image (closed) and the object
// reader's state.
#pragma once

void DataRecordsReset();
