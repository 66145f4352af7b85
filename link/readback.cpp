// Reading a range of the device into the RAM image or a file, written as
// records or raw bytes as its name asks. The blocks follow one another
// without an address in between: the programmer's address pointer moves on
// by itself with every byte it sends, so the address goes out again only
// after a recovery. The blocks come in checked runs: after each run the
// status must show the pointer where the run should have left it, and only
// then is the run written out.
#include "common/frontend.h"
#include "common/setup.h"
#include "data/objwriter.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "link/guard.h"
#include "platform/files.h"

DeviceCode ReadEprom(const char* fileName, int16_t intoRam, uint32_t address, int32_t length, int16_t type,
                     int16_t* busy, uint32_t ramBase, bool* stopped) {
    if (fileName == nullptr) fileName = "";
    bool toRam = intoRam != 0;
    DeviceCode result = OpDone;
    ObjectWriter writer;
    bool opened = false;
    if (stopped != nullptr) *stopped = false;

    // A range that ends past the image would make the image file grow
    // behind the last address: it is refused like an image that cannot be
    // positioned.
    if (toRam) {
        if (!RamRangeFits(ramBase, length) || !RamImageSeek(ramBase))
            result = OpFileError;
    } else {
        opened = ObjectWriterOpen(&writer, fileName, address, length);
        if (!opened) result = OpFileError;
    }

    GuardBegin(type);
    if (result == OpDone) {
        if (!SelectAndShow(address, type, busy))
            result = OpLinkError;
        else
            result = CheckPart(address, type, false);
    }

    FrontProgress(ProgressPhase::Begin, 0, length);
    // The run is written out only once the status has shown it came from
    // where it was asked for.
    static uint8_t run[RunBytes];
    if (result == OpDone) {
        FrontCount(RunCounted::Read, 0, length);
        BlockProgress progress = {0, length, RunCounted::Read};
        bool ended = false;
        while (result == OpDone && length > 0 && !ended) {
            int32_t got = 0;
            result = ReadCheckedRun(run, address, length, type, &progress, &got, &ended);
            for (int32_t at = 0; at < got && result == OpDone; at += DeviceBlockSize) {
                int16_t n = static_cast<int16_t>(got - at >= DeviceBlockSize ? DeviceBlockSize : got - at);
                const uint8_t* data = run + at;
                bool written = toRam ? RamImageWrite(data, n) == n : ObjectWriterData(&writer, address, data, n);
                if (!written) result = OpFileError;
                length -= DeviceBlockSize;
                address += DeviceBlockSize;
            }
        }
        if (stopped != nullptr) *stopped = ended;
    }
    // A request garbled on its way may have had the part written: a read
    // must not end as one over a part it changed.
    if (result == OpDone && GuardSuspects()) result = CheckStretches(type);
    FrontProgress(ProgressPhase::End, 0, 0);

    if (opened && !ObjectWriterClose(&writer, result == OpDone)) result = OpFileError;
    return result;
}
