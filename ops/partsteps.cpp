// The steps of a production run over the link. The image stays in memory
// (and in the RAM image, from where it is programmed); a part that is not
// blank is read into the RAM image's upper half and compared there, so the
// image itself is never overwritten by what a part holds.
#include "ops/partsteps.h"

#include <cstring>

#include "common/devicetypes.h"
#include "common/setup.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/devopsshared.h"
#include "ops/operations.h"
#include "ops/partcheck.h"
#include "ops/programmer.h"
#include "platform/files.h"

namespace {

// clang-format off
constexpr uint32_t ImageMax       = RamImageSize / 2;  // the image's half of the RAM image
constexpr uint32_t PartReadBase   = RamImageSize / 2;  // where a part that is not blank is read
constexpr uint32_t CompareChunk   = 512;
// clang-format on

struct ProductionRecord {
    int16_t type;
    uint32_t size;       // the part's bytes
    uint32_t low, high;  // the range the image's data (and the field) spans
    bool hasField;
    SerialField field;
};

ProductionRecord Run;
uint8_t Image[ImageMax];

PartReport Report(PartOutcome outcome) {
    PartReport r{};
    r.outcome = outcome;
    return r;
}

bool InField(uint32_t address) {
    return Run.hasField && address >= Run.field.address &&
           address < Run.field.address + static_cast<uint32_t>(Run.field.bytes);
}

// A part that is not blank, against the image: the first address that
// differs outside the field, and the number the field holds. stamp: the
// field's bytes the part should hold (nullptr: any number).
PartReport CompareWithImage(const uint8_t* stamp) {
    OpResult read = ReadPart("", true, 0, static_cast<int32_t>(Run.size), Run.type, PartReadBase);
    if (read.outcome == Outcome::WrongPart) return Report(PartOutcome::WrongPart);
    if (read.outcome == Outcome::OverCurrent) return Report(PartOutcome::Failed);
    if (read.outcome == Outcome::Stopped) return Report(PartOutcome::Stopped);
    if (read.outcome != Outcome::Done) return Report(PartOutcome::LinkLost);
    uint8_t part[CompareChunk];
    uint8_t field[SerialBytesMax] = {};
    if (!RamImageSeek(PartReadBase)) return Report(PartOutcome::LinkLost);
    for (uint32_t done = 0; done < Run.size; done += CompareChunk) {
        uint32_t n = Run.size - done < CompareChunk ? Run.size - done : CompareChunk;
        if (RamImageRead(part, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) return Report(PartOutcome::LinkLost);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t at = done + i;
            bool inField = InField(at);
            if (inField) field[at - Run.field.address] = part[i];
            uint8_t want = inField && stamp != nullptr ? stamp[at - Run.field.address] : Image[at];
            if ((!inField || stamp != nullptr) && part[i] != want) {
                PartReport r = Report(PartOutcome::NotBlank);
                r.address = at;
                return r;
            }
        }
    }
    PartReport r = Report(PartOutcome::AlreadyProgrammed);
    if (Run.hasField) {
        r.heldSerialKnown = SerialDecode(&Run.field, field, &r.heldSerial);
        if (!r.heldSerialKnown) {
            // The image without a number of its own: not a part of this run.
            r.outcome = PartOutcome::NotBlank;
            r.address = Run.field.address;
        }
    }
    return r;
}

}  // namespace

void ProductionReset() {
    Run = ProductionRecord{};
    std::memset(Image, 0xFF, sizeof Image);
}

ImageLoaded ProductionLoadImage(const char* name, int16_t kind, uint32_t start, int16_t type,
                                const SerialField* field, uint32_t* where) {
    ProductionReset();
    Run.type = type;
    Run.size = PartMemorySize(type);
    if (Run.size > ImageMax) Run.size = ImageMax;
    *where = 0;
    FileProblemClear();
    Stream* stream = ObjectFileOpen(name, kind);
    if (stream == nullptr) return ImageLoaded::FileProblem;
    ResetBinaryChunks();
    bool any = false;
    uint32_t low = UINT32_MAX, high = 0;
    uint8_t data[ObjectBufferSize];
    // Which bytes the file gives under the field, FFh or not.
    ImageLoaded loaded = ImageLoaded::Loaded;
    for (;;) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t recordType = RecordEnd;
        if (!ReadCheckedRecord(stream, kind, &count, &address, &recordType, data)) {
            loaded = ImageLoaded::FileProblem;
            break;
        }
        if (recordType == RecordEnd) break;
        uint64_t first = static_cast<uint64_t>(start) + address;
        if (count <= 0) continue;
        if (first + static_cast<uint64_t>(count) > Run.size) {
            *where = static_cast<uint32_t>(first);
            loaded = ImageLoaded::BeyondPart;
            break;
        }
        std::memcpy(Image + first, data, static_cast<size_t>(count));
        any = true;
        if (first < low) low = static_cast<uint32_t>(first);
        if (first + static_cast<uint64_t>(count) - 1 > high) high = static_cast<uint32_t>(first + static_cast<uint64_t>(count) - 1);
    }
    StreamClose(stream);
    if (loaded != ImageLoaded::Loaded) return loaded;
    if (!any) return ImageLoaded::NoData;
    if (field != nullptr) {
        Run.hasField = true;
        Run.field = *field;
        uint64_t end = static_cast<uint64_t>(field->address) + static_cast<uint64_t>(field->bytes);
        if (end > Run.size) {
            *where = field->address;
            return ImageLoaded::FieldOutside;
        }
        for (int i = 0; i < field->bytes; ++i) {
            if (Image[field->address + static_cast<uint32_t>(i)] != 0xFF) {
                *where = field->address + static_cast<uint32_t>(i);
                return ImageLoaded::FieldHoldsData;
            }
        }
        if (field->address < low) low = field->address;
        if (static_cast<uint32_t>(end - 1) > high) high = static_cast<uint32_t>(end - 1);
    }
    Run.low = low;
    Run.high = high;
    return ImageLoaded::Loaded;
}

bool ProductionPlaceImage() {
    return RamImageSeek(0) && RamImageWrite(Image, static_cast<int32_t>(Run.size)) == static_cast<int32_t>(Run.size);
}

PartReport ProductionCheckPart() {
    PartReport r = Report(PartOutcome::LinkLost);
    // The part check every operation makes (an empty socket and another
    // type refused and named, -F letting them through).
    OpResult part = CheckPartInSocket(0, Run.type, r.signature);
    if (part.outcome != Outcome::Done && part.outcome != Outcome::WrongPart) return r;
    r.signatureRead = true;
    if (part.outcome == Outcome::WrongPart) {
        r.outcome = PartOutcome::WrongPart;
        return r;
    }
    OpResult blank = BlankCheckPart(Run.type);
    // A check that failed for the line, not for the part: the one recovery,
    // then the check once more.
    for (int attempt = 0; blank.outcome != Outcome::Done && blank.outcome != Outcome::NotBlank; ++attempt) {
        BlankRecovery recovery = RecoverBlankCheck(blank, 0, Run.type);
        if (recovery.overCurrent) {
            r.outcome = PartOutcome::Failed;
            r.address = blank.address;
            return r;
        }
        if (recovery.relinkFailed || recovery.statusLost || attempt > 0) return r;
        blank = BlankCheckPart(Run.type);
    }
    if (blank.outcome == Outcome::Done) {
        r.outcome = PartOutcome::Ready;
        return r;
    }
    // The part that is not blank released as the programmer waits for,
    // then read and held against the image.
    RecoverBlankCheck(blank, 0, Run.type);
    PartReport checked = CompareWithImage(nullptr);
    checked.signatureRead = true;
    std::memcpy(checked.signature, r.signature, sizeof r.signature);
    return checked;
}

PartReport ProductionProgramPart(uint64_t number, bool verify) {
    PartReport r = Report(PartOutcome::Failed);
    uint8_t bytes[SerialBytesMax] = {};
    if (Run.hasField) {
        if (!SerialEncode(&Run.field, number, bytes) || !RamImageSeek(Run.field.address) ||
            RamImageWrite(bytes, Run.field.bytes) != Run.field.bytes) {
            r.address = Run.field.address;
            return r;
        }
    }
    Setup.EpromType = Run.type;
    Setup.EpromAddress = Run.low;
    Setup.RamBaseAddress = Run.low;
    Setup.RamTopAddress = Run.high;
    OpResult p = ProgramPart("", SourceRam, Run.low, Run.type, verify);
    Setup.RamBaseAddress = 0;
    r.address = p.address;
    switch (p.outcome) {
        case Outcome::Done:
        case Outcome::DoneNotReadBack: r.outcome = PartOutcome::Ok; break;
        case Outcome::Stopped: r.outcome = PartOutcome::Stopped; break;
        case Outcome::WrongPart: r.outcome = PartOutcome::WrongPart; break;
        case Outcome::ReadBackDiffers: {
            // The read-back names the byte on its message line only: the
            // part is read once more to find it for the log.
            PartReport found = CompareWithImage(Run.hasField ? bytes : nullptr);
            r.outcome = found.outcome == PartOutcome::LinkLost ? PartOutcome::LinkLost : PartOutcome::Failed;
            if (found.outcome == PartOutcome::NotBlank) r.address = found.address;
            break;
        }
        case Outcome::ProgramFailed:
        case Outcome::ReadBackFailed:
        case Outcome::OverCurrent: r.outcome = PartOutcome::Failed; break;
        default: r.outcome = PartOutcome::LinkLost; break;
    }
    return r;
}
