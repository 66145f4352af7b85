// Moving data between object files and the RAM image: loading a file of any
// kind at the RAM base, and saving a range of the image as records (Intel
// HEX, S1, S2, S3, by the name) or raw bytes. Both show their progress on the bar and answer with one result,
// 0 done or 1 failed; the callers word the message.
//
// The image ends at 7FFFFh. A record that would reach past it fails the load
// before any of its bytes is written: silently cutting it would leave the
// user with a device image that differs from the file without a word.
#include "data/transfer.h"

#include "data/filekind.h"
#include "data/objfile.h"
#include "data/objwriter.h"
#include "data/ramimage.h"
#include "platform/files.h"
#include "ui/progress.h"

namespace {

constexpr int32_t LoadBufferSize = 256;
constexpr int32_t SaveChunkSize = 32;  // bytes handed to the record writer at once
constexpr int32_t RawBlockSize = 8192;  // bytes read and written at once by a raw save

// done x 68 / total; the product is taken wide so that a large file cannot
// wrap the target back to the start of the bar.
int32_t BarTarget(int64_t done, int64_t total) {
    if (total <= 0) return 0;
    return static_cast<int32_t>(done * BarCells / total);
}

bool FitsInImage(uint64_t first, int32_t n) {
    return first + static_cast<uint64_t>(n) <= RamImageSize;
}

// Places n bytes at base + address, refusing what would not fit whole.
bool PlaceInImage(uint32_t base, uint32_t address, const uint8_t* buffer, int32_t n) {
    if (n <= 0) return true;
    uint64_t first = static_cast<uint64_t>(base) + address;
    if (!FitsInImage(first, n)) return false;
    if (!RamImageSeek(static_cast<uint32_t>(first))) return false;
    return RamImageWrite(buffer, n) == n;
}

// Records usually follow one another in the image. Gathering neighbours
// into one write of up to 256 bytes saves most of the image file's seeks and
// writes, which would otherwise cost more than reading the records.
struct PendingBytes {
    uint8_t bytes[LoadBufferSize];
    uint64_t first;
    int32_t length;
};

bool FlushPending(PendingBytes* pending) {
    if (pending->length == 0) return true;
    int32_t n = pending->length;
    pending->length = 0;
    if (!RamImageSeek(static_cast<uint32_t>(pending->first))) return false;
    return RamImageWrite(pending->bytes, n) == n;
}

bool AddPending(PendingBytes* pending, uint64_t first, const uint8_t* data, int32_t n) {
    if (n <= 0) return true;
    if (!FitsInImage(first, n)) return false;
    bool follows = pending->length > 0 && first == pending->first + static_cast<uint64_t>(pending->length);
    if (!follows || pending->length + n > LoadBufferSize) {
        if (!FlushPending(pending)) return false;
        pending->first = first;
    }
    for (int32_t i = 0; i < n; i++) pending->bytes[pending->length + i] = data[i];
    pending->length += n;
    return true;
}

int16_t LoadBinary(const char* name, uint32_t base) {
    int handle = HandleOpen(name, OpenForRead);
    if (handle < 0) return 1;
    int32_t size = HandleSize(handle);
    if (size == 0 || HandleSeek(handle, 0, 0) != 0) {
        HandleClose(handle);
        return 1;
    }

    uint8_t buffer[LoadBufferSize];
    int16_t counter = 0;
    int16_t result = 0;
    uint32_t offset = 0;
    int64_t done = 0;
    ProgressBegin();
    for (;;) {
        ProgressStep(BarTarget(done, size), &counter);
        int32_t n = HandleRead(handle, buffer, LoadBufferSize);
        if (n <= 0) break;
        if (!PlaceInImage(base, offset, buffer, n)) {
            result = 1;
            break;
        }
        done += n;
        offset += static_cast<uint32_t>(n);
    }
    ProgressEnd(&counter);
    if (HandleClose(handle) != 0) result = 1;
    return result;
}

int16_t LoadRecords(const char* name, uint32_t base, int16_t kind) {
    Stream* stream = StreamOpen(name, "r");
    if (stream == nullptr) return 1;
    int32_t size = StreamSize(stream);
    if (size == 0 || !StreamRewind(stream)) {
        StreamClose(stream);
        return 1;
    }

    uint8_t buffer[ObjectBufferSize];
    PendingBytes pending;
    pending.first = 0;
    pending.length = 0;
    int16_t counter = 0;
    int16_t result = 0;
    int64_t done = 0;
    ResetBinaryChunks();
    ProgressBegin();
    for (;;) {
        ProgressStep(BarTarget(done, size), &counter);
        int16_t n = 0;
        uint32_t address = 0;
        int16_t recordType = RecordData;
        if (ReadObjectRecord(stream, kind, &n, &address, &recordType, buffer) != 0) {
            result = 1;
            break;
        }
        if (recordType == RecordEnd) break;
        if (!AddPending(&pending, static_cast<uint64_t>(base) + address, buffer, n)) {
            result = 1;
            break;
        }
        done += 2 * n + 16;  // about the record's length in the file
    }
    // What was read before a failure belongs in the image all the same.
    if (!FlushPending(&pending)) result = 1;
    ProgressEnd(&counter);
    if (StreamClose(stream) != 0) result = 1;
    return result;
}

}  // namespace

int16_t LoadFileToRam(const char* name, uint32_t base) {
    return LoadFileToRamAs(name, base, ReadKindOf(name));
}

int16_t LoadFileToRamAs(const char* name, uint32_t base, int16_t kind) {
    if (!RamImageSeek(base)) return 1;
    if (ResolveReadKind(name, &kind) != KindResolved::Known) return 1;
    if (kind == KindBin) return LoadBinary(name, base);
    return LoadRecords(name, base, kind);
}

// A raw save moves whole blocks: one read of the image and one write of the
// file per block. A range that runs past the end of the image keeps the
// whole records before the end, as the record forms of the save do, and
// fails.
static int16_t SaveRawBlocks(ObjectWriter* writer, uint32_t start, int32_t length, int16_t* counter) {
    uint8_t block[RawBlockSize];
    int32_t remaining = length;
    int64_t done = 0;
    while (remaining > 0) {
        ProgressStep(BarTarget(done, length), counter);
        int32_t n = remaining < RawBlockSize ? remaining : RawBlockSize;
        int32_t got = RamImageRead(block, n);
        if (got < 0) got = 0;
        int32_t keep = got < n ? got - got % SaveChunkSize : n;
        if (!ObjectWriterData(writer, start + static_cast<uint32_t>(done), block, keep) || got < n) return 1;
        remaining -= n;
        done += n;
    }
    return 0;
}

// The record forms: the image is read 256 bytes at a time and handed to the
// writer in chunks of 32, one record each (Intel HEX makes two of 16).
static int16_t SaveRecords(ObjectWriter* writer, uint32_t start, int32_t length, int16_t* counter) {
    uint8_t block[LoadBufferSize];
    int32_t blockLength = 0;
    int32_t blockAt = 0;
    int32_t remaining = length;
    int64_t done = 0;
    uint32_t address = start;
    while (remaining > 0) {
        ProgressStep(BarTarget(done, length), counter);
        int32_t n = remaining >= SaveChunkSize ? SaveChunkSize : remaining;
        if (blockAt == blockLength) {
            blockLength = RamImageRead(block, remaining < LoadBufferSize ? remaining : LoadBufferSize);
            blockAt = 0;
        }
        // A range that runs past the end of the image.
        if (blockLength - blockAt < n) return 1;
        if (!ObjectWriterData(writer, address, block + blockAt, n)) return 1;
        blockAt += n;
        remaining -= SaveChunkSize;
        address += SaveChunkSize;
        done += SaveChunkSize;
    }
    return 0;
}

int16_t SaveRamToFile(uint32_t start, int32_t length, const char* name) {
    if (!RamImageSeek(start)) return 1;
    ObjectWriter writer;
    if (!ObjectWriterOpen(&writer, name, start, length)) return 1;
    int16_t counter = 0;
    ProgressBegin();
    int16_t result = writer.format == OutputFormat::Raw ? SaveRawBlocks(&writer, start, length, &counter)
                                                         : SaveRecords(&writer, start, length, &counter);
    ProgressEnd(&counter);
    if (!ObjectWriterClose(&writer, result == 0)) result = 1;
    return result;
}
