// The data layer's records back to start, over the common ones.
#include "data/datareset.h"

#include "common/commonreset.h"
#include "data/objfile.h"
#include "data/ramimage.h"

void DataRecordsReset() {
    CommonRecordsReset();
    RamImageReset();
    ResetBinaryChunks();
}
