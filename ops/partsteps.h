// One part after another from one image: the steps a production run takes
// for each part that goes into the socket. The image is read once into
// memory; each part is held to its type's signature, blank-checked, and
// when it is not blank read and compared with the image, so that a part
// programmed before (with any serial number in its field) is told from a
// part that holds something else. Only a blank part of the right type is
// programmed, with its own serial number stamped into its copy of the
// image, and read back.
#pragma once
#include <cstdint>

#include "common/serialstamp.h"

enum class PartOutcome : int16_t {
    Ready,              // blank and of its type: may be programmed
    Ok,                 // programmed and read back (or not read back, as asked)
    AlreadyProgrammed,  // holds the image already: not programmed again
    NotBlank,           // holds something else: address is the first difference
    WrongPart,          // the signature is not its type's (or an empty socket)
    Failed,             // the part did not take a byte, or did not read back: address
    LinkLost,           // the programmer stopped answering
    Stopped,            // an ending signal stopped the programming: address reached
};

struct PartReport {
    PartOutcome outcome;
    uint32_t address;        // NotBlank, Failed, Stopped
    bool signatureRead;
    uint8_t signature[4];
    bool heldSerialKnown;    // AlreadyProgrammed with a field: the number it holds
    uint64_t heldSerial;
};

enum class ImageLoaded : int16_t {
    Loaded,
    FileProblem,     // cannot be read or is not valid (FileProblemReason says why)
    NoData,          // the file holds no data
    BeyondPart,      // data past the part's end: where
    FieldOutside,    // the serial field passes the part's end
    FieldHoldsData,  // the file has data other than FFh under the field
};

// The file (kind: a read kind) into memory at the device address start +
// its file addresses, FFh elsewhere up to the part's end; the field (when
// field is not nullptr) must lie inside the part, over nothing but FFh or
// no data. where: the first offending address.
ImageLoaded ProductionLoadImage(const char* name, int16_t kind, uint32_t start, int16_t type,
                                const SerialField* field, uint32_t* where);
// No image, no field (tests start clean).
void ProductionReset();
// The image into the RAM image, from where each part is programmed. False
// when the RAM image cannot take it.
bool ProductionPlaceImage();
// The part check and the blank check, and for a part that is not blank the
// compare with the image: Ready, AlreadyProgrammed, NotBlank, WrongPart,
// Failed (over-current), LinkLost.
PartReport ProductionCheckPart();
// Programming the part with number stamped into the field (when there is
// one), then the read-back: Ok, Failed, LinkLost, Stopped.
PartReport ProductionProgramPart(uint64_t number, bool verify);
