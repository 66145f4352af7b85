// The format of a file to write, decided from its name, and one writer over
// the three forms. The .ms3 names keep their S3 records and .hex its raw
// bytes, as stored command files rely on; but a user who writes x.hex on
// Linux most likely meant Intel HEX, so the raw write there says so on
// standard error and names the record formats.
#include "data/objwriter.h"

#include <cstdio>

#include "data/filekind.h"
#include "data/objfile.h"
#include "data/srecwriter.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// An S3 record of this size has a count byte of 4 + 32 + 1 = 37, far below the 255 that one byte
// can hold.
constexpr int32_t SRecordChunk = 32;  // data bytes of one S-record

// Names other than .s19 and .s28 get S3, whose four address bytes reach any uint32_t address.
OutputFormat SRecordFormatOf(const char* name) {
    if (ExtensionIs(name, "S19")) return OutputFormat::S1;
    if (ExtensionIs(name, "S28")) return OutputFormat::S2;
    return OutputFormat::S3;
}

int AddressBytes(OutputFormat format) {
    return format == OutputFormat::S1 ? 2 : format == OutputFormat::S2 ? 3 : 4;
}

const char* FormatText(OutputFormat format) {
    switch (format) {
        case OutputFormat::S1: return "S1";
        case OutputFormat::S2: return "S2";
        default: return "Intel HEX";
    }
}

}  // namespace

OutputFormat OutputFormatOf(const char* name, const char* forced) {
    int16_t kind = forced != nullptr ? ReadKindByFormatName(forced) : -1;
    if (kind == KindHex) return OutputFormat::IntelHex;
    if (kind == KindSrec) return SRecordFormatOf(name);
    if (kind == KindBin) return OutputFormat::Raw;
    if (FileKindOf(name) == KindMs3) return OutputFormat::S3;
    if (ExtensionIs(name, "IHX") || ExtensionIs(name, "IHEX")) return OutputFormat::IntelHex;
    if (ExtensionIs(name, "S19") || ExtensionIs(name, "S28") || ExtensionIs(name, "S37") ||
        ExtensionIs(name, "SREC") || ExtensionIs(name, "MOT"))
        return SRecordFormatOf(name);
    return OutputFormat::Raw;
}

uint32_t OutputFormatTop(OutputFormat format) {
    if (format == OutputFormat::S1) return 0xFFFF;
    if (format == OutputFormat::S2) return 0xFFFFFF;
    return 0xFFFFFFFF;
}

namespace {

// The writer in its format, with nothing begun; false when the format
// cannot hold the range's addresses.
bool WriterStart(ObjectWriter* writer, OutputFormat format, uint32_t first, int32_t length) {
    writer->format = format;
    writer->stream = nullptr;
    writer->handle = -1;
    writer->writeFailed = false;
    IntelHexWriterBegin(&writer->intelHex);
    if (length > 0 && static_cast<uint64_t>(first) + static_cast<uint64_t>(length) - 1 > OutputFormatTop(writer->format)) {
        char text[FileProblemMax];
        std::snprintf(text, sizeof text, "%s non porta indirizzi oltre %lXh; usare .s37 o .ms3",
                      FormatText(writer->format), static_cast<unsigned long>(OutputFormatTop(writer->format)));
        FileProblemSet(text);
        return false;
    }
    return true;
}

}  // namespace

bool ObjectWriterOpen(ObjectWriter* writer, const char* name, uint32_t first, int32_t length, const char* forced) {
    if (!WriterStart(writer, OutputFormatOf(name, forced), first, length)) return false;
    if (writer->format == OutputFormat::Raw) {
        writer->handle = HandleOpenOutput(name);
        if (writer->handle < 0) return false;
        if (ExtensionIs(name, "HEX"))
            ReportProblem(name, "scritto come binario grezzo; per un file di record usare .ihx (Intel HEX) o .ms3 (S3)");
        return true;
    }
    writer->stream = StreamOpenOutput(name, false);
    return writer->stream != nullptr;
}

bool ObjectWriterOpenStandardOutput(ObjectWriter* writer, uint32_t first, int32_t length, const char* forced) {
    // No name to tell the format: Intel HEX unless raw bytes or records
    // were asked for; records as S3, which holds every address.
    OutputFormat format = forced == nullptr ? OutputFormat::IntelHex : OutputFormatOf("", forced);
    if (!WriterStart(writer, format, first, length)) return false;
    if (writer->format == OutputFormat::Raw) {
        writer->handle = HandleOpenStandardOutput();
        return writer->handle >= 0;
    }
    writer->stream = StreamOpenStandardOutput(false);
    return writer->stream != nullptr;
}

static bool WriteData(ObjectWriter* writer, uint32_t address, const uint8_t* data, int32_t length);

bool ObjectWriterData(ObjectWriter* writer, uint32_t address, const uint8_t* data, int32_t length) {
    if (WriteData(writer, address, data, length)) return true;
    writer->writeFailed = true;
    return false;
}

static bool WriteData(ObjectWriter* writer, uint32_t address, const uint8_t* data, int32_t length) {
    if (length <= 0) return true;
    if (writer->format == OutputFormat::Raw) return HandleWrite(writer->handle, data, length) == length;
    if (writer->format == OutputFormat::IntelHex)
        return WriteIntelHexData(writer->stream, &writer->intelHex, address, data, length);
    for (int32_t done = 0; done < length; done += SRecordChunk) {
        int32_t n = length - done < SRecordChunk ? length - done : SRecordChunk;
        if (!WriteSRecord(writer->stream, AddressBytes(writer->format), address + static_cast<uint32_t>(done),
                          data + done, static_cast<int16_t>(n)))
            return false;
    }
    return true;
}

// The file takes its name only when every byte and the closing record
// went out; otherwise the new file goes and the old one stays as it was.
// A file given up by the caller (complete false) is no failure of ours.
bool ObjectWriterClose(ObjectWriter* writer, bool complete) {
    bool keep = complete && !writer->writeFailed;
    if (writer->format == OutputFormat::Raw) {
        if (writer->handle < 0) return false;
        int handle = writer->handle;
        writer->handle = -1;
        if (!keep) {
            HandleDiscardOutput(handle);
            return !writer->writeFailed;
        }
        return HandleCommitOutput(handle);
    }
    if (writer->stream == nullptr) return false;
    Stream* stream = writer->stream;
    writer->stream = nullptr;
    bool failed = writer->writeFailed;
    if (keep) {
        if (writer->format == OutputFormat::IntelHex)
            keep = WriteIntelHexEnd(stream);
        else
            keep = WriteSRecord(stream, AddressBytes(writer->format), 0, nullptr, 0);
        failed = !keep;
    }
    if (!keep) {
        StreamDiscard(stream);
        return !failed;
    }
    return StreamClose(stream) == 0;
}
