// Which format a file to read is taken for: the names Linux tools write,
// the three-letter names kept as they were, a forced format, and the
// content of files whose name says nothing (read as records only when the
// whole file is good record text, refused when it starts as records and
// is not, raw otherwise), with the line on standard error that says so.
#include "data/filekind.h"

#include <gtest/gtest.h>

#include <string>

#include "data/objfile.h"
#include "scratch.h"

namespace {

// Each test works on files it writes itself. Sniff puts the content under a name without an
// extension and hands the open stream to SniffContent, so the result rests on the bytes alone.
class ReadFormat : public ScratchFolder {
protected:
    // What the content of a file named "fw" says, and the reason for a
    // refusal.
    ContentKind Sniff(const std::string& content, std::string* reason = nullptr) {
        WriteFile("fw", content);
        Stream* stream = StreamOpen("fw", "rb");
        EXPECT_NE(stream, nullptr);
        // The buffer is turned into a string whatever the result, so SniffContent must terminate
        // it even when it refuses nothing; the accepted cases expect it empty.
        char why[64];
        ContentKind kind = SniffContent(stream, why, sizeof why);
        StreamClose(stream);
        if (reason != nullptr) *reason = why;
        return kind;
    }
};

TEST_F(ReadFormat, NamesGiveTheirFormats) {
    struct Case {
        const char* name;
        int16_t kind;
    };
    // The older names match on the first three letters of the extension, so prog.hexa and
    // dump.ms3x still count. The Linux names must match whole: fw.ihxx and fw.s1 fall through to
    // the content. Case does not matter, and a dot in a directory name does not decide the format.
    const Case cases[] = {
        // The three-letter rules stay as they were.
        {"PROG.HEX", KindHex}, {"prog.hex", KindHex}, {"prog.hexa", KindHex}, {"A.MS1", KindMs1},
        {"a.ms2", KindMs2}, {"A.MS3", KindMs3}, {"dump.ms3x", KindMs3}, {"x.bin", KindBin}, {"x.BIN", KindBin},
        // What Linux tools write.
        {"blink.ihx", KindHex}, {"BLINK.IHX", KindHex}, {"fw.ihex", KindHex}, {"fw.s19", KindSrec},
        {"fw.S28", KindSrec}, {"fw.s37", KindSrec}, {"fw.srec", KindSrec}, {"FW.MOT", KindSrec},
        {"/home/u/build.d/fw.srec", KindSrec},
        // Names that say nothing: the content decides.
        {"PROG", KindByContent}, {"PROG.TXT", KindByContent}, {"DIR.X\\PROG", KindByContent},
        {"fw.ihxx", KindByContent}, {"fw.s1", KindByContent}, {"fw.", KindByContent},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadKindOf(c.name), c.kind) << c.name;
}

TEST_F(ReadFormat, AFormatNameGivesItsReadKind) {
    EXPECT_EQ(ReadKindByFormatName("bin"), KindBin);
    EXPECT_EQ(ReadKindByFormatName("srec"), KindSrec);
    EXPECT_EQ(ReadKindByFormatName("ihex"), KindHex);
    EXPECT_EQ(ReadKindByFormatName("hex"), -1);
    EXPECT_EQ(ReadKindByFormatName("IHEX"), -1);
    // Naming a format for one file leaves the next to its name.
    EXPECT_EQ(ReadKindOf("fw.ms3"), KindMs3);
}

TEST_F(ReadFormat, ContentTellsRecordsFromBytes) {
    struct Case {
        const char* what;
        std::string content;
        ContentKind kind;
        const char* reason;
    };
    const std::string hex = ":03000000020006F5\r\n:00000001FF\r\n";
    const Case cases[] = {
        {"Intel HEX, CR LF", hex, ContentKind::IntelHex, ""},
        {"Intel HEX, LF, lower case, no last line end", ":03000000020006f5\n:00000001ff", ContentKind::IntelHex, ""},
        {"Intel HEX with 04 and 05 records, blanks around",
         "\n:020000040000FA\n:03000000020006F5  \n:0400000500000000F7\n:00000001FF\n\n", ContentKind::IntelHex, ""},
        {"S1 ended by S9", "S1070000020006F5FB\nS9030000FC\n", ContentKind::SRecords, ""},
        {"srec_cat's S-records: header, mixed widths, count record last",
         "S00600004844521B\nS1070000020006F5FB\nS20801000001020304EC\nS5030002FA\n", ContentKind::SRecords, ""},
        {"S-records with old Macintosh line ends", "S1070000020006F5FB\rS9030000FC\r", ContentKind::SRecords, ""},
        {"a DOS end-of-file byte after the end record", hex + "\x1A", ContentKind::IntelHex, ""},
        {"binary", std::string("\x02\x00\x06\x75\x81\x07", 6), ContentKind::Raw, ""},
        {"text that is no records", "hello world\n", ContentKind::Raw, ""},
        {"a colon and too few digits", ":0300\n", ContentKind::Raw, ""},
        {"empty", "", ContentKind::Raw, ""},
        {"a bad checksum", ":03000000020006F6\n:00000001FF\n", ContentKind::BadRecords, "riga 1: checksum errato"},
        {"CR LF counted as one line end", hex + ":03000000020006F6\r\n", ContentKind::BadRecords,
         "riga 3: dati dopo il record di fine"},
        {"no end record", ":03000000020006F5\n", ContentKind::BadRecords, "riga 1: manca il record di fine"},
        {"a line of other text", hex.substr(0, 19) + "firmware v1\n:00000001FF\n", ContentKind::BadRecords,
         "riga 2: riga che non e' un record Intel HEX"},
        // How editors and build scripts save record text: none of it hides
        // the records.
        {"a byte-order mark", "\xEF\xBB\xBF" + hex, ContentKind::IntelHex, ""},
        {"two leading blanks", "  " + hex, ContentKind::IntelHex, ""},
        {"a tab before each record", "\t:03000000020006F5\n\t:00000001FF\n", ContentKind::IntelHex, ""},
        {"a first comment line", "; firmware v1\n" + hex, ContentKind::IntelHex, ""},
        {"comments among S-records", "# built today\nS1070000020006F5FB\n# end\nS9030000FC\n",
         ContentKind::SRecords, ""},
        {"a count that disagrees", ":04000000020006F5\n:00000001FF\n", ContentKind::BadRecords,
         "riga 1: lunghezza del record errata"},
        {"data after the end", hex + ":03000000020006F5\n", ContentKind::BadRecords,
         "riga 3: dati dopo il record di fine"},
        {"an S4 record", "S4030000FC\nS9030000FC\n", ContentKind::BadRecords, "riga 1: tipo di record non ammesso"},
        {"S-records cut short", "S1070000020006F5FB\nS1070008020006\n", ContentKind::BadRecords,
         "riga 2: lunghezza del record errata"},
        {"a type 06 Intel record", ":00000006FA\n:00000001FF\n", ContentKind::BadRecords,
         "riga 1: tipo di record non ammesso"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(Sniff(c.content, &reason), c.kind) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

TEST_F(ReadFormat, ResolvingSaysOnStandardErrorWhatAFileWasReadAs) {
    WriteFile("FW.TXT", ":03000000020006F5\n:00000001FF\n");
    // The kind goes in and comes out: KindByContent asks for the file to be examined, and the
    // answer replaces it.
    int16_t kind = KindByContent;
    EXPECT_EQ(ResolveReadKind("FW.TXT", &kind), KindResolved::Known);
    EXPECT_EQ(kind, KindHex);
    EXPECT_STREQ(ConsoleCapturedStderr(), "velm: FW.TXT: letto come Intel HEX\n");

    // Called again to start with an empty capture, since the comparison below is exact and would
    // fail with the first message still in front.
    ConsoleUseHeadless();
    WriteFile("FW", "S1070000020006F5FB\nS9030000FC\n");
    kind = KindByContent;
    EXPECT_EQ(ResolveReadKind("FW", &kind), KindResolved::Known);
    EXPECT_EQ(kind, KindSrec);
    EXPECT_STREQ(ConsoleCapturedStderr(), "velm: FW: letto come S-record\n");

    // Raw bytes and names that decide say nothing.
    ConsoleUseHeadless();
    // The length is given because the content holds a zero byte; built from the bare literal, the
    // string would end after its first byte.
    WriteFile("FW.DAT", std::string("\x02\x00\x06", 3));
    kind = KindByContent;
    EXPECT_EQ(ResolveReadKind("FW.DAT", &kind), KindResolved::Known);
    EXPECT_EQ(kind, KindBin);
    // A kind that is already settled passes through unchanged. The same FW.TXT that was announced
    // above now gives no message, and the empty capture covers both this call and the one for
    // FW.DAT.
    kind = KindHex;
    EXPECT_EQ(ResolveReadKind("FW.TXT", &kind), KindResolved::Known);
    EXPECT_STREQ(ConsoleCapturedStderr(), "");
}

TEST_F(ReadFormat, RecordTextThatDoesNotReadIsRefusedWithTheWayToForceRaw) {
    WriteFile("BAD.TXT", ":03000000020006F5\n:0300030002000399\n");
    // Clears any earlier problem, so the reason read below comes from this call.
    FileProblemClear();
    int16_t kind = KindByContent;
    EXPECT_EQ(ResolveReadKind("BAD.TXT", &kind), KindResolved::NotRecords);
    EXPECT_STREQ(FileProblemReason(),
                 "testo di record non valido (riga 2: checksum errato): per usarlo come binario rinominarlo in .bin");

    // A file that cannot be opened has its own result, separate from the refusal of bad records.
    // The kind is set again so that the call has to look at the content.
    kind = KindByContent;
    EXPECT_EQ(ResolveReadKind("MISSING", &kind), KindResolved::CannotOpen);
}

}  // namespace
