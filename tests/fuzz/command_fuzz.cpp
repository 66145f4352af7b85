// Fuzz target: the command-file reader on a whole command file, read to
// its end as the batch does.
#include <cstdint>
#include <cstring>

#include "batch/command.h"
#include "fuzz_common.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = FuzzInputFile("input.cmd", data, size);
    Stream* stream = StreamOpen(path.c_str(), "r");
    if (stream == nullptr) return 0;
    CommandValue value;
    std::memset(&value, 0, sizeof value);
    for (int commands = 0; commands < 100000; commands++) {
        int16_t code = ReadCommand(stream, &value);
        if (code < 0 || code > EndOfCommands) __builtin_trap();
        if (std::memchr(value.text, 0, sizeof value.text) == nullptr) __builtin_trap();
        if (code == EndOfCommands) break;
    }
    StreamClose(stream);
    return 0;
}
