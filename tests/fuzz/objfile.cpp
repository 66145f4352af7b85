// Fuzz target: the object-file reader on every kind, and the look at the
// content of a file whose name says nothing. The first byte picks the
// kind; the rest is the file. Every record handed out must have a sane
// count, and nothing may be stored past the caller's buffer.
#include <cstdint>

#include "data/filekind.h"
#include "data/objfile.h"
#include "fuzz_common.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int16_t Kinds[] = {KindHex, KindMs1, KindMs2, KindMs3, KindBin, KindSrec, KindByContent};
    int16_t kind = Kinds[data[0] % 7];
    std::string path = FuzzInputFile("input.obj", data + 1, size - 1);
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
    return 0;
}
