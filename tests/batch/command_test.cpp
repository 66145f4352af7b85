// The command-file reader on the exact inputs that tell a faithful reader
// from a plausible one: what ends a keyword, a number, a name or a text,
// what a call consumes, and the value area left alone when a value is cut
// off by the end of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/command.h"
#include "platform/files.h"

namespace {

struct Read {
    int16_t code;
    uint32_t number;
    std::string text;
};

// Every command of the text until 25 (included), each with the value area
// as the call left it. The area starts as the batch's: all zero, unless
// the test gives it a value to see whether it is kept.
std::vector<Read> ReadAll(const std::string& content, uint32_t number = 0, const char* text = "") {
    std::string path = (std::filesystem::temp_directory_path() / "velm-command-test.cmd").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    Stream* file = StreamOpen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);
    std::vector<Read> reads;
    if (file == nullptr) return reads;
    CommandValue value{};
    value.number = number;
    std::snprintf(value.text, sizeof value.text, "%s", text);
    for (int i = 0; i < 100; i++) {
        int16_t code = ReadCommand(file, &value);
        reads.push_back({code, value.number, value.text});
        if (code == EndOfCommands) break;
    }
    StreamClose(file);
    std::filesystem::remove(path);
    return reads;
}

std::vector<int16_t> Codes(const std::vector<Read>& reads) {
    std::vector<int16_t> codes;
    for (const Read& r : reads) codes.push_back(r.code);
    return codes;
}

TEST(KeywordTable, LongAndShortFormsGiveTheSameCode) {
    const char* longForms[] = {"epromtype",     "filename",     "execfilename",     "rambaseaddress",
                               "ramtopaddress", "epromaddress", "blocklength",      "verifyifempty",
                               "epromread",     "ramon",        "ramoff",           "ramclear",
                               "epromprogram",  "epromcompare", "filewrite",        "textcolor",
                               "specialtextcolor", "bartextcolor", "barspecialtextcolor", "comport",
                               "setspeed",      "identify",     "swapff",           "pause",
                               "stop"};
    const char* shortForms[] = {"et", "fn", "ef", "rba", "rta", "ea", "bl", "vie", "er", "ron", "roff", "rc", "ep",
                                "ec", "fw", "tc", "stc", "btc", "bstc", "cp", "ss", "id", "sf", "p", "s"};
    for (int code = 0; code < 25; code++) {
        EXPECT_STREQ(KeywordTable[2 * code].word, longForms[code]);
        EXPECT_STREQ(KeywordTable[2 * code + 1].word, shortForms[code]);
        EXPECT_EQ(KeywordTable[2 * code].kind, KeywordTable[2 * code + 1].kind);
        for (const char* form : {longForms[code], shortForms[code]}) {
            std::string arg;
            int16_t kind = KeywordTable[2 * code].kind;
            if (kind == ValueNumber) arg = " = 1";
            if (kind == ValueName) arg = " = A";
            if (kind == ValueText) arg = " = \"a\"";
            auto reads = ReadAll(std::string(form) + arg + "\n");
            ASSERT_GE(reads.size(), 1u);
            EXPECT_EQ(reads[0].code, code) << form;
        }
    }
}

struct NumberCase {
    const char* input;
    int16_t code;
    uint32_t number;
};

TEST(ReadCommand, Numbers) {
    const NumberCase cases[] = {
        {"EpromType = 0C\n", 0, 0x0C},
        {"epromtype=0c\n", 0, 0x0C},
        {"ET =0c\n", 0, 0x0C},
        {"et\t=\r\n\n 0c ", 0, 0x0C},
        {"epromtype = x\n", 0, 0},
        {"textcolor = 1F2\n", 15, 0x1F2},
        {"epromaddress = 123456789\n", 5, 0x23456789},
        {"setspeed = 2580\n", 20, 0x2580},
        {"setspeed = 9600\n", 20, 0x9600},
        {"comport = 1", 19, 1},  // the number may end with the file
        {"EpRoMtYpE = aBc;", 0, 0xABC},
    };
    for (const NumberCase& c : cases) {
        auto reads = ReadAll(c.input);
        ASSERT_GE(reads.size(), 1u) << c.input;
        EXPECT_EQ(reads[0].code, c.code) << c.input;
        EXPECT_EQ(reads[0].number, c.number) << c.input;
    }
}

TEST(ReadCommand, WhatEndsTheReading) {
    const char* inputs[] = {
        "",
        "   \n\t ",
        "stop",                    // no character after the keyword
        "epromtype 0C\n",          // no equals sign
        "pause = Inserire\n",      // no opening quote
        "; comment\n stop\n",
        "0 stop\n",
        "stopp\n",
        "foo = 1\n",
        "epromtype",
        "epromtype\n",             // the file ends before "="
        "pause = \n",
        "abcdefghijklmnopqrstuvwxyzabcdef stop\n",  // 32 letters
        "st\xe9p\n",               // a code above 127 ends the word
    };
    for (const char* input : inputs) {
        auto reads = ReadAll(input);
        ASSERT_EQ(reads.size(), 1u) << input;
        EXPECT_EQ(reads[0].code, EndOfCommands) << input;
    }
}

TEST(ReadCommand, StopNeedsACharacterAfterIt) {
    EXPECT_EQ(Codes(ReadAll("stop\n")), (std::vector<int16_t>{24, 25}));
    EXPECT_EQ(Codes(ReadAll("s ")), (std::vector<int16_t>{24, 25}));
    EXPECT_EQ(Codes(ReadAll("ramon\nstop")), (std::vector<int16_t>{9, 25}));
}

TEST(ReadCommand, TheCharacterAfterAValueIsConsumed) {
    // 0cf is one number; "ilename" is no keyword.
    auto reads = ReadAll("epromtype = 0cfilename = a.hex\n");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].code, 0);
    EXPECT_EQ(reads[0].number, 0xCFu);
    EXPECT_EQ(reads[1].code, EndOfCommands);

    // The blank after "ramon" ends the word and is gone; "x" ends the
    // number and is gone too, so the next word starts right after it.
    EXPECT_EQ(Codes(ReadAll("ramon ramoff\n")), (std::vector<int16_t>{9, 10, 25}));
    EXPECT_EQ(Codes(ReadAll("epromtype = 1xstop\n")), (std::vector<int16_t>{0, 24, 25}));
    EXPECT_EQ(Codes(ReadAll("ramon;ramoff\n")), (std::vector<int16_t>{9, 10, 25}));
}

TEST(ReadCommand, Names) {
    struct {
        const char* input;
        const char* name;
    } cases[] = {
        {"filename = c:\\work\\test.hex\n", "C:\\WORK\\TEST.HEX"},
        {"fn=test\n", "TEST"},
        {"filename = my_prog.hex\n", "MY_PROG.HEX"},
        {"filename = /tmp/x/blink-v2.hex\n", "/TMP/X/BLINK-V2.HEX"},
        {"filename = a%s%n.hex\n", "A"},
        {"execfilename = edit.exe ", "EDIT.EXE"},
        {"filename = =x\n", ""},  // no name character at all
        {"filename = t\xe9st\n", "T"},
    };
    for (const auto& c : cases) {
        auto reads = ReadAll(c.input, 0, "OLD");
        ASSERT_GE(reads.size(), 1u) << c.input;
        EXPECT_EQ(reads[0].code, c.input[0] == 'e' ? 2 : 1) << c.input;
        EXPECT_EQ(reads[0].text, c.name) << c.input;
    }
    // Paths with / _ - are one name and the job goes on after them.
    EXPECT_EQ(Codes(ReadAll("filename = /tmp/my_fw/blink-v2.hex epromprogram\n")),
              (std::vector<int16_t>{1, 12, 25}));
}

TEST(ReadCommand, LongNamesKeep255Characters) {
    std::string name(300, 'a');
    auto reads = ReadAll("filename = " + name + "\n");
    ASSERT_GE(reads.size(), 1u);
    EXPECT_EQ(reads[0].code, 1);
    EXPECT_EQ(reads[0].text, std::string(255, 'A'));
    reads = ReadAll("filename = " + std::string(256, 'b') + "\nstop\n");
    EXPECT_EQ(Codes(reads), (std::vector<int16_t>{1, 24, 25}));
    // The rest of a longer name is still the name: a keyword at its end
    // never runs as a command.
    reads = ReadAll("filename = " + std::string(256, 'c') + "ramclear\nstop\n");
    EXPECT_EQ(Codes(reads), (std::vector<int16_t>{1, 24, 25}));
    EXPECT_EQ(reads[0].text, std::string(255, 'C'));
}

TEST(ReadCommand, Texts) {
    auto reads = ReadAll("pause = \"Inserire la Eprom\nPoi %s%n un tasto\" stop\n");
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].code, 23);
    EXPECT_EQ(reads[0].text, "Inserire la Eprom\nPoi %s%n un tasto");
    EXPECT_EQ(reads[1].code, 24);

    // CR LF in the file arrives as a line feed.
    reads = ReadAll("p=\"a\r\nb\"\n");
    EXPECT_EQ(reads[0].code, 23);
    EXPECT_EQ(reads[0].text, "a\nb");

    // A text open at the end of the file keeps what was read.
    reads = ReadAll("pause = \"no end", 0, "OLD");
    EXPECT_EQ(reads[0].code, 23);
    EXPECT_EQ(reads[0].text, "no end");

    reads = ReadAll("pause = \"" + std::string(300, 'x') + "\"\n");
    EXPECT_EQ(reads[0].code, 23);
    EXPECT_EQ(reads[0].text, std::string(255, 'x'));

    // A long text keeps its first 255 characters, and nothing inside its
    // quotes runs: the next command is the one after the closing quote.
    for (const std::string& tail : {std::string(" ramclear filewrite stop "), std::string(" s\n ")}) {
        reads = ReadAll("pause = \"" + std::string(256, 'y') + tail + "\" identify\n");
        EXPECT_EQ(Codes(reads), (std::vector<int16_t>{23, 21, 25})) << tail;
        EXPECT_EQ(reads[0].text, std::string(255, 'y'));
    }
    // An unclosed long text runs to the end of the file.
    reads = ReadAll("pause = \"" + std::string(400, 'z') + " stop\n");
    EXPECT_EQ(Codes(reads), (std::vector<int16_t>{23, 25}));
}

TEST(ReadCommand, AValueCutByTheEndKeepsTheArea) {
    struct {
        const char* input;
        int16_t code;
    } cases[] = {
        {"epromtype =", 0},
        {"epromtype =  \n", 0},
        {"filename =", 1},
        {"filename = \n", 1},
        {"pause = \"", 23},
    };
    for (const auto& c : cases) {
        auto reads = ReadAll(c.input, 0x1234, "KEPT");
        ASSERT_GE(reads.size(), 1u) << c.input;
        EXPECT_EQ(reads[0].code, c.code) << c.input;
        EXPECT_EQ(reads[0].number, 0x1234u) << c.input;
        EXPECT_EQ(reads[0].text, "KEPT") << c.input;
    }
}

TEST(ReadCommand, TheSavedConfigurationReadsBack) {
    const char* saved =
        " ComPort = 1\r\n Identify\r\n SwapFf\r\n ExecFilename = .EXE\r\n EpromType = 00\r\n"
        " EpromAddress = 00000\r\n RamBaseAddress = 00100\r\n RamTopAddress = 001FF\r\n"
        " FileName = .MS3\r\n TextColor = 02\r\n SpecialTextColor = 0C\r\n BarTextColor = 72\r\n"
        " BarSpecialTextColor = 7C";
    auto reads = ReadAll(saved);
    std::vector<int16_t> expected = {19, 21, 22, 2, 0, 5, 3, 4, 1, 15, 16, 17, 18, 25};
    EXPECT_EQ(Codes(reads), expected);
    EXPECT_EQ(reads[3].text, ".EXE");
    EXPECT_EQ(reads[7].number, 0x1FFu);
    EXPECT_EQ(reads[12].number, 0x7Cu);  // the last number ends with the file
}

}  // namespace
