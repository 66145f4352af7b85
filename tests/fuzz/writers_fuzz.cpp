// Fuzz target: the object-file writers, every format, every range. The
// input gives the format, the first address, whether blocks of FFh are
// left out, and the bytes; the file written is read back with the reader
// the loaders use. Properties: writing succeeds for every range its format
// can address; the file reads back to the same bytes at the same addresses
// (a block of FFh left out only with SwapFf off, and then only FFh); raw
// files hold exactly the bytes; no new file of the writer's stays behind.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/setup.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "data/objwriter.h"
#include "fuzz_common.h"
#include "platform/files.h"

namespace {

struct Form {
    const char* name;
    int16_t readKind;
};
const Form Forms[] = {
    {"out.ihx", KindHex}, {"out.s19", KindSrec}, {"out.s28", KindSrec},
    {"out.s37", KindSrec}, {"out.ms3", KindSrec}, {"out.bin", KindBin},
};
constexpr uint32_t Highest = 0x7FFFF;  // the reader's last address

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzFolder();
        FuzzQuietWorld();
        ready = true;
    }
    if (size < 4) return 0;
    const Form& form = Forms[data[0] % 6];
    bool swapFf = (data[0] & 0x80) == 0;
    uint32_t first = (static_cast<uint32_t>(data[1]) << 16 | static_cast<uint32_t>(data[2]) << 8 | data[3]) & Highest;
    const uint8_t* bytes = data + 4;
    int32_t length = static_cast<int32_t>(size - 4);
    if (static_cast<uint64_t>(first) + static_cast<uint64_t>(length) > Highest + 1ull) return 0;
    SetupReset();
    Setup.SwapFf = swapFf ? 1 : 0;
    FilesReset();

    ObjectWriter writer{};
    bool fits = length == 0 || static_cast<uint64_t>(first) + static_cast<uint64_t>(length) - 1 <=
                                   OutputFormatTop(OutputFormatOf(form.name));
    bool opened = ObjectWriterOpen(&writer, form.name, first, length);
    if (opened != fits) __builtin_trap();
    if (!opened) return 0;
    bool written = ObjectWriterData(&writer, first, bytes, length);
    if (!ObjectWriterClose(&writer, written) || !written) __builtin_trap();
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().rfind(".velm-", 0) == 0) __builtin_trap();

    // Read it back: what the part image would get.
    std::vector<int> image(static_cast<size_t>(length), -1);
    Stream* stream = StreamOpen(form.name, form.readKind == KindBin ? "rb" : "r");
    if (stream == nullptr) __builtin_trap();
    ResetBinaryChunks();
    uint8_t record[ObjectBufferSize];
    int64_t total = 0;
    for (;;) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t type = RecordEnd;
        int16_t result = ReadObjectRecord(stream, form.readKind, &count, &address, &type, record);
        // An empty record file has no data records, only its end.
        if (result != 0) __builtin_trap();
        if (type == RecordEnd) break;
        uint32_t base = form.readKind == KindBin ? first : 0;
        for (int16_t i = 0; i < count; i++) {
            uint64_t at = static_cast<uint64_t>(base) + address + static_cast<uint64_t>(i);
            if (at < first || at >= static_cast<uint64_t>(first) + static_cast<uint64_t>(length)) __builtin_trap();
            size_t index = static_cast<size_t>(at - first);
            if (image[index] != -1) __builtin_trap();  // an address given twice
            image[index] = record[i];
        }
        total += count;
    }
    StreamClose(stream);
    for (int32_t i = 0; i < length; i++) {
        int got = image[static_cast<size_t>(i)];
        if (got == bytes[i]) continue;
        // Left out: only FFh, and only when the user said so.
        if (got == -1 && !swapFf && bytes[i] == 0xFF) continue;
        __builtin_trap();
    }
    if (form.readKind == KindBin && total != length) __builtin_trap();
    return 0;
}
