// The progress bar and the message line in both of their forms: the batch
// log on standard output and the cells of rows 14 and 24 of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/timerhook.h"
#include "platform/keyboard.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "uifixture.h"

namespace {

const std::string Empty(68, '\xB0');
const std::string Full(68, '\xDB');

class ProgressTest : public UiTest {};

TEST_F(ProgressTest, BatchRunIsOneLineOfFullBlocks) {
    ::Setup.BatchMode = 1;
    int16_t counter = 0;
    ProgressBegin();
    ProgressStep(0, &counter);
    ProgressStep(30, &counter);
    EXPECT_EQ(counter, 30);
    ProgressStep(30, &counter);  // not moved: nothing
    ProgressStep(69, &counter);  // beyond the bar: nothing
    EXPECT_EQ(counter, 30);
    ProgressStep(68, &counter);
    ProgressEnd(&counter);
    EXPECT_EQ(counter, 68);
    EXPECT_EQ(Stdout(), Empty + "\r" + std::string(30, '\xDB') + std::string(38, '\xDB') + "\n");
}

TEST_F(ProgressTest, BatchEndCompletesAnUnfinishedBar) {
    ::Setup.BatchMode = 1;
    int16_t counter = 0;
    ProgressBegin();
    ProgressStep(10, &counter);
    ProgressStep(200, &counter);
    ProgressEnd(&counter);
    EXPECT_EQ(counter, 68);
    EXPECT_EQ(Stdout(), Empty + "\r" + Full + "\n");
}

TEST_F(ProgressTest, ScreenBarDrawsOnlyTheNewCells) {
    int16_t counter = 0;
    ProgressBegin();
    EXPECT_EQ(ScreenText(14, 2, 78), " 0% " + Empty + " 100% ");
    EXPECT_EQ(ScreenRoles(14, 3, 2), "tt");
    EXPECT_EQ(ScreenRoles(14, 6, 68), Repeat('s', 68));
    EXPECT_EQ(ScreenRoles(14, 75, 4), "tttt");

    ProgressStep(30, &counter);
    EXPECT_EQ(ScreenText(14, 6, 68), std::string(30, '\xDB') + std::string(38, '\xB0'));
    EXPECT_EQ(ScreenRoles(14, 6, 68), Repeat('b', 30) + Repeat('s', 38));

    // A step that does not move leaves even the cursor and the attribute.
    ConsoleGotoXY(40, 2);
    ConsoleSetAttribute(0x4E);
    ProgressStep(30, &counter);
    ProgressStep(12, &counter);
    EXPECT_EQ(ConsoleCursorColumn(), 40);
    EXPECT_EQ(ConsoleCursorRow(), 2);
    EXPECT_EQ(ConsoleAttribute(), 0x4E);

    // Beyond the bar nothing is drawn and the counter stays.
    ProgressStep(69, &counter);
    EXPECT_EQ(counter, 30);
    EXPECT_EQ(ScreenText(14, 36, 1), "\xB0");
}

TEST_F(ProgressTest, ScreenEndErasesTheRowButNotItsFrame) {
    ConsoleGotoXY(1, 14);
    ConsoleWrite("|");
    ConsoleGotoXY(80, 14);
    ConsoleWrite("|");
    int16_t counter = 0;
    ProgressBegin();
    ProgressStep(68, &counter);
    ProgressEnd(&counter);
    EXPECT_EQ(counter, 68);
    EXPECT_EQ(ScreenText(14), "|" + std::string(78, ' ') + "|");
    EXPECT_EQ(ScreenRoles(14, 2, 78), Repeat('t', 78));
}

// Rows 14 and 24 as they stood at each wait.
std::vector<std::string> Seen;
void NoteRows() { Seen.push_back(ScreenText(14, 2, 78) + "|" + ScreenText(24, 2, 78)); }

TEST_F(ProgressTest, SimulationTakesItsTimeAndEndsWithAFullBar) {
    ::Setup.BatchMode = 1;
    int64_t start = TimerMicros();
    ProgressSimulate();
    EXPECT_EQ(TimerMicros() - start, 68 * 50 * 1000);
    // The last target handed over is 67; the end completes the bar.
    EXPECT_EQ(Stdout(), Empty + "\r" + Full + "\n");
}

TEST_F(ProgressTest, SimulationOnScreenAdvancesOneCellPerWait) {
    Seen.clear();
    TimerSetWaitHook(&NoteRows);
    ProgressSimulate();
    TimerSetWaitHook(nullptr);
    ASSERT_EQ(Seen.size(), 68u);
    EXPECT_EQ(Seen[0].substr(4, 68), Empty);
    EXPECT_EQ(Seen[10].substr(4, 68), std::string(9, '\xDB') + std::string(59, '\xB0'));
    EXPECT_EQ(ScreenText(14, 2, 78), std::string(78, ' '));
}

TEST_F(ProgressTest, BatchMessageTakesTheTextLiterallyAndDoesNotEchoTheKey) {
    ::Setup.BatchMode = 1;
    KeyboardFeedText("k");
    EXPECT_EQ(ShowMessage("File <%s %d> non trovato"), 'k');
    EXPECT_EQ(Stdout(), "File <%s %d> non trovato Tasto > \n");
}

TEST_F(ProgressTest, ScreenMessageWaitsOnRow24AndLeavesItBlank) {
    Seen.clear();
    TimerSetWaitHook(&NoteRows);
    KeyboardFeedText("q");
    int key = ShowMessage("Eprom vuota ");
    TimerSetWaitHook(nullptr);
    EXPECT_EQ(key, 'q');
    ASSERT_EQ(Seen.size(), 1u);  // the pause after the key
    std::string shown = "Eprom vuota  Tasto > ";
    EXPECT_EQ(Seen[0].substr(79), shown + std::string(78 - shown.size(), ' '));
    EXPECT_EQ(ScreenText(24, 2, 78), std::string(78, ' '));
    EXPECT_EQ(ScreenRoles(24, 2, 78), Repeat('t', 78));
}

TEST_F(ProgressTest, ScreenMessageColoursTextAndPrompt) {
    // Read the line while the key is awaited: the feed is empty, so the
    // first read gives Esc; look at the cells from the wait after it.
    Seen.clear();
    TimerSetWaitHook([] { Seen.push_back(ScreenRoles(24, 2, 78)); });
    ShowMessage("abc");
    TimerSetWaitHook(nullptr);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0], Repeat('B', 12) + Repeat('t', 66));
}

TEST_F(ProgressTest, EmptyScreenMessageOnlyBlanksTheLine) {
    ConsoleGotoXY(2, 24);
    ConsoleWrite("resto di un messaggio");
    KeyboardFeedText("z");
    ShowMessage("");
    EXPECT_EQ(ScreenText(24, 2, 78), std::string(78, ' '));
    EXPECT_EQ(KeyboardPending(), 1u);  // no key was read
}

TEST_F(ProgressTest, LongScreenMessageStaysOnTheMessageLine) {
    ConsoleGotoXY(1, 24);
    ConsoleWrite("|");
    ConsoleGotoXY(80, 24);
    ConsoleWrite("|");
    ConsoleGotoXY(1, 25);
    ConsoleWrite("fondo");
    Seen.clear();
    TimerSetWaitHook(&NoteRows);
    std::string text(120, 'm');
    text[5] = '\n';  // a control character in a name moves nothing
    ShowMessage(text.c_str());
    TimerSetWaitHook(nullptr);
    ASSERT_EQ(Seen.size(), 1u);
    std::string cut = text.substr(0, 69);
    EXPECT_EQ(Seen[0].substr(79), cut + " Tasto > ");
    EXPECT_EQ(ScreenText(24, 80, 1), "|");
    EXPECT_EQ(ScreenText(25, 1, 5), "fondo");
}

TEST_F(ProgressTest, ExtendedKeyAtAMessageLeavesItsScanCode) {
    ::Setup.BatchMode = 1;
    KeyboardFeedExtended(ScanUp);
    EXPECT_EQ(ShowMessage("x"), 0);
    EXPECT_EQ(KeyGet(), ScanUp);
}

TEST_F(ProgressTest, PressAnyKeyEchoesTheKeyInEitherMode) {
    for (int16_t batch : {1, 0}) {
        ConsoleClearCapturedStdout();
        ::Setup.BatchMode = batch;
        KeyboardFeedText("s");
        PressAnyKey();
        EXPECT_EQ(Stdout(), "Un tasto per continuare >s\n") << "batch " << batch;
    }
}

// The line over the bar: the phase and the bytes in hexadecimal, rewritten
// only when they change, a shorter text blanking the rest of the longer;
// the end of the run takes it away with the bar. The batch log has none.
TEST_F(ProgressTest, CountOverTheBarNamesPhaseAndBytes) {
    NoticeReset();
    int16_t counter = 0;
    ProgressBegin();
    ProgressCount(BarTitleProgram, 0x20, 0x800);
    EXPECT_EQ(ScreenText(13, 3, 40), "Programmazione: 00020h di 00800h byte   ");
    ConsoleGotoXY(40, 2);
    ProgressCount(BarTitleProgram, 0x20, 0x800);  // unchanged: not drawn
    EXPECT_EQ(ConsoleCursorColumn(), 40);
    ProgressCount(BarTitleRead, 0x800, 0x800);
    EXPECT_EQ(ScreenText(13, 3, 40), "Lettura: 00800h di 00800h byte          ");
    ProgressEnd(&counter);
    EXPECT_EQ(ScreenText(13, 2, 78), std::string(78, ' '));
    EXPECT_EQ(ScreenText(14, 2, 78), std::string(78, ' '));

    ::Setup.BatchMode = 1;
    ConsoleClearCapturedStdout();
    ProgressCount(BarTitleCompare, 1, 2);
    EXPECT_EQ(Stdout(), "");
}

// A notice stays on the message line without a prompt or a key, rings the
// bell when asked, and goes at the next key the menus read (or at a
// message, which takes the line).
TEST_F(ProgressTest, NoticeStaysUntilTheNextKey) {
    NoticeReset();
    ShowNotice("Lettura completata", true);
    EXPECT_EQ(ScreenText(24, 2, 20), "Lettura completata  ");
    EXPECT_EQ(ScreenRoles(24, 2, 1), "B");
    EXPECT_TRUE(NoticeShown());
    EXPECT_EQ(ConsoleBellCount(), 1);
    KeyboardFeedText("x");
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_FALSE(NoticeShown());
    EXPECT_EQ(ScreenText(24, 2, 78), std::string(78, ' '));
    EXPECT_STREQ(LastNotice(), "Lettura completata");

    ShowNotice("Interrotto: eprom non verificata", false);
    EXPECT_EQ(ConsoleBellCount(), 1);
    KeyboardFeedText(" ");
    ShowMessage("Problemi con i file");
    EXPECT_FALSE(NoticeShown());

    ::Setup.BatchMode = 1;
    ConsoleClearCapturedStdout();
    ShowNotice("Lettura completata", true);
    EXPECT_EQ(Stdout(), "");
    EXPECT_EQ(ConsoleBellCount(), 1);
}

}  // namespace
