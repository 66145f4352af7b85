// The tray of chips: each chip's memory lives in the model while it is in
// the socket, and in its file always; the model's memory is written through
// to the file for every block the programmer takes.
#include "sim/tray.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "sim/model.h"

namespace {

constexpr size_t TrayNameMax = 4096;

struct TrayRecord {
    bool used;
    char folder[TrayNameMax];
    int current;   // chip in the socket, 0 none
    int handle;    // its file, -1 none
    int32_t length;  // its file's bytes: beyond them the chip is blank
};

TrayRecord Tray = {false, {}, 0, -1, 0};

void ChipName(int n, const char* suffix, char* out, size_t size) {
    std::snprintf(out, size, "%s/%d%s", Tray.folder, n, suffix);
}

void EmptySocket() {
    std::memset(Model.memory, 0xFF, sizeof Model.memory);
    Model.partSignatureSet = true;
    std::memset(Model.partSignature, 0xFF, sizeof Model.partSignature);
    Tray.current = 0;
}

// Chip n into the socket; false when it is not in the tray.
bool Insert(int n, char* why, size_t whySize) {
    char name[TrayNameMax + 32];
    ChipName(n, "", name, sizeof name);
    if (FileSize(name) < 0) {
        if (why != nullptr) std::snprintf(why, whySize, "%s: no such chip", name);
        return false;
    }
    int h = HandleOpen(name, OpenForReadWrite);
    if (h < 0) {
        if (why != nullptr) std::snprintf(why, whySize, "%s: cannot be opened", name);
        return false;
    }
    std::memset(Model.memory, 0xFF, sizeof Model.memory);
    int32_t length = HandleRead(h, Model.memory, ModelMemorySize);
    if (length < 0) {
        HandleClose(h);
        if (why != nullptr) std::snprintf(why, whySize, "%s: cannot be read", name);
        return false;
    }
    Model.partSignatureSet = false;
    char sigName[TrayNameMax + 32];
    ChipName(n, ".sig", sigName, sizeof sigName);
    int s = FileSize(sigName) >= 0 ? HandleOpen(sigName, OpenForRead) : -1;
    if (s >= 0) {
        char digits[16] = {};
        int32_t got = HandleRead(s, digits, 8);
        HandleClose(s);
        if (got != 8 || !ModelSetPartSignature(digits)) {
            HandleClose(h);
            if (why != nullptr) std::snprintf(why, whySize, "%s: not eight hexadecimal digits", sigName);
            return false;
        }
    }
    Tray.handle = h;
    Tray.current = n;
    Tray.length = length;
    return true;
}

void TakeOut() {
    if (Tray.handle >= 0) HandleClose(Tray.handle);
    Tray.handle = -1;
}

}  // namespace

bool TrayOpen(const char* folder, char* why, size_t whySize) {
    TrayClose();
    std::snprintf(Tray.folder, sizeof Tray.folder, "%s", folder);
    Tray.used = true;
    if (!Insert(1, why, whySize)) {
        Tray.used = false;
        return false;
    }
    return true;
}

bool TrayInUse() { return Tray.used; }

bool TrayNext() {
    if (!Tray.used) return false;
    int next = Tray.current + 1;
    TakeOut();
    if (Tray.current == 0 || !Insert(next, nullptr, 0)) {
        EmptySocket();
        return false;
    }
    return true;
}

int TrayCurrent() { return Tray.used ? Tray.current : 0; }

void TrayCommand(const ModelCommand* command) {
    // A block cut short has put its first bytes into the chip all the same.
    if (!Tray.used || Tray.handle < 0 || command->code != ProgCmdWriteBlock) return;
    uint32_t at = command->address;
    int32_t n = command->count;
    if (at >= ModelMemorySize) return;
    if (at + static_cast<uint32_t>(n) > ModelMemorySize) n = static_cast<int32_t>(ModelMemorySize - at);
    // The file grows with blank bytes up to the block, never with a hole
    // that would read back as 00h.
    int32_t from = Tray.length < static_cast<int32_t>(at) ? Tray.length : static_cast<int32_t>(at);
    int32_t end = static_cast<int32_t>(at) + n;
    if (HandleWriteAt(Tray.handle, Model.memory + from, end - from, from) == end - from && end > Tray.length)
        Tray.length = end;
}

void TrayClose() {
    TakeOut();
    Tray = TrayRecord{false, {}, 0, -1, 0};
}
