// Fuzz target: the object-file reader on every kind, the look at the
// content of a file whose name says nothing, and the loading of the file
// into the RAM image. The first byte picks the kind (and the name's
// extension, as the user writes it); the rest is the file. Every record
// handed out must have a sane count, nothing may be stored past the
// caller's buffer, and loading may only succeed or fail: the image keeps
// its 512 KB whatever the file holds.
#include <cstdint>

#include "data/filekind.h"
#include "data/objfile.h"
#include "data/transfer.h"
#include "fuzz_common.h"
#include "platform/files.h"

static const int16_t Kinds[] = {KindHex, KindMs1, KindMs2, KindMs3, KindBin, KindSrec, KindByContent};
static const char* const Names[] = {"input.hex", "input.ms1", "input.ms2", "input.ms3",
                                    "input.bin", "input.srec", "input.obj"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzStartWithImage();
        ready = true;
    }
    if (size < 1) return 0;
    int choice = data[0] % 7;
    int16_t kind = Kinds[choice];
    std::string path = FuzzInputFile(Names[choice], data + 1, size - 1);
    if (ResolveReadKind(path.c_str(), &kind) != KindResolved::Known) return 0;
    Stream* stream = StreamOpen(path.c_str(), kind == KindBin ? "rb" : "r");
    if (stream == nullptr) return 0;
    ResetBinaryChunks();
    uint8_t buffer[ObjectBufferSize];
    for (int records = 0; records < 100000; records++) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t type = 0;
        if (ReadObjectRecord(stream, kind, &count, &address, &type, buffer) != 0) break;
        if (count < 0 || count > 255) __builtin_trap();
        if (type == RecordEnd) break;
    }
    StreamClose(stream);

    // The second byte, when there is one, moves the base of the load.
    uint32_t base = size > 1 ? static_cast<uint32_t>(data[1]) << 11 : 0;
    int16_t loaded = LoadFileToRam(path.c_str(), base);
    if (loaded != 0 && loaded != 1) __builtin_trap();
    if (FileSize("ram.tmp") != static_cast<int64_t>(RamImageSize)) __builtin_trap();
    ConsoleClearCapturedStdout();
    return 0;
}
