// Reading a range of the device into the RAM image or a file, written as
// records or raw bytes as its name asks. The blocks follow one another
// without an address in between: the programmer's address pointer moves on
// by itself with every byte it sends, so the address goes out again only after a recovery. Each block is
// written out as soon as it arrives.
#include "common/setup.h"
#include "data/objwriter.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "platform/files.h"
#include "ui/progress.h"

int16_t ReadEprom(const char* fileName, int16_t intoRam, uint32_t address, int32_t length, int16_t type,
                  int16_t* busy) {
    if (fileName == nullptr) fileName = "";
    bool toRam = intoRam != 0;
    int16_t result = OpDone;
    ObjectWriter writer;
    bool opened = false;

    // A range that ends past the image would make the image file grow
    // behind the last address: it is refused like an image that cannot be
    // positioned.
    if (toRam) {
        if (!RamRangeFits(Setup.RamBaseAddress, length) || !RamImageSeek(Setup.RamBaseAddress))
            result = OpFileError;
    } else {
        opened = ObjectWriterOpen(&writer, fileName, address, length);
        if (!opened) result = OpFileError;
    }

    if (result == OpDone) {
        if (!SelectAndShow(address, type, busy)) result = OpLinkError;
    }

    int16_t counter = 0;
    LastOpStopped = false;
    ProgressBegin();
    uint8_t buffer[2 + DeviceBlockSize] = {};
    if (result == OpDone) {
        int32_t total = length;
        int64_t done = 0;
        ProgressCount(BarTitleRead, 0, total);
        while (result == OpDone && length > 0) {
            ProgressStep(BarTarget(done, total), &counter);
            int16_t n = static_cast<int16_t>(length >= DeviceBlockSize ? DeviceBlockSize : length);
            result = ReadBlockRecovering(buffer, n, address, type);
            if (result != OpDone) break;
            const uint8_t* data = buffer + 2;
            bool written = toRam ? RamImageWrite(data, n) == n : ObjectWriterData(&writer, address, data, n);
            if (!written) {
                result = OpFileError;
                break;
            }
            if (EscPressed()) {
                length = 0;
                LastOpStopped = true;
            }
            length -= DeviceBlockSize;
            address += DeviceBlockSize;
            done += DeviceBlockSize;
            ProgressCount(BarTitleRead, done < total ? done : total, total);
        }
    }
    ProgressEnd(&counter);

    if (opened && !ObjectWriterClose(&writer, result == OpDone)) result = OpFileError;
    return result;
}
