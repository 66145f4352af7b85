// The menu loop without a programmer: every entry of every menu driven by
// keys, with the settings, the status lines and the messages each must
// leave, the demonstration bar for the device operations, and no use of a
// port that was never opened.
#include <cstdlib>
#include <functional>

#include "dispatch_fixture.h"

namespace {

// One row drives one test: before arranges the settings, keys writes the script up to the point
// where the entry is done, and check looks at what the run left. before and check may be null and
// are then skipped; keys is called without a test, so a row must supply it.
struct EntryCase {
    const char* name;
    std::function<void()> before;
    std::function<void(KeyScript&)> keys;
    std::function<void(MenuLoopTest&)> check;
    // Compared whole, prompt included, so an empty list asserts that no message appeared at all.
    std::vector<std::string> messages;  // what the message line showed, in order
    // Compared in both directions: a row with false fails if a bar ran.
    bool bar;                           // a simulated bar ran
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be reported as the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class MenuEntry : public MenuLoopTest, public ::testing::WithParamInterface<EntryCase> {};

// The four tables below all feed this one body. before runs after the fixture's SetUp, so what a
// row sets overrides what the fixture set, and it runs ahead of the loop, so the first screen
// drawn can already show it.
TEST_P(MenuEntry, DoesWhatItsTableSays) {
    const EntryCase& c = GetParam();
    if (c.before) c.before();
    KeyScript script;
    c.keys(script);
    // Added here for all rows, so a row's script ends with its entry and leaves the loop to be
    // closed from here.
    script.Quit();
    // Fatal on purpose: after a failed run the messages, the bar flag and the settings would only
    // produce misleading follow-up failures.
    ASSERT_TRUE(Run(script));
    EXPECT_EQ(messages_, c.messages);
    EXPECT_EQ(barSeen_, c.bar);
    if (c.check) c.check(*this);
}

// Row numbers are positions in the "file" menu. Position 2, the shell, is not in this table
// because its tests must also change and restore the SHELL variable; they stand on their own
// further down.
const EntryCase FileEntries[] = {
    {"QuitAfterEscOnTheBar", nullptr, [](KeyScript& k) { k.Esc().Esc(); }, nullptr, {}, false},
    {"FileName", nullptr, [](KeyScript& k) { k.Entry(SFile, 0).Text("PROVA\r"); },
     [](MenuLoopTest& t) {
         // The name was typed without an extension, so the entry has to add .ms3 itself.
         EXPECT_STREQ(::Setup.FileName, "PROVA.ms3");
         // Text takes column, row and length; the length must match the expected string, here 12
         // characters of label and 9 of name.
         EXPECT_EQ(t.Text(3, 17, 21), "Nome file = PROVA.ms3");
     },
     {}, false},
    {"ProgramNotFound", [] { SetName(::Setup.ExecFilename, "velm-no-such-program.exe"); },
     [](KeyScript& k) { k.Entry(SFile, 1).Ack(); }, nullptr,
     {"File da eseguire <velm-no-such-program.exe> non trovato Tasto >"}, false},
    {"ProgramNotFoundLongNameIsCut",
     [] { SetName(::Setup.ExecFilename, "velm-a-program-name-far-too-long-for-the-message-line-of-the-screen"); },
     [](KeyScript& k) { k.Entry(SFile, 1).Ack(); }, nullptr,
     // Cut to 70 characters here, and to the 69 that fit before the
     // prompt on the message line.
     {"File da eseguire <velm-a-program-name-far-too-long-for-the-message-li Tasto >"}, false},
    {"ProgramFailingShowsNothing", [] { SetName(::Setup.ExecFilename, "false"); },
     [](KeyScript& k) { k.Entry(SFile, 1); },
     [](MenuLoopTest& t) {
         // The screen was cleared for the program and is whole again.
         auto& m = t;
         // A cell holds the colour in its high byte and the character in its low byte, so the two
         // are simply added: a colour of 0200h gives 02C8h here.
         EXPECT_EQ(ConsoleCellAt(1, 25), ::Setup.TextColor + 0xC8);
         EXPECT_EQ(m.Text(3, 16, 12), "Percorso  = ");
     },
     {}, false},
    {"ResynchroniseNotConnected", nullptr, [](KeyScript& k) { k.Entry(SFile, 3); }, nullptr, {}, false},
};
// The row's name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and refuses duplicates within a suite, so keep new row names unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(File, MenuEntry, ::testing::ValuesIn(FileEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// Entry chooses a line of a main menu and Pick a line of the submenu that it opens, so the rows
// with Pick depend on both orders.
const EntryCase EpromEntries[] = {
    {"TypeFromTheTypeMenu", nullptr, [](KeyScript& k) { k.Entry(SEprom, 0).Pick(STypes, 4); },
     [](MenuLoopTest& t) {
         EXPECT_EQ(::Setup.EpromType, 8);
         EXPECT_EQ(t.Text(3, 22, 30), "Tipo di Eprom = Intel 87C54 Si");
     },
     {}, false},
    {"TypeChangesTheEpromStartShown", [] { ::Setup.EpromAddress = 0x1234; },
     [](KeyScript& k) { k.Entry(SEprom, 0).Pick(STypes, 4); },
     [](MenuLoopTest& t) {
         // 11 address bits before, 13 with the new type.
         EXPECT_EQ(t.Text(3, 18, 35), "Indirizzo iniziale MCS-51 =   01234");
         // The address itself did not change, only how much of it is shown: 1234h fits the new
         // type whole, while 11 bits would leave 1234h & 7FFh = 234h.
         EXPECT_STREQ(EpromStartText, "01234");
     },
     {}, false},
    {"TypeMenuEscKeepsTheType", [] { ::Setup.EpromType = 13; },
     [](KeyScript& k) { k.Entry(SEprom, 0).Esc(); }, [](MenuLoopTest&) { EXPECT_EQ(::Setup.EpromType, 13); }, {},
     false},
    {"ProgramFromRamIsSimulated", nullptr, [](KeyScript& k) { k.Entry(SEprom, 1).Pick(SFrom, 0); }, nullptr, {},
     true},
    {"ProgramFromFileIsSimulatedWithoutPrompt", [] { SetName(::Setup.FileName, "TEST"); },
     [](KeyScript& k) { k.Entry(SEprom, 1).Pick(SFrom, 1); },
     [](MenuLoopTest& t) {
         EXPECT_STREQ(::Setup.FileName, "TEST.ms3");
         // The name line shows the extension the entry added.
         EXPECT_EQ(t.Text(3, 17, 20), "Nome file = TEST.ms3");
     },
     {}, true},
    {"BlankCheckShowsNothing", nullptr, [](KeyScript& k) { k.Entry(SEprom, 2); }, nullptr, {}, false},
    {"EpromStart", nullptr, [](KeyScript& k) { k.Entry(SEprom, 3).Text("01234"); },
     [](MenuLoopTest& t) {
         // The setting keeps all the digits typed; only the display is cut, 1234h & 7FFh = 234h.
         // That is what lets a later change of type show the full address again.
         EXPECT_EQ(::Setup.EpromAddress, 0x1234u);
         // Shown in the device's 11 address bits.
         EXPECT_EQ(t.Text(3, 18, 35), "Indirizzo iniziale MCS-51 =   00234");
     },
     {}, false},
    {"EpromEndNotAboveStartLeavesTheStartLine", [] { ::Setup.EpromAddress = 0x100; },
     [](KeyScript& k) { k.Entry(SEprom, 4).Text("00080"); },
     [](MenuLoopTest& t) {
         // The end is stored as typed even though it lies below the start of 100h. The length is
         // then 0, not 80h - 100h + 1, which would be negative.
         EXPECT_EQ(::Setup.ProgramAddress, 0x80u);
         EXPECT_EQ(::Setup.BlockLength, 0u);
         EXPECT_EQ(t.Text(3, 18, 35), "Indirizzo iniziale MCS-51 =   00100");
     },
     {}, false},
    {"EpromEndSetsTheBlock", [] { ::Setup.EpromAddress = 0x100; },
     [](KeyScript& k) { k.Entry(SEprom, 4).Text("002FF"); },
     [](MenuLoopTest& t) {
         // Both ends count: 2FFh - 100h + 1 = 200h.
         EXPECT_EQ(::Setup.BlockLength, 0x200u);
         // The last RAM address follows the length, base + length - 1, which is 1FFh for a base of
         // 0.
         EXPECT_EQ(::Setup.RamTopAddress, 0x1FFu);
         EXPECT_EQ(t.Text(3, 21, 35), "Lunghezza del blocco =        00200");
     },
     {}, false},
    {"BlockLength", nullptr, [](KeyScript& k) { k.Entry(SEprom, 5).Text("00100"); },
     [](MenuLoopTest& t) {
         EXPECT_EQ(::Setup.BlockLength, 0x100u);
         // Typing the length directly moves the RAM end in the same way: 0 + 100h - 1 = FFh.
         EXPECT_EQ(::Setup.RamTopAddress, 0xFFu);
         EXPECT_EQ(t.Text(3, 20, 35), "Indirizzo finale in RAM =     000FF");
     },
     {}, false},
    {"ReadIntoFileAsksTheNameAndSimulates", nullptr,
     [](KeyScript& k) { k.Entry(SEprom, 6).Pick(SInto, 1).Text("LETTO\r"); },
     [](MenuLoopTest&) { EXPECT_STREQ(::Setup.FileName, "LETTO.ms3"); }, {}, true},
    {"ReadIntoRamIsSimulated", nullptr, [](KeyScript& k) { k.Entry(SEprom, 6).Pick(SInto, 0); }, nullptr, {},
     true},
    {"CompareIsSimulated", nullptr, [](KeyScript& k) { k.Entry(SEprom, 7); }, nullptr, {}, true},
    {"ProgrammerCommandsWithoutAPort", nullptr,
     [](KeyScript& k) { k.Entry(SEprom, 8).Entry(SEprom, 9).Entry(SEprom, 10).Entry(SEprom, 11); }, nullptr, {},
     false},
};
INSTANTIATE_TEST_SUITE_P(Eprom, MenuEntry, ::testing::ValuesIn(EpromEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// Two rows depend on details of the image. The editor row starts from a base of 1234h, yet the
// byte typed first lands at 1200h. The clear row first writes 00 at address 0, so that the FFh
// found there afterwards proves the clear and not just an untouched image.
const EntryCase RamEntries[] = {
    {"EditorEscKeepsTheChange", [] { ::Setup.RamBaseAddress = 0x1234; },
     [](KeyScript& k) { k.Entry(SRam, 0).Extended(ScanIns).Text("41").Esc(); },
     [](MenuLoopTest&) { EXPECT_EQ(MenuLoopTest::ImageByte(0x1200), 0x41); }, {}, false},
    {"RamStart", [] { ::Setup.BlockLength = 0x10; },
     [](KeyScript& k) { k.Entry(SRam, 1).Text("7FFF8"); },
     [](MenuLoopTest& t) {
         // The block would run past the image: it shrinks to one byte.
         EXPECT_EQ(::Setup.RamBaseAddress, 0x7FFF8u);
         // 7FFF8h + 10h - 1 would be 80007h. The top falls back onto the base and the length to 1,
         // so that top = base + length - 1 still holds.
         EXPECT_EQ(::Setup.RamTopAddress, 0x7FFF8u);
         EXPECT_EQ(::Setup.BlockLength, 1u);
         auto& m = t;
         EXPECT_EQ(m.Text(3, 19, 35), "Indirizzo iniziale in RAM =   7FFF8");
         EXPECT_EQ(m.Text(3, 21, 35), "Lunghezza del blocco =        00001");
     },
     {}, false},
    {"RamEndBelowBaseMovesTheBase", [] { ::Setup.RamBaseAddress = 0x200; },
     [](KeyScript& k) { k.Entry(SRam, 2).Text("00100"); },
     [](MenuLoopTest& t) {
         // The end typed wins over the old base of 200h: the base comes down to 100h and the block
         // becomes the single byte there.
         EXPECT_EQ(::Setup.RamBaseAddress, 0x100u);
         EXPECT_EQ(::Setup.BlockLength, 1u);
         EXPECT_EQ(t.Text(3, 19, 35), "Indirizzo iniziale in RAM =   00100");
     },
     {}, false},
    {"BlockLengthEscKeepsTheValue", [] { ::Setup.BlockLength = 0x40; },
     [](KeyScript& k) { k.Entry(SRam, 3).Text("12").Esc(); },
     [](MenuLoopTest&) { EXPECT_EQ(::Setup.BlockLength, 0x40u); }, {}, false},
    {"ClearShowsNothing", nullptr, [](KeyScript& k) { k.Entry(SRam, 0).Extended(ScanIns).Text("00").Esc().Entry(SRam, 4); },
     [](MenuLoopTest&) { EXPECT_EQ(MenuLoopTest::ImageByte(0), 0xFF); }, {}, false},
    {"LoadMissingFile", [] { SetName(::Setup.FileName, "MANCA.HEX"); },
     [](KeyScript& k) { k.Entry(SRam, 5).Ack(); }, nullptr, {"Problemi con i file... Tasto >"}, false},
    {"LoadAtTheRamBase",
     [] {
         // An Intel HEX record of three bytes, 41h 42h 43h, for address 0, then the end record.
         // The checksum brings the sum to zero: 03h + 41h + 42h + 43h = C9h, and C9h + 37h = 100h.
         // The file is written in lower case and asked for in upper case, so the load must also
         // find it regardless of case.
         MenuLoopTest::WriteFile("dati.hex", ":0300000041424337\r\n:00000001FF\r\n");
         SetName(::Setup.FileName, "DATI.HEX");
         ::Setup.RamBaseAddress = 0x300;
     },
     [](KeyScript& k) { k.Entry(SRam, 5); },
     [](MenuLoopTest&) {
         // The record's address counts from the RAM base: 0 + 300h for the first byte, 302h for
         // the third.
         EXPECT_EQ(MenuLoopTest::ImageByte(0x300), 0x41);
         EXPECT_EQ(MenuLoopTest::ImageByte(0x302), 0x43);
     },
     {}, false},
    {"SaveAsksTheNameAndWritesTheBlock",
     [] {
         ::Setup.BlockLength = 4;
         ::Setup.RamTopAddress = 3;
     },
     [](KeyScript& k) { k.Entry(SRam, 6).Text("SALVA.BIN\r"); },
     [](MenuLoopTest&) {
         EXPECT_STREQ(::Setup.FileName, "SALVA.BIN");
         // Exactly the four bytes of the block, 0 to 3, with no records around them.
         EXPECT_EQ(MenuLoopTest::ReadFile("SALVA.BIN"), std::string(4, '\xFF'));
     },
     {}, false},
};
INSTANTIATE_TEST_SUITE_P(Ram, MenuEntry, ::testing::ValuesIn(RamEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// Positions 3, 4 and 5, the colours and the two ports, are tested separately below, since they
// need several runs or port counters.
const EntryCase SettingsEntries[] = {
    {"SpeedWithoutAPort", nullptr, [](KeyScript& k) { k.Entry(SSettings, 0).Pick(SSpeed, 1).Ack(); },
     [](MenuLoopTest&) { EXPECT_EQ(::Setup.Connected, 0); }, {"Velocita' non ammessa ! Tasto >"}, false},
    {"SpeedSearchWithoutAPort", nullptr, [](KeyScript& k) { k.Entry(SSettings, 0).Pick(SSpeed, 4).Ack(); },
     [](MenuLoopTest&) { EXPECT_EQ(::Setup.Connected, 0); }, {"Velocita' non ammessa Tasto >"}, false},
    {"ProgramNameGetsExe", nullptr, [](KeyScript& k) { k.Entry(SSettings, 1).Text("PROG\r"); },
     [](MenuLoopTest&) { EXPECT_STREQ(::Setup.ExecFilename, "PROG.exe"); }, {}, false},
    {"ProgramNameWithExtensionKept", nullptr, [](KeyScript& k) { k.Entry(SSettings, 1).Text("PROG.COM\r"); },
     [](MenuLoopTest&) { EXPECT_STREQ(::Setup.ExecFilename, "PROG.COM"); }, {}, false},
    {"ProgramNameLongerThanTheFieldKeptWhole",
     [] { SetName(::Setup.ExecFilename, (std::string(200, 'x') + ".EXE").c_str()); },
     [](KeyScript& k) { k.Entry(SSettings, 1).Text("\r"); },
     [](MenuLoopTest&) { EXPECT_EQ(std::string(::Setup.ExecFilename), std::string(200, 'x') + ".EXE"); }, {}, false},
    {"SwapFfToggles", nullptr, [](KeyScript& k) { k.Entry(SSettings, 2); },
     [](MenuLoopTest& t) {
         // The run flips the flag once, so this also relies on the fixture starting with it on.
         EXPECT_EQ(::Setup.SwapFf, 0);
         EXPECT_EQ(t.Text(63, 18, 11), "ignora 0FFh");
     },
     {}, false},
    {"CalibrationNotConnected", nullptr,
     [](KeyScript& k) { k.Entry(SSettings, 6).Pick(SCalib, 3).Ack(); }, nullptr, {"A taratura effettuata ... Tasto >"},
     false},
    {"CalibrationEscShowsNothing", nullptr, [](KeyScript& k) { k.Entry(SSettings, 6).Esc(); }, nullptr, {}, false},
    {"InfoWithoutAPort", nullptr, [](KeyScript& k) { k.Entry(SSettings, 7); }, nullptr, {}, false},
};
INSTANTIATE_TEST_SUITE_P(Settings, MenuEntry, ::testing::ValuesIn(SettingsEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- cases that look at more than one table row can ----

TEST_F(MenuLoopTest, NothingTalksToAPortThatWasNeverOpened) {
    // One session visits all these entries in turn, so a port opened by any of them would also
    // show up in the counts at the end.
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 0);           // program
    k.Entry(SEprom, 2);                          // blank check
    k.Entry(SEprom, 6).Pick(SInto, 0);           // read
    k.Entry(SEprom, 7);                          // compare
    k.Entry(SEprom, 8).Entry(SEprom, 9).Entry(SEprom, 10).Entry(SEprom, 11);
    // Speed and calibration end in a message that waits for a key, hence the Ack; without it the
    // following keys would go to the message.
    k.Entry(SSettings, 0).Pick(SSpeed, 0).Ack();  // speed
    k.Entry(SSettings, 6).Pick(SCalib, 0).Ack();  // calibration
    k.Entry(SSettings, 7);                       // information
    k.Entry(SFile, 3);                           // resynchronisation
    k.Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(silent_.opens, 0);
    EXPECT_EQ(silent_.sends, 0);
    EXPECT_EQ(silent_.configures, 0);
    EXPECT_EQ(::Setup.PortBase, 0);
    EXPECT_EQ(::Setup.Connected, 0);
}

TEST_F(MenuLoopTest, SimulatedRunsTakeTheirTime) {
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 0).Quit();
    // Taken before the loop starts, so the time measured includes the menus. The limit below is
    // therefore only a lower one: 68 * 50 * 1000 microseconds, or 3.4 s.
    int64_t start = TimerMicros();
    ASSERT_TRUE(Run(k));
    EXPECT_GE(TimerMicros() - start, 68 * 50 * 1000);
}

TEST_F(MenuLoopTest, PortEntriesTakeThePortOverAndGiveTheOldOneBack) {
    // COM1 is the selected port: its entry does nothing, even with no port
    // open yet.
    KeyScript k;
    k.Entry(SSettings, 4);
    ASSERT_TRUE(Run(KeyScript(k).Quit()));
    EXPECT_EQ(silent_.opens, 0);
    EXPECT_EQ(::Setup.PortBase, 0);
    EXPECT_EQ(Text(63, 19, 4), "COM1");

    // COM2 opens its port; COM1 then gives it back and opens its own.
    DispatchReset();
    KeyScript again;
    // COM2 is chosen twice to show that the second time does nothing. Opens go 1, 1, 2 and the
    // only close comes with the change to COM1; a reopening would make the count 3.
    again.Entry(SSettings, 5).Entry(SSettings, 5).Entry(SSettings, 4).Quit();
    ASSERT_TRUE(Run(again));
    EXPECT_EQ(silent_.opens, 2);
    EXPECT_EQ(silent_.lastOpened, 1);
    EXPECT_EQ(silent_.closes, 1);
    EXPECT_EQ(::Setup.ComPort, 1);
    EXPECT_EQ(::Setup.PortBase, Com1Base);
    // An open port is not yet a connection: nothing answered on it.
    EXPECT_EQ(::Setup.Connected, 0);
    EXPECT_EQ(Text(63, 19, 4), "COM1");
}

TEST_F(MenuLoopTest, ShellRunsInThePlainScreenAndComesBackRedrawn) {
    const char* oldShell = std::getenv("SHELL");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string saved = oldShell ? oldShell : "";
    setenv("SHELL", "true", 1);
    KeyScript k;
    k.Entry(SFile, 2).Quit();
    // Kept instead of asserted at once: a failed ASSERT returns from the test, and SHELL would
    // stay changed for the tests that follow in this process.
    bool inStep = Run(k);
    if (oldShell) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
    ASSERT_TRUE(inStep);
    EXPECT_NE(std::string(ConsoleCapturedStdout()).find("Dare il comando exit per ritornare a VELM\n"),
              std::string::npos);
    EXPECT_EQ(ConsoleCursorShape(), CursorHidden);
    EXPECT_EQ(ConsoleCellAt(80, 15), ::Setup.TextColor + 0xB9);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MenuLoopTest, ShellNotFound) {
    const char* oldShell = std::getenv("SHELL");
    std::string saved = oldShell ? oldShell : "";
    setenv("SHELL", "velm-no-such-shell", 1);
    KeyScript k;
    k.Entry(SFile, 2).Ack().Quit();
    bool inStep = Run(k);
    if (oldShell) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
    ASSERT_TRUE(inStep);
    // The message names COMMAND.COM whatever SHELL holds.
    EXPECT_EQ(messages_, std::vector<std::string>{"COMMAND.COM non trovato Tasto >"});
}

// The picker's cursor starts on the colour's own cell: Down moves the
// background by one, Right the foreground.
TEST_F(MenuLoopTest, ColoursEqualAreRefusedUntilTheFourDiffer) {
    // Text (02h) to the bar colour 72h: seven rows down. Refused, kept.
    KeyScript k;
    k.Entry(SSettings, 3).Pick(SColours, 0);
    // Each Down adds 10h to the colour: 02h + 7 * 10h = 72h, the same as the bar's.
    for (int i = 0; i < 7; i++) k.Extended(ScanDown);
    k.Text("\r");
    k.Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(::Setup.TextColor, 0x0200);
    // The refused choice stays in the working copy while the setting keeps its old value. The
    // second run builds on this.
    EXPECT_EQ(RunState.ColourCopy[0], 0x72);

    // The bar colour to 73h: now the four differ and all take effect.
    DispatchReset();
    KeyScript next;
    next.Entry(SSettings, 3).Pick(SColours, 2).Extended(ScanRight).Text("\r").Quit();
    ASSERT_TRUE(Run(next));
    // This run picked only the bar colour; the 72h comes from the copy left by the first run,
    // moved into the high byte.
    EXPECT_EQ(::Setup.TextColor, 0x7200);
    EXPECT_EQ(::Setup.BarTextColor, 0x7300);
    EXPECT_EQ(::Setup.SpecialTextColor, 0x0C00);
    // The full redraw rebuilt the frame in the new text colour.
    EXPECT_EQ(ConsoleCellAt(1, 25), 0x7200 + 0xC8);
}

TEST_F(MenuLoopTest, LeftInADropDownMovesTheBar) {
    // Left in "eprom" closes it and opens "file" from the bar.
    KeyScript k;
    // BarMovedTo tells the script that the "file" menu is now open, which is why the next step is
    // a Pick and not an Entry.
    k.Bar(1).Extended(ScanLeft).BarMovedTo(0);
    k.Pick(SFile, 0).Text("X.HEX\r");
    ASSERT_TRUE(Run(KeyScript(k).Quit()));
    // The name could only be asked for by the "file" menu, so its arrival proves which menu Left
    // opened.
    EXPECT_STREQ(::Setup.FileName, "X.HEX");
}

}  // namespace
