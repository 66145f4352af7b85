// What the screen-interface tests share: a clean headless console with the
// keyboard fed from the test, the default colours, and ways to read the
// screen back as text and as a map of colour roles.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/uireset.h"
#include "common/setup.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "ui/menus.h"
#include "ui/status.h"

// Colour roles in an attribute map: one letter per cell.
//   t TextColor   s SpecialTextColor   b BarTextColor   B BarSpecialTextColor
//   ? any other attribute
inline char RoleOf(uint8_t attribute) {
    if (attribute == (::Setup.TextColor >> 8)) return 't';
    if (attribute == (::Setup.SpecialTextColor >> 8)) return 's';
    if (attribute == (::Setup.BarTextColor >> 8)) return 'b';
    if (attribute == (::Setup.BarSpecialTextColor >> 8)) return 'B';
    return '?';
}

// Text of a row (80 characters, CP437 bytes), or of part of it.
inline std::string ScreenText(int row, int column = 1, int length = ScreenColumns) {
    char text[ScreenColumns + 1];
    ConsoleRowText(row, text);
    return std::string(text).substr(static_cast<size_t>(column - 1), static_cast<size_t>(length));
}

// Colour roles of cells column..column+length-1 of a row.
inline std::string ScreenRoles(int row, int column = 1, int length = ScreenColumns) {
    std::string roles;
    for (int c = column; c < column + length; c++) {
        roles += RoleOf(static_cast<uint8_t>(ConsoleCellAt(c, row) >> 8));
    }
    return roles;
}

// The same for a row of cells in memory (a menu image).
inline std::string CellText(const Cell* cells, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += static_cast<char>(cells[i] & 0xFF);
    return text;
}
inline std::string CellRoles(const Cell* cells, int count) {
    std::string roles;
    for (int i = 0; i < count; i++) roles += RoleOf(static_cast<uint8_t>(cells[i] >> 8));
    return roles;
}

// The menu file that ships with the program, at the top of the sources.
inline std::string ShippedMenuFile() {
    const char* data = std::getenv("VELM_TEST_DATA");
    std::filesystem::path tests = data != nullptr ? std::filesystem::path(data)
                                                  : std::filesystem::path(__FILE__).parent_path().parent_path();
    return (tests / ".." / "norba.mnu").string();
}

inline std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiRecordsReset();
        TimerUseVirtual(true);
        ConsoleUseHeadless();
        KeyboardUse(KeysFromFeed);
        ::Setup.BatchMode = 0;
        ConsoleSetAttribute(static_cast<uint8_t>(::Setup.TextColor >> 8));
        ConsoleClear();
    }
    void TearDown() override {
        RemoveScratch();
        MenusReset();
        KeyboardReset();
        ConsoleReset();
        TimerUseVirtual(false);
    }
    static std::string Stdout() { return ConsoleCapturedStdout(); }

    // A file of the given bytes in a scratch folder of this test; removed
    // with the folder at the end.
    std::string ScratchFile(const std::string& bytes) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string("velm-ui-") + info->test_suite_name() + "-" + info->name();
        for (char& c : leaf)
            if (c == '/') c = '_';
        scratch_ = std::filesystem::temp_directory_path() / leaf;
        std::filesystem::create_directories(scratch_);
        std::string name = (scratch_ / ("f" + std::to_string(files_++) + ".mnu")).string();
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
        return name;
    }
    void RemoveScratch() {
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

private:
    std::filesystem::path scratch_;
    int files_ = 0;
};

// In a child that is about to end through Terminate, hand what it wrote to
// standard output (collected by the headless console) to standard error,
// where a death test can compare it.
inline void StdoutToStderr() {
    std::fputs(ConsoleCapturedStdout(), stderr);
    std::fflush(stderr);
}

// The exact text a death test expects on standard error.
inline ::testing::Matcher<const std::string&> Exactly(const std::string& text) {
    return ::testing::Matcher<const std::string&>(text);
}
