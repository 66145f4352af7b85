// A scratch folder per test: a fresh empty directory named after the test
// (with a random tail, since the plain and the sanitizer build may run the
// same test at once) made the current one, because ram.tmp and norba.cmd
// live in the current directory; and whole files read and written byte for
// byte.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

struct ScratchDir {
    std::filesystem::path home;    // the current directory before
    std::filesystem::path folder;  // the scratch folder, now current
};

inline ScratchDir EnterScratchFolder(const char* prefix) {
    ScratchDir dir;
    dir.home = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(prefix) + "-" + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(std::random_device{}());
    for (char& c : leaf)
        if (c == '/') c = '_';
    dir.folder = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(dir.folder);
    std::filesystem::create_directories(dir.folder);
    std::filesystem::current_path(dir.folder);
    return dir;
}

inline void LeaveScratchFolder(const ScratchDir& dir) {
    std::filesystem::current_path(dir.home);
    std::filesystem::remove_all(dir.folder);
}

inline void WriteWholeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadWholeFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
