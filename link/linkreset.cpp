// The link layer's records back to start, over the data ones.
#include "link/linkreset.h"

#include "data/datareset.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/framing.h"
#include "link/serial.h"

void LinkRecordsReset() {
    DataRecordsReset();
    SerialReset();
    FramingReset();
    CommandsReset();
    PartCheckReset();
}
