// The format of an object file to read: from its name, the way Linux tools
// name their files, and where the name says nothing, from its content; and
// a format forced by name ("ihex", "srec", "bin") for a front end that lets
// the user choose.
#pragma once
#include <cstdint>

// The kind a file is read as, by name: the three-letter rules of FileKindOf
// (HEX, MS1, MS2, MS3, BIN) first, then .ihx and .ihex (KindHex) and .s19,
// .s28, .s37, .srec and .mot (KindSrec), compared without regard to case;
// any other name gives KindByContent. A forced format overrides the name.
int16_t ReadKindOf(const char* name);

// True when the whole extension after the name's last dot is ext (given in
// upper case), compared without regard to case: x.Srec is SREC.
bool ExtensionIs(const char* name, const char* ext);

// The read kind for a format name: "ihex" KindHex, "srec" KindSrec, "bin"
// KindBin; -1 for any other name.
int16_t ReadKindByFormatName(const char* format);

// What the whole content of a file says it is, when its name said nothing.
enum class ContentKind : int16_t {
    Raw,         // not record text: the bytes themselves
    IntelHex,    // every line a good Intel HEX record, an end record
    SRecords,    // every line a good S-record, an end (or count) record
    BadRecords,  // starts as record text but does not read as records
};
// Reads the stream (opened "rb") from where it stands to its end. For
// BadRecords, reason (at least 64 bytes) says which line and why.
ContentKind SniffContent(struct Stream* stream, char* reason, int reasonSize);

// What the opener of a file to read found.
enum class KindResolved : int16_t {
    Known,       // *kind is the kind to read the file as
    CannotOpen,  // the file cannot be read; FileProblemReason says why
    NotRecords,  // record text that does not read: never to be taken raw;
                 // FileProblemReason says why and how to force raw
};
// Turns KindByContent into the kind the file's content shows (any other
// kind is kept as it is). A file taken for records gets one line on
// standard error ("velm: FW.TXT: letto come Intel HEX").
KindResolved ResolveReadKind(const char* name, int16_t* kind);

