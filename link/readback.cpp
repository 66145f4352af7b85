// Reading a range of the device into the RAM image, an S3 record file or a
// raw file. The blocks follow one another without an address in between:
// the programmer's address pointer moves on by itself with every byte it
// sends, so the address goes out again only after a recovery. Each block is
// written out as soon as it arrives.
#include "common/setup.h"
#include "data/ramimage.h"
#include "data/s3writer.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "platform/files.h"
#include "ui/progress.h"

enum ReadOutput { OutputRam, OutputS3, OutputRaw };

// S3 output when the three characters after the last dot are M, S, 3 in
// either case; anything after them does not count.
static bool NamesS3File(const char* name) {
    const char* dot = nullptr;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '.') dot = p;
    if (dot == nullptr) return false;
    if (dot[1] != 'M' && dot[1] != 'm') return false;
    if (dot[2] != 'S' && dot[2] != 's') return false;
    return dot[3] == '3';
}

int16_t ReadEprom(const char* fileName, int16_t intoRam, uint32_t address, int32_t length, int16_t type,
                  int16_t* busy) {
    if (fileName == nullptr) fileName = "";
    ReadOutput output = intoRam ? OutputRam : (NamesS3File(fileName) ? OutputS3 : OutputRaw);
    int16_t result = OpDone;
    Stream* stream = nullptr;
    int handle = -1;
    bool writeFailed = false;

    // A range that ends past the image would make the image file grow
    // behind the last address: it is refused like an image that cannot be
    // positioned.
    if (output == OutputRam) {
        if (!RamRangeFits(Setup.RamBaseAddress, length) || !RamImageSeek(Setup.RamBaseAddress))
            result = OpFileError;
    } else if (output == OutputS3) {
        stream = StreamOpen(fileName, "w+");
        if (stream == nullptr) result = OpFileError;
    } else {
        handle = HandleOpen(fileName, OpenCreate);
        if (handle < 0) result = OpFileError;
    }

    if (result == OpDone) {
        if (!SelectAndShow(address, type, busy)) result = OpLinkError;
    }

    int16_t counter = 0;
    ProgressBegin();
    uint8_t buffer[2 + DeviceBlockSize] = {};
    if (result == OpDone) {
        int32_t total = length;
        int64_t done = 0;
        while (result == OpDone && length > 0) {
            ProgressStep(BarTarget(done, total), &counter);
            int16_t n = static_cast<int16_t>(length >= DeviceBlockSize ? DeviceBlockSize : length);
            result = ReadBlockRecovering(buffer, n, address, type);
            if (result != OpDone) break;
            const uint8_t* data = buffer + 2;
            bool written;
            if (output == OutputRam)
                written = RamImageWrite(data, n) == n;
            else if (output == OutputS3)
                written = WriteS3Record(stream, address, data, n);
            else
                written = HandleWrite(handle, data, n) == n;
            if (!written) {
                result = OpFileError;
                writeFailed = true;
                break;
            }
            if (EscPressed()) length = 0;
            length -= DeviceBlockSize;
            address += DeviceBlockSize;
            done += DeviceBlockSize;
        }
    }
    ProgressEnd(&counter);

    if (output == OutputS3 && stream != nullptr) {
        if (result == OpDone && !WriteS3Record(stream, address, buffer + 2, 0)) writeFailed = true;
        if (StreamClose(stream) != 0) writeFailed = true;
    } else if (output == OutputRaw && handle >= 0) {
        if (HandleClose(handle) != 0) writeFailed = true;
    }
    // A file cut short by a failed write must not look complete.
    if (writeFailed && output != OutputRam) FileRemove(fileName);
    if (writeFailed) result = OpFileError;
    return result;
}
