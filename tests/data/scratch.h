// A scratch folder for the data tests: each test runs in a fresh empty
// directory of its own (ram.tmp lives in the current directory), with the
// file faults, the clock and the console set to a known start, and reads and
// writes whole files byte for byte.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/datareset.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "data/filekind.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "tests/scratchdir.h"
#include "ui/textfront.h"

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = EnterScratchFolder("velm-data");
        DataRecordsReset();
        TimerUseVirtual(true);
        ::Setup.BatchMode = 1;
        ConsoleUseHeadless();
        FrontEndUse(&ConsoleFrontEnd);
    }
    void TearDown() override {
        FilesResetFaults();
        LeaveScratchFolder(scratch_);
    }

    static void WriteFile(const std::string& name, const std::string& bytes) {
        WriteWholeFile(name, bytes);
    }
    static void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    static std::string ReadFile(const std::string& name) {
        return ReadWholeFile(name);
    }
    // New files of velm's own (".velm-...") still in the folder.
    static int Leftovers() {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename().string().rfind(".velm-", 0) == 0) n++;
        return n;
    }

    ScratchDir scratch_;
};

// A scratch folder with a fresh ram.tmp, given up at the end.
class ScratchImageFolder : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        RamImageCreate();
    }
    void TearDown() override {
        RamImageReset();
        ScratchFolder::TearDown();
    }
};
