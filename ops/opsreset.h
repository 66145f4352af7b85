// Every program-wide record up to the operations layer back to its start,
// for tests: the link's, then the operations' settings.
#pragma once

void OpsRecordsReset();
