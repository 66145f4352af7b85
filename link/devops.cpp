// Pieces shared by programming, reading and comparing: the Esc poll, the
// address messages, erasing the bar row after a failed run, the bar target,
// the address move and the read of one block with their one recovery, the
// checked record read, and the callers' texts for data past the part. A
// failed block must not be retried blindly: an over-current status ends the
// read at once, since another attempt only stresses the part again.
#include <cstring>

#include "common/devicetypes.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "ui/progress.h"

bool LastOpStopped = false;

bool EscPressed() {
    if (!KeyHit()) return false;
    int key = KeyGet();
    if (key == KeyExtended) {
        if (KeyHit()) KeyGet();
        return false;
    }
    return key == KeyEsc;
}

void AddressMessage(char* out, const char* text, uint32_t address, int16_t type) {
    char digits[8];
    HexToText(static_cast<int32_t>(MaskToDevice(address, type)), digits, 5);
    size_t used = std::strlen(text);
    if (used > 56) used = 56;
    std::memcpy(out, text, used);
    std::memcpy(out + used, digits, 6);
}

void EraseBarRow(int column, int cells) {
    // The batch log has no bar row: blanks placed there would only add an
    // empty line to the log.
    if (Setup.BatchMode != 0) return;
    char blanks[ScreenColumns + 1];
    if (cells > ScreenColumns) cells = ScreenColumns;
    if (cells < 0) cells = 0;
    std::memset(blanks, ' ', static_cast<size_t>(cells));
    blanks[cells] = '\0';
    ConsoleGotoXY(column, BarRow);
    ConsoleSetAttribute(static_cast<uint8_t>(Setup.TextColor >> 8));
    ConsoleWrite(blanks);
}

static bool ShowBoth() {
    bool signature = ReadSignature();
    bool info = ReadInfo();
    return signature && info;
}

bool ResynchroniseAt(uint32_t address, int16_t type) {
    Resynchronise();
    return SetAddress(address) && SetType(type);
}

bool MoveAddress(uint32_t address, int16_t type, bool* resynchronised) {
    if (SetAddress(address)) return true;
    if (resynchronised != nullptr) *resynchronised = true;
    return ResynchroniseAt(address, type);
}

bool ReadCheckedRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                       uint8_t* data) {
    if (ReadObjectRecord(stream, kind, count, address, recordType, data) != 0) return false;
    return *count >= 0 && *count <= ObjectBufferSize;
}

bool ShowKeepingSelection(uint32_t address, int16_t type) {
    if (ShowBoth()) return true;
    return ResynchroniseAt(address, type);
}

bool SelectAndShow(uint32_t address, int16_t type, int16_t* busy) {
    if (!SelectDevice(address, type, busy)) {
        ShowBoth();
        return false;
    }
    return ShowKeepingSelection(address, type);
}

int32_t BarTarget(int64_t done, int64_t total) {
    if (total <= 0) return BarCells;
    int64_t target = done * BarCells / total;
    if (target > BarCells) return BarCells + 1;
    if (target < 0) return 0;
    return static_cast<int32_t>(target);
}

int16_t ReadBlockRecovering(uint8_t* buffer, int16_t n, uint32_t address, int16_t type) {
    if (ReadBlock(buffer, n)) return OpDone;
    if (ReadStatus() && (ProgrammerStatus.flags & StatusOverCurrent) != 0) return OpOverCurrent;
    if (!ResynchroniseAt(address, type)) return OpLinkError;
    if (!ReadBlock(buffer, n)) return OpLinkError;
    return OpDone;
}

void SourceAddressMessage(char* out, const char* text, uint32_t first) {
    size_t used = std::strlen(text);
    if (used > 54) used = 54;
    std::memcpy(out, text, used);
    HexToText(static_cast<int32_t>(first), out + used, first > 0xFFFFF ? 8 : 5);
}

void ReportBeyondPart(int16_t source, const char* fileName, uint32_t first) {
    char reason[64];
    SourceAddressMessage(reason, "dati oltre la fine dell' eprom all' indirizzo ", first);
    ReportProblem(source == SourceRam ? "RAM" : fileName, reason);
}

bool RamRangeFits(uint32_t base, int32_t length) {
    int64_t end = static_cast<int64_t>(base) + (length > 0 ? length : 0);
    return base <= RamImageSize && end <= static_cast<int64_t>(RamImageSize);
}

int16_t CompareBytes(const uint8_t* device, const uint8_t* expected, int16_t n, uint32_t address, int16_t type) {
    for (int16_t i = 0; i < n; ++i) {
        if (device[i] != expected[i]) {
            char text[64];
            AddressMessage(text, "Errore di confronto all' indirizzo ", address + static_cast<uint32_t>(i), type);
            ShowMessage(text);
            return CompareDiffer;
        }
    }
    return OpDone;
}

int16_t CompareBlock(const uint8_t* expected, int16_t n, uint32_t address, int16_t type) {
    uint8_t device[2 + DeviceBlockSize];
    int16_t result = ReadBlockRecovering(device, n, address, type);
    if (result != OpDone) return result;
    return CompareBytes(device + 2, expected, n, address, type);
}
