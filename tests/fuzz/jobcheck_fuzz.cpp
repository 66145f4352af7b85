// Fuzz target: the one-line job's check of a file to program or compare,
// as the command line makes it: the file held in memory, its kind from the
// name (and the content where the name says nothing), then every record
// read against the part. The first byte picks the name and the part, the
// second the first address; the rest is the file. Properties: the check
// says Done or BadInput and nothing else; a file it passes holds data,
// every byte inside the part and no address twice, as many bytes as it
// said; text refused by the kind is never passed as raw bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/devicetypes.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "fuzz_common.h"
#include "jobs/jobs.h"
#include "platform/files.h"

namespace {

const char* const Names[] = {"fw.ihx", "fw.s19", "fw.bin", "fw.txt", "FW", "fw.hex", "fw.ms1", "fw.srec"};
const int16_t Parts[] = {0x0, 0x4, 0x5, 0x8, 0xC, 0xD};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzStartWithImage();
        ready = true;
    }
    if (size < 2) return 0;
    const char* name = Names[data[0] % 8];
    int16_t type = Parts[(data[0] >> 3) % 6];
    JobPart part{type, static_cast<uint32_t>(data[1]) << 6, 0};
    uint32_t partSize = PartMemorySize(type);
    if (part.address >= partSize) part.address = 0;
    FilesReset();
    std::string path = FuzzInputFile(name, data + 2, size - 2);
    if (FileHold(name) != HoldResult::Held) __builtin_trap();
    int16_t kind = ReadKindOf(name);
    if (ResolveReadKind(name, &kind) != KindResolved::Known) {
        ConsoleClearCapturedStdout();
        return 0;
    }
    uint32_t bytes = 0;
    JobOutcome outcome = JobCheckFile(name, kind, &part, &bytes);
    if (outcome != JobOutcome::Done && outcome != JobOutcome::BadInput) __builtin_trap();
    if (outcome == JobOutcome::Done) {
        // Read again, from the held copy, as programming will.
        Stream* stream = ObjectFileOpen(name, kind);
        if (stream == nullptr) __builtin_trap();
        ResetBinaryChunks();
        std::vector<bool> seen(partSize, false);
        uint32_t counted = 0;
        uint8_t record[ObjectBufferSize];
        for (;;) {
            int16_t count = 0;
            uint32_t address = 0;
            int16_t recordType = RecordEnd;
            if (ReadObjectRecord(stream, kind, &count, &address, &recordType, record) != 0) __builtin_trap();
            if (recordType == RecordEnd) break;
            for (int16_t i = 0; i < count; i++) {
                uint64_t at = static_cast<uint64_t>(part.address) + address + static_cast<uint64_t>(i);
                if (at >= partSize) __builtin_trap();
                if (kind != KindBin && seen[at]) __builtin_trap();
                seen[at] = true;
            }
            counted += static_cast<uint32_t>(count);
        }
        StreamClose(stream);
        if (counted == 0 || counted != bytes) __builtin_trap();
    }
    ConsoleClearCapturedStdout();
    return 0;
}
