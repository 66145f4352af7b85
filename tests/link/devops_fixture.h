// The device operations against the in-process programmer model: each test
// runs in an empty folder of its own (ram.tmp lives in the current
// directory), on the virtual clock, with the console headless in batch mode,
// keys from the feed and COM1 wired to the model. The model checks every
// request it receives; a test that expects a clean exchange asks it whether
// it saw anything wrong.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "link/linkreset.h"
#include "common/setup.h"
#include "data/ramimage.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "sim/model.h"
#include "sim/modelline.h"
#include "tests/scratchdir.h"
#include "ui/textfront.h"

// The device operations' results by number, for failure messages and for
// the tables that run programming, reading and comparing alike.
inline int16_t Code(ProgramCode c) {
    return static_cast<int16_t>(c);
}
inline int16_t Code(DeviceCode c) {
    return static_cast<int16_t>(c);
}
inline std::ostream& operator<<(std::ostream& out, ProgramCode c) {
    return out << Code(c);
}
inline std::ostream& operator<<(std::ostream& out, DeviceCode c) {
    return out << Code(c);
}

// Something to do when the model has finished a command: tests use it to
// make a key arrive or a fault start in the middle of an operation.
struct CommandTrigger {
    uint8_t code = 0;        // the command that counts
    int32_t after = 0;       // act when this many of them have ended
    int32_t seen = 0;
    void (*action)() = nullptr;
};

inline CommandTrigger Trigger;

inline void RunTrigger(const ModelCommand* command) {
    if (command->code != Trigger.code || Trigger.action == nullptr) return;
    if (++Trigger.seen == Trigger.after) Trigger.action();
}

// n bytes that differ from FFh and from their neighbours.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>((i * 7 + seed + 1) % 0xFF);
    return bytes;
}

// One Intel HEX record line.
inline std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, uint8_t type = 0) {
    std::string line = ":";
    char field[16];
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    snprintf(field, sizeof field, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    line += field;
    for (uint8_t b : data) {
        snprintf(field, sizeof field, "%02X", b);
        line += field;
        sum += b;
    }
    snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field + "\r\n";
}
inline std::string HexEnd() { return ":00000001FF\r\n"; }

// S3 text of one record as the writer puts it on disk, line end included.
inline std::string S3Line(uint32_t address, const std::vector<uint8_t>& data) {
    char field[16];
    unsigned sum = static_cast<unsigned>(data.size()) + 5;
    snprintf(field, sizeof field, "S3%02X%08X", static_cast<unsigned>(data.size()) + 5, address);
    std::string line = field;
    for (int shift = 0; shift < 32; shift += 8) sum += (address >> shift) & 0xFF;
    for (uint8_t b : data) {
        snprintf(field, sizeof field, "%02X", b);
        line += field;
        sum += b;
    }
    snprintf(field, sizeof field, "%02X", ~sum & 0xFF);
    return line + field + "\r\n";
}

inline void FeedEsc() { KeyboardFeedText("\x1b"); }

class DeviceOps : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = EnterScratchFolder("velm-devops");

        LinkRecordsReset();
        TimerUseVirtual(true);
        ::Setup.BatchMode = 1;
        ConsoleUseHeadless();
        FrontEndUse(&ConsoleFrontEnd);
        KeyboardUse(KeysFromFeed);

        ModelReset();
        Trigger = CommandTrigger{};
        Model.onCommand = RunTrigger;
        UartUseLine(ModelUartLine());
        ::Setup.PortBase = Com1Base;
        OpenPort(Com1Base, 9600, &TakenOverState);
        ::Setup.Connected = 1;

        RamImageCreate();
        ConsoleClearCapturedStdout();
    }

    void TearDown() override {
        Model.onCommand = nullptr;
        RamImageReset();
        UartUseLine(nullptr);
        FilesResetFaults();
        KeyboardReset();
        LeaveScratchFolder(scratch_);
    }

    // The commands of the run as one text, for example
    // "03:1000 04:0 10 11 06:16@1000": SetAddress with its address, SetType
    // with its type, block commands with their count and start address.
    // Speed changes are left out (a resynchronisation makes them).
    static std::string Log() {
        std::string text;
        char field[40];
        for (int32_t i = 0; i < Model.logCount; i++) {
            const ModelCommand& c = Model.log[i];
            if (c.code == ProgCmdChangeSpeed) continue;
            if (c.code == ProgCmdSetAddress)
                snprintf(field, sizeof field, "03:%X", c.address);
            else if (c.code == ProgCmdSetType)
                snprintf(field, sizeof field, "04:%d", c.arg);
            else if (c.code == ProgCmdReadBlock || c.code == ProgCmdWriteBlock)
                snprintf(field, sizeof field, "%02X:%d@%X", c.code, c.count, c.address);
            else
                snprintf(field, sizeof field, "%02X", c.code);
            if (!text.empty()) text += ' ';
            text += field;
        }
        return text;
    }

    static std::string Stdout() { return ConsoleCapturedStdout(); }
    static size_t Occurrences(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    }

    // The model saw only well-formed requests and no byte while busy.
    static void ExpectCleanExchange() {
        EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
        EXPECT_EQ(Model.bytesWhileBusy, 0);
    }

    // Cells the programmer changed outside the host's WriteBlocks.
    static std::vector<uint32_t> StrayChanges() {
        std::vector<uint32_t> at;
        for (int32_t i = 0; i < Model.programmedCount; i++) {
            const ModelProgrammed& b = Model.programmed[i];
            if (!b.fromHost && b.after != b.before) at.push_back(b.address);
        }
        return at;
    }
    // A run that ended as a success left no cell changed behind the host's
    // back; one that ended on a stray write named a stretch holding every
    // such cell (or said it could not tell where).
    static void ExpectStrayNamed(bool succeeded, bool strayWrite) {
        std::vector<uint32_t> changed = StrayChanges();
        if (succeeded) {
            EXPECT_TRUE(changed.empty()) << "a success over a changed part at " << std::hex << changed[0];
        }
        if (!strayWrite) return;
        EXPECT_TRUE(StrayFound.found);
        if (StrayFound.unknown) return;
        EXPECT_LE(StrayFound.first, StrayFound.last);
        for (uint32_t a : changed) {
            EXPECT_GE(a, StrayFound.first) << std::hex << a;
            EXPECT_LE(a, StrayFound.last) << std::hex << a;
        }
    }

    static void WriteFile(const std::string& name, const std::string& bytes) {
        WriteWholeFile(name, bytes);
    }
    static std::string ReadFile(const std::string& name) {
        return ReadWholeFile(name);
    }

    // The RAM image as the file holds it.
    static std::vector<uint8_t> Ram(uint32_t address, uint32_t length) {
        std::string all = ReadFile("ram.tmp");
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < length && address + i < all.size(); i++)
            out.push_back(static_cast<uint8_t>(all[address + i]));
        return out;
    }
    static void PutRam(uint32_t address, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(RamImageSeek(address));
        ASSERT_EQ(RamImageWrite(bytes.data(), static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
    }
    static std::vector<uint8_t> Chip(uint32_t address, uint32_t length) {
        return std::vector<uint8_t>(Model.memory + address, Model.memory + address + length);
    }
    static void PutChip(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(Model.memory + address, bytes.data(), bytes.size());
    }

    ScratchDir scratch_;
};
