// Comparing a range of the device with the RAM image from its base address.
// The device is read block by block with no address in between (its
// pointer follows the bytes read) and the image in the same steps, so no
// more than one block of either is held. The first difference ends the run
// and is named by its device address in the type's width.
#include "common/setup.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "ui/progress.h"

int16_t CompareEprom(uint32_t address, int32_t length, int16_t type, int16_t* busy) {
    int16_t result = OpDone;

    // A range that ends past the image would come up short at its end;
    // refusing it up front spares the programmer a run that cannot succeed.
    if (!RamRangeFits(Setup.RamBaseAddress, length) || !RamImageSeek(Setup.RamBaseAddress)) {
        result = OpFileError;
    } else {
        if (!SelectAndShow(address, type, busy)) result = OpLinkError;
    }

    int16_t counter = 0;
    LastOpStopped = false;
    ProgressBegin();
    if (result == OpDone) {
        uint8_t device[2 + DeviceBlockSize];
        uint8_t image[DeviceBlockSize];
        int32_t total = length;
        int64_t done = 0;
        ProgressCount(BarTitleCompare, 0, total);
        while (result == OpDone && length > 0) {
            ProgressStep(BarTarget(done, total), &counter);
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
            ProgressCount(BarTitleCompare, done < total ? done : total, total);
        }
    }
    ProgressEnd(&counter);
    return result;
}
