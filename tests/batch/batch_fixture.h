// The batch under test: a scratch folder of its own (ram.tmp and norba.cmd
// live in the current directory), the virtual clock, the headless console
// collecting the log, keys from the feed, and both ports wired to the
// in-process programmer model, which no port has taken over yet.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/uireset.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "batch/batch.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "sim/model.h"
#include "sim/modelline.h"
#include "tests/scratchdir.h"
#include "ui/textfront.h"

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = EnterScratchFolder("velm-batch");

        UiRecordsReset();
        BatchReset();
        TimerUseVirtual(true);
        ::Setup.BatchMode = 1;
        std::snprintf(RunState.DefaultCommandPath, NameSize, "%s/norba.cmd", scratch_.folder.string().c_str());
        ConsoleUseHeadless();
        FrontEndUse(&ConsoleFrontEnd);
        KeyboardUse(KeysFromFeed);

        ModelReset();
        UartUseLine(ModelUartLine());
        RamImageCreate();
        ConsoleClearCapturedStdout();
    }

    void TearDown() override {
        RamImageReset();
        UartUseLine(nullptr);
        FilesReset();
        KeyboardReset();
        TimerUseVirtual(false);
        LeaveScratchFolder(scratch_);
    }

    // Runs the text as the command file and returns the log.
    static std::string Batch(const std::string& commands) {
        WriteFile("job.cmd", commands);
        Stream* file = StreamOpen("job.cmd", "r");
        EXPECT_NE(file, nullptr);
        if (file == nullptr) return "";
        ConsoleClearCapturedStdout();
        RunBatch(file, "job.cmd");
        return ConsoleCapturedStdout();
    }

    static void WriteFile(const std::string& name, const std::string& bytes) {
        WriteWholeFile(name, bytes);
    }
    static std::string ReadFile(const std::string& name) {
        return ReadWholeFile(name);
    }

    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    }

    // One Intel HEX data record with its line end.
    static std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data) {
        std::string line = ":";
        char field[16];
        unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
        std::snprintf(field, sizeof field, "%02X%04X00", static_cast<unsigned>(data.size()), address);
        line += field;
        for (uint8_t b : data) {
            std::snprintf(field, sizeof field, "%02X", b);
            line += field;
            sum += b;
        }
        std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        return line + field + "\r\n";
    }

    static std::vector<uint8_t> Pattern(size_t n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>((i * 7 + 1) % 0xFF);
        return bytes;
    }

    ScratchDir scratch_;
};
