// The operations layer's records back to start, over the link's.
#include "ops/opsreset.h"

#include "link/linkreset.h"
#include "ops/operations.h"
#include "ops/partsteps.h"

void OpsRecordsReset() {
    LinkRecordsReset();
    OpsReset();
    ProductionReset();
}
