// Reading a range of the device into the RAM image, an S3 record file or a
// raw file. The blocks follow one another without an address in between:
// the programmer's address pointer moves on by itself with every byte it
// sends, so the address goes out again only after a recovery. The blocks
// come in checked runs: after each run the status must show the pointer
// where the run should have left it, and only then is the run written out.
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
        if (!SelectAndShow(address, type, busy))
            result = OpLinkError;
        else
            result = CheckPart(address, type, false);
    }

    int16_t counter = 0;
    ProgressBegin();
    // The run is written out only once the status has shown it came from
    // where it was asked for.
    static uint8_t run[RunBytes];
    if (result == OpDone) {
        BlockProgress progress = {&counter, 0, length};
        bool stopped = false;
        while (result == OpDone && length > 0 && !stopped) {
            int32_t got = 0;
            result = ReadCheckedRun(run, address, length, type, &progress, &got, &stopped);
            if (result != OpDone) break;
            for (int32_t at = 0; at < got && result == OpDone; at += DeviceBlockSize) {
                int16_t n = static_cast<int16_t>(got - at >= DeviceBlockSize ? DeviceBlockSize : got - at);
                const uint8_t* data = run + at;
                bool written;
                if (output == OutputRam)
                    written = RamImageWrite(data, n) == n;
                else if (output == OutputS3)
                    written = WriteS3Record(stream, address, data, n);
                else
                    written = HandleWrite(handle, data, n) == n;
                if (!written) result = OpFileError;
                length -= DeviceBlockSize;
                address += DeviceBlockSize;
            }
        }
    }
    ProgressEnd(&counter);

    if (output == OutputS3 && stream != nullptr) {
        if (result == OpDone && !WriteS3Record(stream, address, run, 0)) result = OpFileError;
        if (StreamClose(stream) != 0) result = OpFileError;
    } else if (output == OutputRaw && handle >= 0) {
        if (HandleClose(handle) != 0) result = OpFileError;
    }
    return result;
}
