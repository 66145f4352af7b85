// Comparing a range of the device with the RAM image from its base address.
// The device is read block by block with no address in between (its
// pointer follows the bytes read), in checked runs: a run is compared only
// once the status has shown that it came from where it was asked for, so
// that a garbled address can neither pass a compare nor make up a
// difference. The first difference ends the compare and is named by its
// address within the part.
#include "common/frontend.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "link/guard.h"

DeviceCode CompareEprom(uint32_t address, int32_t length, int16_t type, int16_t* busy, bool* stopped) {
    DeviceCode result = OpDone;
    GuardBegin(type);

    // A range that ends past the image would come up short at its end;
    // refusing it up front spares the programmer a run that cannot succeed.
    if (!RamRangeFits(Setup.RamBaseAddress, length) || !RamImageSeek(Setup.RamBaseAddress)) {
        result = OpFileError;
    } else if (!SelectAndShow(address, type, busy)) {
        result = OpLinkError;
    } else {
        result = CheckPart(address, type, false);
    }

    if (stopped != nullptr) *stopped = false;
    FrontProgress(ProgressPhase::Begin, 0, length);
    if (result == OpDone) {
        static uint8_t device[RunBytes];
        uint8_t image[DeviceBlockSize];
        FrontCount(RunCounted::Compare, 0, length);
        BlockProgress progress = {0, length, RunCounted::Compare};
        bool ended = false;
        while (result == OpDone && length > 0 && !ended) {
            int32_t got = 0;
            result = ReadCheckedRun(device, address, length, type, &progress, &got, &ended);
            for (int32_t at = 0; at < got && result == OpDone; at += DeviceBlockSize) {
                int16_t n = static_cast<int16_t>(got - at >= DeviceBlockSize ? DeviceBlockSize : got - at);
                if (RamImageRead(image, n) != n) {
                    result = OpFileError;
                    break;
                }
                result = CompareBytes(device + at, image, n, address, type);
                length -= DeviceBlockSize;
                address += DeviceBlockSize;
            }
        }
        if (stopped != nullptr) *stopped = ended;
    }
    if (result == OpDone && GuardSuspects()) result = CheckStretches(type);
    FrontProgress(ProgressPhase::End, 0, 0);
    return result;
}
