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

#include "driver/setup.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/timer.h"

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Two builds' tests may run at the same time: each folder gets a
        // random tail.
        std::random_device random;
        std::string leaf = "velm-data-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                           std::to_string(random());
        for (char& c : leaf)
            if (c == '/') c = '_';
        folder_ = std::filesystem::temp_directory_path() / leaf;
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        FilesResetFaults();
        TimerUseVirtual(true);
        SetupReset();
        ::Setup.BatchMode = 1;
        ConsoleUseHeadless();
    }
    void TearDown() override {
        FilesResetFaults();
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(folder_);
    }

    static void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    static std::string ReadFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path home_;
    std::filesystem::path folder_;
};
