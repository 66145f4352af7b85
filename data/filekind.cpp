// Which format an object file to read is in. SDCC writes .ihx, srec_cat
// and objcopy write .s19, .srec, .mot and the like: those names get their
// format. A name that says nothing (no dot, .txt, anything unknown) would
// make the file raw binary, and record text burnt as bytes is a part that
// starts with ":0300000002..." and still compares equal to its file. So such
// a file is read through first: whole, valid record text is read as
// records (and a line on standard error says so); text that starts like
// records but does not read as records is refused, never burnt. Only a name
// ending in .bin is raw whatever it holds: the user said so.
//
// Blank lines, comment lines (';' or '#' first) and a byte-order mark
// hide no records; text that is mostly printable and does not read as
// records is refused as well.
//
// The check here is stricter than the record reader: every other line must
// be one well-formed record (its count agreeing with its length, its checksum
// right), and an end record must close the file. A binary that happens to
// begin with ':' therefore stays binary unless all of it is records.
#include "data/filekind.h"

#include <cstdio>
#include <cstring>

#include "common/hextext.h"
#include "data/objfile.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// clang-format off
constexpr int  LineMax        = 600;   // longest record: 1 + 2 x (1 + 2 + 1 + 255 + 1) characters
constexpr int  LeastDigits    = 8;     // the fewest hex digits a record can have after its mark
constexpr int  DosEndOfFile   = 0x1A;  // some DOS tools close a text file with it
constexpr int  IntelEnd       = 0x01;
constexpr int  IntelSegment   = 0x02;
constexpr int  IntelLinear    = 0x04;
constexpr int  IntelLastType  = 0x05;
constexpr char Utf8Mark[]     = "\xEF\xBB\xBF";
// clang-format on

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One line of the file, without its line end and trailing blanks. A line
// ends with LF, CR LF or a CR alone (old Macintosh tools).
struct Line {
    char text[LineMax + 1];
    int length;
    bool tooLong;
};

struct LineReader {
    Stream* stream;
    bool afterCr;  // the last line ended with CR: an LF next belongs to it
    bool ended;
    bool first;    // no line read yet: a byte-order mark may stand first
};

// False at the end of the file (nothing read).
bool ReadLine(LineReader* reader, Line* line) {
    line->length = 0;
    line->tooLong = false;
    if (reader->ended) return false;
    int c = StreamGetc(reader->stream);
    if (c == '\n' && reader->afterCr) c = StreamGetc(reader->stream);
    reader->afterCr = false;
    if (c == StreamEnd || c == DosEndOfFile) {
        reader->ended = true;
        return false;
    }
    while (c != StreamEnd && c != DosEndOfFile && c != '\n' && c != '\r') {
        if (line->length < LineMax)
            line->text[line->length++] = static_cast<char>(c);
        else
            line->tooLong = true;
        c = StreamGetc(reader->stream);
    }
    if (c == '\r') reader->afterCr = true;
    if (c == StreamEnd || c == DosEndOfFile) reader->ended = true;
    while (line->length > 0) {
        char last = line->text[line->length - 1];
        if (last != ' ' && last != '\t') break;
        line->length--;
    }
    line->text[line->length] = '\0';
    // A byte-order mark before the first line and blanks before a record
    // are how editors save text: they hide nothing.
    int from = 0;
    if (reader->first && line->length >= 3 && std::memcmp(line->text, Utf8Mark, 3) == 0) from = 3;
    reader->first = false;
    while (from < line->length && (line->text[from] == ' ' || line->text[from] == '\t')) from++;
    if (from > 0) {
        std::memmove(line->text, line->text + from, static_cast<size_t>(line->length - from + 1));
        line->length -= from;
    }
    return true;
}

// A line of remarks: what editors and build scripts put before the records.
bool IsComment(const Line& line) {
    return !line.tooLong && line.length > 0 && (line.text[0] == ';' || line.text[0] == '#');
}

// Whether the bytes are text a person wrote rather than a program's bytes:
// nine in ten printable (line ends, tabs and UTF-8 letters included).
bool MostlyText(Stream* stream) {
    int64_t total = 0;
    int64_t printable = 0;
    for (int c = StreamGetc(stream); c != StreamEnd; c = StreamGetc(stream)) {
        total++;
        if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t' || c >= 0x80) printable++;
    }
    return total > 0 && printable * 10 >= total * 9;
}

bool AllHexDigits(const char* text, int n) {
    for (int i = 0; i < n; i++)
        if (!IsHexDigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Whether a line is record text at a glance: the mark and nothing but hex
// digits after it.
ContentKind LooksLike(const Line& line) {
    if (line.tooLong || line.length < 1 + LeastDigits) return ContentKind::Raw;
    if (line.text[0] == ':' && AllHexDigits(line.text + 1, line.length - 1)) return ContentKind::IntelHex;
    if ((line.text[0] == 'S' || line.text[0] == 's') && AllHexDigits(line.text + 1, line.length - 1))
        return ContentKind::SRecords;
    return ContentKind::Raw;
}

int ByteAt(const char* digits, int index) {
    return HexDigitValue(digits[2 * index]) * 16 + HexDigitValue(digits[2 * index + 1]);
}

// The number of bytes the digits of a record (after its mark and S type
// digit) stand for; -1, with the reason, when they are no whole bytes.
int RecordBytes(const char* digits, int n, const char** reason) {
    if (!AllHexDigits(digits, n)) {
        *reason = "cifra non esadecimale";
        return -1;
    }
    if (n % 2 != 0) {
        *reason = "numero dispari di cifre";
        return -1;
    }
    return n / 2;
}

// One Intel HEX line; *end set for the 01 record. nullptr when it is good.
const char* CheckIntelLine(const Line& line, bool* end) {
    if (line.text[0] != ':') return "riga che non e' un record Intel HEX";
    const char* reason = nullptr;
    int bytes = RecordBytes(line.text + 1, line.length - 1, &reason);
    if (bytes < 0) return reason;
    if (bytes < 5) return "record incompleto";
    int count = ByteAt(line.text + 1, 0);
    if (bytes != count + 5) return "lunghezza del record errata";
    unsigned sum = 0;
    for (int i = 0; i < bytes; i++) sum += static_cast<unsigned>(ByteAt(line.text + 1, i));
    if ((sum & 0xFF) != 0) return "checksum errato";
    int type = ByteAt(line.text + 1, 3);
    if (type > IntelLastType) return "tipo di record non ammesso";
    if ((type == IntelSegment || type == IntelLinear) && count != 2) return "lunghezza del record errata";
    *end = type == IntelEnd;
    return nullptr;
}

int SAddressBytes(char digit) {
    switch (digit) {
        case '0': case '1': case '5': case '9': return 2;
        case '2': case '6': case '8': return 3;
        case '3': case '7': return 4;
        default: return 0;
    }
}

// One S-record line; *end set for S7/S8/S9, *count for S5/S6.
const char* CheckSLine(const Line& line, bool* end, bool* countRecord) {
    if (line.text[0] != 'S' && line.text[0] != 's') return "riga che non e' un S-record";
    char digit = line.text[1];
    int addressBytes = SAddressBytes(digit);
    if (addressBytes == 0) return "tipo di record non ammesso";
    const char* reason = nullptr;
    int bytes = RecordBytes(line.text + 2, line.length - 2, &reason);
    if (bytes < 0) return reason;
    if (bytes < 1) return "record incompleto";
    int count = ByteAt(line.text + 2, 0);
    if (bytes != count + 1) return "lunghezza del record errata";
    if (count < addressBytes + 1) return "lunghezza del record errata";
    unsigned sum = 0;
    for (int i = 0; i < bytes; i++) sum += static_cast<unsigned>(ByteAt(line.text + 2, i));
    if ((sum & 0xFF) != 0xFF) return "checksum errato";
    *end = digit >= '7';
    *countRecord = digit == '5' || digit == '6';
    return nullptr;
}

void SetReason(char* out, int size, long line, const char* why) {
    std::snprintf(out, static_cast<size_t>(size), "riga %ld: %s", line, why);
}

}  // namespace

bool ExtensionIs(const char* name, const char* ext) {
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return false;
    const char* p = dot + 1;
    for (; *p != '\0' && *ext != '\0'; p++, ext++)
        if (Upper(*p) != *ext) return false;
    return *p == '\0' && *ext == '\0';
}

int16_t ReadKindOf(const char* name) {
    int16_t kind = FileKindOf(name);
    if (kind != KindBin) return kind;
    const char* dot = std::strrchr(name, '.');
    // .bin (and the three-letter rule's .binXXX): raw, as the user said.
    if (dot != nullptr && Upper(dot[1]) == 'B' && Upper(dot[2]) == 'I' && Upper(dot[3]) == 'N') return KindBin;
    if (ExtensionIs(name, "IHX") || ExtensionIs(name, "IHEX")) return KindHex;
    static const char* const SNames[] = {"S19", "S28", "S37", "SREC", "MOT"};
    for (const char* ext : SNames)
        if (ExtensionIs(name, ext)) return KindSrec;
    return KindByContent;
}

int16_t ReadKindByFormatName(const char* format) {
    if (format == nullptr) return -1;
    if (std::strcmp(format, "ihex") == 0) return KindHex;
    if (std::strcmp(format, "srec") == 0) return KindSrec;
    if (std::strcmp(format, "bin") == 0) return KindBin;
    return -1;
}

ContentKind SniffContent(Stream* stream, char* reason, int reasonSize) {
    reason[0] = '\0';
    Line line;
    LineReader reader = {stream, false, false, true};
    long number = 0;
    // Blank and comment lines before the first record do not count either
    // way.
    ContentKind kind = ContentKind::Raw;
    for (;;) {
        if (!ReadLine(&reader, &line)) return ContentKind::Raw;
        number++;
        if ((line.length == 0 && !line.tooLong) || IsComment(line)) continue;
        kind = LooksLike(line);
        if (kind == ContentKind::Raw) return kind;
        break;
    }

    bool endSeen = false;
    bool lastWasCount = false;
    for (;;) {
        if ((line.length > 0 || line.tooLong) && !IsComment(line)) {
            const char* why = nullptr;
            if (line.tooLong)
                why = "riga troppo lunga";
            else if (endSeen)
                why = "dati dopo il record di fine";
            bool end = false;
            bool countRecord = false;
            if (why == nullptr)
                why = kind == ContentKind::IntelHex ? CheckIntelLine(line, &end) : CheckSLine(line, &end, &countRecord);
            if (why != nullptr) {
                SetReason(reason, reasonSize, number, why);
                return ContentKind::BadRecords;
            }
            endSeen = end;
            lastWasCount = countRecord;
        }
        if (!ReadLine(&reader, &line)) break;
        number++;
    }
    // srec_cat closes a file that has no start address with its count record.
    if (endSeen || (kind == ContentKind::SRecords && lastWasCount)) return kind;
    SetReason(reason, reasonSize, number, "manca il record di fine");
    return ContentKind::BadRecords;
}

KindResolved ResolveReadKind(const char* name, int16_t* kind) {
    if (*kind != KindByContent) return KindResolved::Known;
    Stream* stream = StreamOpen(name, "rb");
    if (stream == nullptr) return KindResolved::CannotOpen;
    char why[64];
    ContentKind content = SniffContent(stream, why, sizeof why);
    StreamClose(stream);
    if (content == ContentKind::BadRecords) {
        char text[FileProblemMax];
        std::snprintf(text, sizeof text,
                      "testo di record non valido (%s): per usarlo come binario rinominarlo in .bin",
                      why);
        FileProblemSet(text);
        return KindResolved::NotRecords;
    }
    if (content == ContentKind::IntelHex) {
        *kind = KindHex;
        ReportProblem(name, "letto come Intel HEX");
    } else if (content == ContentKind::SRecords) {
        *kind = KindSrec;
        ReportProblem(name, "letto come S-record");
    } else {
        // Text that is no records is no program either: a note, a listing,
        // a file saved in the wrong form. Burnt it would pass every check.
        stream = StreamOpen(name, "rb");
        bool text = stream != nullptr && MostlyText(stream);
        if (stream != nullptr) StreamClose(stream);
        if (text) {
            FileProblemSet("testo che non e' record Intel HEX o S-record: per usarlo come binario rinominarlo in .bin "
                           "(o -f bin)");
            return KindResolved::NotRecords;
        }
        *kind = KindBin;
    }
    return KindResolved::Known;
}


