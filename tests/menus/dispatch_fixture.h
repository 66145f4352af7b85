// The menu loop under test: a scratch folder with its own ram.tmp, the
// shipped menu file, the headless screen, a key script that knows where
// each menu's highlight stands, and a record of what the loop showed on the
// message line and whether a progress bar ran.
//
// Every script ends with a tail of keys that quits from wherever the loop
// is (Esc out of anything, then the hot letters of the file menu and of its
// quit entry). A script in step with the program quits by itself and leaves
// the whole tail unread; a message too many or too few eats or leaves a key
// and shows up as a tail that was partly read.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ui/uireset.h"
#include "common/setup.h"
#include "ui/hexeditor.h"
#include "data/ramimage.h"
#include "menus/dispatch.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/timerhook.h"
#include "platform/uart.h"
#include "tests/scratchdir.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "ui/status.h"
#include "ui/textfront.h"

// Menus as the loop numbers them, with their item counts.
enum ScriptMenu { SBar, SFile, SEprom, SRam, SSettings, STypes, SFrom, SInto, SSpeed, SColours, SCalib, SMenuCount };
constexpr int ScriptItems[SMenuCount] = {4, 5, 12, 7, 8, 5, 2, 2, 5, 4, 8};

// Keys for the loop, tracking the remembered selection of every menu the
// way the loop does.
class KeyScript {
public:
    std::vector<uint8_t> bytes;

    KeyScript& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    KeyScript& Extended(int scan) {
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(scan));
        return *this;
    }
    KeyScript& Esc() { return Text("\x1b"); }
    // Acknowledges a message.
    KeyScript& Ack() { return Text(" "); }
    // After an operation on the programmer, which reads and drops any key
    // typed ahead while it runs (Esc stops it): keys that the operation may
    // take, and that do nothing when the bar gets them (no hot letter) or
    // a message takes one as its key.
    KeyScript& Pad() { return Text(std::string(40, 'z')); }

    // Opens a bar entry's drop-down: Enter on the highlighted item, Right
    // to the others (each Right on the way opens and leaves a drop-down).
    KeyScript& Bar(int item) {
        int steps = (item - selection_[SBar] + 4) % 4;
        if (steps == 0) Text("\r");
        for (int i = 0; i < steps; i++) Extended(ScanRight);
        selection_[SBar] = item;
        return *this;
    }
    // Chooses an item of the drop-down that is open.
    KeyScript& Pick(ScriptMenu menu, int item) {
        int count = ScriptItems[menu];
        int steps = (item - selection_[menu] + count) % count;
        for (int i = 0; i < steps; i++) Extended(ScanDown);
        Text("\r");
        selection_[menu] = item;
        return *this;
    }
    // A bar entry and an item of its drop-down.
    KeyScript& Entry(ScriptMenu dropDown, int item) {
        Bar(static_cast<int>(dropDown) - 1);
        return Pick(dropDown, item);
    }
    KeyScript& Quit() { return Entry(SFile, 4); }
    // The bar's highlight moved by a key pushed back from a drop-down.
    KeyScript& BarMovedTo(int item) {
        selection_[SBar] = item;
        return *this;
    }

private:
    int selection_[SMenuCount] = {};
};

// A port with nothing behind it that notes every use of the line.
struct SilentLine {
    int opens = 0;
    int lastOpened = 0;
    int closes = 0;
    int sends = 0;
    int configures = 0;
};

class MenuLoopTest : public ::testing::Test {
public:
    void SetUp() override {
        scratch_ = EnterScratchFolder("velm-dispatch");

        UiRecordsReset();
        DispatchReset();
        TimerUseVirtual(true);
        ConsoleUseHeadless();
        FrontEndUse(&ScreenFrontEnd);
        KeyboardUse(KeysFromFeed);
        SetCalibration(10, 20000);
        UseSilentLine();
        RamImageCreate();

        Current = this;
        TimerSetWaitHook(&NoteWait);

        const char* testData = std::getenv("VELM_TEST_DATA");
        std::filesystem::path tests =
            testData != nullptr ? std::filesystem::path(testData) : std::filesystem::path(__FILE__).parent_path().parent_path();
        std::string menuFile = (tests.parent_path() / "norba.mnu").string();
        LoadMenus(menuFile.c_str());

        ::Setup.BatchMode = 0;
        ConsoleSetAttribute(static_cast<uint8_t>(::Setup.TextColor >> 8));
        ConsoleSetCursorShape(CursorHidden);
        ConsoleClear();
    }

    void TearDown() override {
        TimerSetWaitHook(nullptr);
        Current = nullptr;
        RamImageReset();
        MenusReset();
        UartUseLine(nullptr);
        UartReset();
        KeyboardReset();
        FilesResetFaults();
        LeaveScratchFolder(scratch_);
    }

    // Runs the loop over the script and the quitting tail; true when the
    // script was in step (the loop quit by itself, the tail left unread).
    ::testing::AssertionResult Run(const KeyScript& script) {
        std::vector<uint8_t> keys = script.bytes;
        std::vector<uint8_t> tail = QuitTail();
        keys.insert(keys.end(), tail.begin(), tail.end());
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        KeyboardFeed(keys.data(), keys.size());
        MenuLoop();
        size_t left = KeyboardPending();
        if (left == tail.size()) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        failure << "script out of step: " << left << " keys left, " << tail.size() << " expected; messages:";
        for (const std::string& m : messages_) failure << " [" << m << "]";
        return failure;
    }

    std::string Row(int row) {
        char line[81];
        ConsoleRowText(row, line);
        return line;
    }
    std::string Text(int column, int row, int length) { return Row(row).substr(column - 1, length); }

    static std::string ReadFile(const std::string& name) {
        return ReadWholeFile(name);
    }
    static void WriteFile(const std::string& name, const std::string& bytes) {
        WriteWholeFile(name, bytes);
    }
    static uint8_t ImageByte(uint32_t address) {
        uint8_t page[256];
        EXPECT_TRUE(RamImageReadPage(address & ~0xFFu, page));
        return page[address & 0xFF];
    }

    void UseSilentLine() {
        silent_ = SilentLine{};
        silentLine_ = UartLine{&SilentOpen,    &SilentClose,   &SilentConfigure, &SilentSend,
                               &SilentWait,    &SilentReceive, &silent_};
        UartUseLine(&silentLine_);
    }

    // What the message line showed each time the program paused on it, and
    // whether a progress bar stood on its row at a pause. A message is on
    // the screen only between its key and the short pause after it, and a
    // simulated bar only while it waits between cells, so the screen is
    // read from the timer's wait hook; the headless screen has no other
    // use for that hook.
    std::vector<std::string> messages_;
    bool barSeen_ = false;
    SilentLine silent_;

private:
    static inline MenuLoopTest* Current = nullptr;

    static void NoteWait() {
        if (Current == nullptr) return;
        std::string line = Current->Text(MessageColumn, MessageRow, MessageCells);
        // Only a message waits with its prompt on the line; other text there
        // (the information bytes) is no message.
        size_t end = line.find_last_not_of(' ');
        const std::string prompt = " Tasto >";
        if (end != std::string::npos && end + 1 >= prompt.size()) {
            line.resize(end + 1);
            if (line.compare(line.size() - prompt.size(), prompt.size(), prompt) == 0) {
                Current->messages_.push_back(line);
            }
        }
        for (int column = BarColumn; column < BarColumn + BarCells; column++) {
            uint8_t c = static_cast<uint8_t>(ConsoleCellAt(column, BarRow) & 0xFF);
            if (c == BarEmptyChar || c == BarFullChar) Current->barSeen_ = true;
        }
    }

    // Esc out of whatever is open, then the file menu and its quit entry by
    // their hot letters.
    std::vector<uint8_t> QuitTail() {
        std::vector<uint8_t> tail = {0x1b, 0x1b, 0x1b};
        tail.push_back(static_cast<uint8_t>(HotLetter("principale", 0)));
        tail.push_back(static_cast<uint8_t>(HotLetter("file", 4)));
        return tail;
    }
    static int HotLetter(const char* menu, int item) {
        for (Menu* m = MenuSet; m != nullptr; m = m->next) {
            if (std::string(m->name) == menu) return m->items[item].hotLetters[0];
        }
        ADD_FAILURE() << "no menu " << menu;
        return 0x1b;
    }

    static bool SilentOpen(void* context, int com) {
        auto* s = static_cast<SilentLine*>(context);
        s->opens++;
        s->lastOpened = com;
        return true;
    }
    static void SilentClose(void* context, int) { static_cast<SilentLine*>(context)->closes++; }
    static void SilentConfigure(void* context, int, uint16_t, uint8_t) {
        static_cast<SilentLine*>(context)->configures++;
    }
    static void SilentSend(void* context, int, uint8_t) { static_cast<SilentLine*>(context)->sends++; }
    static bool SilentWait(void*, int, int64_t deadline) {
        TimerSleepUntil(deadline);
        return false;
    }
    static bool SilentReceive(void*, int, uint8_t*, uint8_t*) { return false; }

    UartLine silentLine_{};
    ScratchDir scratch_;
};
