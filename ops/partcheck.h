// Whether a part that does not answer with its type's signature is used
// all the same: the front end's choice, set once for its run.
#pragma once

// force: used all the same; name: how the refusal says to ask for that
// ("-F", "VELM_FORCE=1").
void PartCheckOverride(bool force, const char* name);
