// Comparing a range of the device with the RAM image from its base address.
// The device is read block by block with no address in between (its
// pointer follows the bytes read) and the image in the same steps, so no
// more than one block of either is held. The first difference ends the run
// and is named by its device address in the type's width.
#include "common/frontend.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"

int16_t CompareEprom(uint32_t address, int32_t length, int16_t type, int16_t* busy) {
    int16_t result = OpDone;

    // A range that ends past the image would come up short at its end;
    // refusing it up front spares the programmer a run that cannot succeed.
    if (!RamRangeFits(Setup.RamBaseAddress, length) || !RamImageSeek(Setup.RamBaseAddress)) {
        result = OpFileError;
    } else {
        if (!SelectAndShow(address, type, busy)) result = OpLinkError;
    }

    LastOpStopped = false;
    FrontProgress(ProgressPhase::Begin, 0, length);
    if (result == OpDone) {
        uint8_t device[2 + DeviceBlockSize];
        uint8_t image[DeviceBlockSize];
        int32_t total = length;
        int64_t done = 0;
        FrontCount(RunCounted::Compare, 0, total);
        while (result == OpDone && length > 0) {
            FrontProgress(ProgressPhase::Step, done, total);
            int16_t n = static_cast<int16_t>(length >= DeviceBlockSize ? DeviceBlockSize : length);
            result = ReadBlockRecovering(device, n, address, type);
            if (result != OpDone) break;
            if (RamImageRead(image, n) != n) {
                result = OpFileError;
                break;
            }
            result = CompareBytes(device + 2, image, n, address, type);
            if (result != OpDone) break;
            if (EscPressed()) {
                length = 0;
                LastOpStopped = true;
            }
            length -= DeviceBlockSize;
            address += DeviceBlockSize;
            done += DeviceBlockSize;
            FrontCount(RunCounted::Compare, done < total ? done : total, total);
        }
    }
    FrontProgress(ProgressPhase::End, 0, 0);
    return result;
}
