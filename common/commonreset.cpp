// The common layer's records back to start, over the platform's.
#include "common/commonreset.h"

#include "common/frontend.h"
#include "common/setup.h"
#include "platform/platformreset.h"

void CommonRecordsReset() {
    PlatformRecordsReset();
    SetupReset();
    FrontEndUse(nullptr);
}
