// The part check's override, handed to the link's check.
#include "ops/partcheck.h"

#include "link/devops.h"

void PartCheckOverride(bool force, const char* name) {
    PartCheck.force = force;
    PartCheck.overrideName = name;
}
