// Figures for the object-file paths: loading a 512 KB image written as S3
// records, loading a 64 KB image written as Intel HEX, and saving the whole
// 512 KB image as S3. Each is run a few times and the best time is printed;
// the files it made are left in the current directory (image.ms3,
// image.hex, image.bin) so that tests/bench/files.sh can time srec_cat on
// the very same conversions beside us.
//
// Usage: bench_files [rounds]   (in a scratch directory: it makes ram.tmp)
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>

#include "common/hextext.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "data/transfer.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "ui/textfront.h"

namespace {

constexpr int32_t HexImageSize = 0x10000;

uint32_t Seed = 12345;
uint8_t NextByte() {
    Seed = Seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(Seed >> 16);
}

void FillImageWithNoise() {
    Seed = 12345;
    uint8_t page[RamPageSize];
    for (uint32_t address = 0; address < RamImageSize; address += RamPageSize) {
        for (uint8_t& b : page) b = NextByte();
        RamImageWritePage(address, page);
    }
}

bool ImageHoldsNoise(uint32_t size) {
    Seed = 12345;
    uint8_t page[RamPageSize];
    for (uint32_t address = 0; address < size; address += RamPageSize) {
        if (!RamImageReadPage(address, page)) return false;
        for (uint8_t b : page)
            if (b != NextByte()) return false;
    }
    return true;
}

// 16 data bytes a record, 00 and 01 records only, as objcopy writes them.
bool WriteHexImage(const char* name) {
    Stream* stream = StreamOpen(name, "w+");
    if (stream == nullptr) return false;
    bool ok = RamImageSeek(0);
    uint8_t bytes[16];
    char line[64];
    for (int32_t address = 0; ok && address < HexImageSize; address += 16) {
        ok = RamImageRead(bytes, 16) == 16;
        unsigned sum = 16u + (static_cast<unsigned>(address) >> 8) + (static_cast<unsigned>(address) & 0xFF);
        int at = 0;
        line[at++] = ':';
        HexToText(0x10, line + at, 2);
        at += 2;
        HexToText(address, line + at, 4);
        at += 4;
        HexToText(0, line + at, 2);
        at += 2;
        for (uint8_t b : bytes) {
            HexToText(b, line + at, 2);
            at += 2;
            sum += b;
        }
        HexToText(static_cast<int32_t>((0x100 - (sum & 0xFF)) & 0xFF), line + at, 2);
        at += 2;
        line[at++] = '\n';
        line[at] = '\0';
        ok = ok && StreamPuts(stream, line);
    }
    ok = ok && StreamPuts(stream, ":00000001FF\n");
    return StreamClose(stream) == 0 && ok;
}

void Say(const char* text) {
    StdoutWriteRaw(text);
}

void Report(const char* what, int64_t bestMicros, bool ok) {
    char line[160];
    snprintf(line, sizeof line, "velm     %-28s %8.1f ms%s\n", what, static_cast<double>(bestMicros) / 1000.0,
             ok ? "" : "   (FAILED)");
    Say(line);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;

    SetupReset();
    Setup.BatchMode = 1;
    TimerUseVirtual(true);  // only for the start-up wait
    ConsoleUseHeadless();   // the progress bar stays out of the figures
    FrontEndUse(&ConsoleFrontEnd);
    RamImageCreate();
    TimerUseVirtual(false);
    FillImageWithNoise();
    bool ok =
        SaveRamToFile(0, static_cast<int32_t>(RamImageSize), "image.bin") == 0 && WriteHexImage("image.hex");

    int64_t bestSave = -1, bestLoadS3 = -1, bestLoadHex = -1;
    bool saveOk = ok, loadS3Ok = ok, loadHexOk = ok;
    for (int round = 0; round < rounds; round++) {
        int64_t start = TimerMicros();
        saveOk = SaveRamToFile(0, static_cast<int32_t>(RamImageSize), "image.ms3") == 0 && saveOk;
        int64_t took = TimerMicros() - start;
        if (bestSave < 0 || took < bestSave) bestSave = took;

        RamImageClear();
        start = TimerMicros();
        loadS3Ok = LoadFileToRam("image.ms3", 0) == 0 && loadS3Ok;
        took = TimerMicros() - start;
        if (bestLoadS3 < 0 || took < bestLoadS3) bestLoadS3 = took;
        loadS3Ok = loadS3Ok && ImageHoldsNoise(RamImageSize);

        RamImageClear();
        start = TimerMicros();
        loadHexOk = LoadFileToRam("image.hex", 0) == 0 && loadHexOk;
        took = TimerMicros() - start;
        if (bestLoadHex < 0 || took < bestLoadHex) bestLoadHex = took;
        loadHexOk = loadHexOk && ImageHoldsNoise(HexImageSize);
        FillImageWithNoise();
    }

    ConsoleUseLine();
    Report("load S3, 512 KB", bestLoadS3, loadS3Ok);
    Report("load Intel HEX, 64 KB", bestLoadHex, loadHexOk);
    Report("save S3, 512 KB", bestSave, saveOk);
    RamImageDiscard();
    return saveOk && loadS3Ok && loadHexOk ? 0 : 1;
}
