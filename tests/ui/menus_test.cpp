// Showing menus and choosing from them: the highlight on the screen,
// arrows with their wrap-around, hot letters, the key pushed back from a
// drop-down to the bar, hiding, and re-colouring every image by role.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "uifixture.h"

namespace {

// A bar of three items and a drop-down of five, at known places.
const char* const TestMenus =
    "barra = 0, \" 'A'lfa \", \" 'B'eta \", \" 'G'amma \";\n"
    "tendina = 6, \"'u'no\", \"'D'ue\", \"'t're\", \"'d'oppio\", \"cin'q'ue\".";
// The drop-down is 6 wide with five items, so with its frame it covers columns 10 to 17 and rows 5
// to 11. Item i is on screen row DropY + 1 + i.
constexpr int DropX = 10;
constexpr int DropY = 5;

// A test queues its keys with Feed, then calls ShowDrop or ShowBar, which use them up and return.
// The result is the chosen item's index, -1 for giving up, or the negated upper-case code of a
// letter that no item has.
class MenusTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        LoadMenus(ScratchFile(TestMenus).c_str());
    }
    static Menu* Find(const char* name) {
        for (Menu* m = MenuSet; m != nullptr; m = m->next)
            if (std::strcmp(m->name, name) == 0) return m;
        return nullptr;
    }
    static void Feed(const std::vector<int>& keys) {
        for (int key : keys) {
            // Codes from 0xFF00 up stand for extended keys, with the scan code in the low byte;
            // anything below is fed as one plain byte.
            if (key >= 0xFF00) {
                KeyboardFeedExtended(key & 0xFF);
            } else {
                uint8_t byte = static_cast<uint8_t>(key);
                KeyboardFeed(&byte, 1);
            }
        }
    }
    static int ShowDrop(int selection) { return ShowMenu(MenuSet, "tendina", DropX, DropY, selection); }
    static int ShowBar(int selection) { return ShowMenu(MenuSet, "barra", 1, 1, selection); }
    // The drop-down's rows on the screen: the highlighted item row as "b".
    static std::string HighlightedRows() {
        std::string rows;
        // One cell is enough: the highlight covers the frame cells too, so the left frame cell of
        // a highlighted row has the bar role.
        for (int r = 1; r <= 5; r++) rows += ScreenRoles(DropY + r, DropX, 1) == "b" ? 'b' : '.';
        return rows;
    }
};

constexpr int PgUp = 0xFF00 | ScanPgUp;
constexpr int Home = 0xFF00 | ScanHome;
constexpr int End = 0xFF00 | ScanEnd;
constexpr int F1 = 0xFF00 | ScanF1;

struct DropCase {
    const char* what;
    int selection;
    std::vector<int> keys;
    int result;
    const char* highlighted;  // item rows when ShowMenu returned
};

TEST_F(MenusTest, DropDownKeys) {
    // Selection 7 of five items is 7 % 5 = 2. The letter d marks items 1 and 3, and the search
    // runs from the top, not from the current item. Code 1 has no item and comes back negated as
    // -1, the same value as Esc.
    const DropCase cases[] = {
        {"selection modulo the items", 7, {KeyEnter}, 2, "..b.."},
        {"down wraps to the top", 4, {KeyCodeDown, KeyEnter}, 0, "b...."},
        {"up wraps to the bottom", 0, {KeyCodeUp, KeyEnter}, 4, "....b"},
        {"down and up", 1, {KeyCodeDown, KeyCodeDown, KeyCodeUp, KeyEnter}, 2, "..b.."},
        {"esc", 3, {KeyEsc}, -1, "...b."},
        {"hot letter lower case", 0, {'t'}, 2, "..b.."},
        {"hot letter upper case for a lower mark", 0, {'Q'}, 4, "....b"},
        {"shared letter: the top item", 4, {'d'}, 1, ".b..."},
        {"no hot letter", 2, {'x'}, -'X', "..b.."},
        {"ctrl-a looks like esc", 2, {1}, -1, "..b.."},
        {"page, home, end, function keys do nothing", 1, {PgUp, Home, End, F1, KeyEnter}, 1, ".b..."},
    };
    for (const DropCase& c : cases) {
        // The last case's highlight and any key it pushed back must go, or they would show up in
        // the next case.
        ConsoleClear();
        ClearPushBack();
        Feed(c.keys);
        EXPECT_EQ(ShowDrop(c.selection), c.result) << c.what;
        EXPECT_EQ(HighlightedRows(), c.highlighted) << c.what;
        // An empty queue shows that the ignored keys were read and passed over until one ended the
        // menu.
        EXPECT_EQ(KeyboardPending(), 0u) << c.what;
    }
}

TEST_F(MenusTest, DropDownOnScreenWithItsHighlightedRow) {
    Feed({KeyEnter});
    ShowDrop(1);
    EXPECT_EQ(ScreenText(DropY, DropX, 8), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(ScreenText(DropY + 1, DropX, 8), "\xB3uno   \xB3");
    EXPECT_EQ(ScreenText(DropY + 2, DropX, 8), "\xB3" "Due   \xB3");
    EXPECT_EQ(ScreenText(DropY + 6, DropX, 8), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
    EXPECT_EQ(ScreenRoles(DropY + 1, DropX, 8), "tstttttt");
    // The whole row, frame cells included; the hot letter keeps its role.
    EXPECT_EQ(ScreenRoles(DropY + 2, DropX, 8), "bBbbbbbb");
    // The mark is on the fourth letter of the fifth item, so behind the frame cell it is at index
    // 4.
    EXPECT_EQ(ScreenRoles(DropY + 5, DropX, 8), "ttttsttt");
    EXPECT_EQ(ScreenText(DropY, DropX + 8, 1), " ");  // nothing drawn beyond
}

TEST_F(MenusTest, NoHotLetterLeavesTheMenuDrawn) {
    Feed({'z'});
    EXPECT_EQ(ShowDrop(0), -'Z');
    EXPECT_EQ(ScreenText(DropY + 1, DropX, 8), "\xB3uno   \xB3");
}

TEST_F(MenusTest, BarKeysMoveAndReturnAtOnce) {
    struct Case {
        const char* what;
        int selection;
        int key;
        int result;
    } cases[] = {
        {"right on the last goes to the first", 2, KeyCodeRight, 0},
        {"left on the first goes to the last", 0, KeyCodeLeft, 2},
        {"up moves left", 1, KeyCodeUp, 0},
        {"down opens the current", 1, KeyCodeDown, 1},
        {"enter opens the current", 5, KeyEnter, 2},
        {"hot letter", 0, 'g', 2},
        {"no hot letter", 0, 'q', -'Q'},
        {"esc", 1, KeyEsc, -1},
    };
    for (const Case& c : cases) {
        // One key is enough in each case: unlike a drop-down, the bar returns the new index on an
        // arrow without waiting for Enter.
        Feed({c.key});
        EXPECT_EQ(ShowBar(c.selection), c.result) << c.what;
        EXPECT_EQ(KeyboardPending(), 0u) << c.what;
    }
    // Keys that mean nothing to the bar do not make it return; it reads on to Enter.
    Feed({F1, PgUp, KeyEnter});
    EXPECT_EQ(ShowBar(1), 1);
}

TEST_F(MenusTest, BarHighlightCoversExactlyTheItem) {
    Feed({KeyCodeRight});
    EXPECT_EQ(ShowBar(0), 1);
    EXPECT_EQ(ScreenText(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(ScreenText(2, 1, 22), "\xBA Alfa  Beta  Gamma   ");
    // The pieces are the frame, blank and A; the rest of the first item; the highlighted blank and
    // B; the rest of that item; the blank, G and a; then the remainder. The highlight takes in the
    // item's own blanks and stops at its neighbours.
    EXPECT_EQ(ScreenRoles(2, 1, 22), "tts" "tttt" "bB" "bbbb" "tst" "tttttt");
    EXPECT_EQ(ScreenText(3, 1, 2), "\xC7\xC4");
    EXPECT_EQ(ScreenText(3, 80, 1), "\xB6");
}

TEST_F(MenusTest, LeftAndRightInADropDownMoveTheBar) {
    // The drop-down under bar item 1 gives up on Left; the bar shown again
    // receives the Left and moves to item 0.
    Feed({KeyCodeLeft});
    // The result is the same as for Esc. What differs is the arrow pushed back, which ShowBar
    // reads next without any new key being fed.
    EXPECT_EQ(ShowDrop(0), -1);
    EXPECT_EQ(ShowBar(1), 0);
    EXPECT_EQ(KeyboardPending(), 0u);

    Feed({KeyCodeRight});
    EXPECT_EQ(ShowDrop(0), -1);
    EXPECT_EQ(ShowBar(2), 0);  // Right wraps on the bar too
}

TEST_F(MenusTest, PushBackHoldsOneKey) {
    UnreadKey(KeyCodeLeft);
    UnreadKey('x');  // replaces the first
    KeyboardFeedText("y");
    // The pushed-back key comes before those waiting in the keyboard queue, and is gone once read.
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_EQ(ReadKey(), 'y');
    KeyboardFeedExtended(ScanDown);
    EXPECT_EQ(ReadKey(), KeyCodeDown);
}

TEST_F(MenusTest, HideGivesBackWhatWasUnderneath) {
    for (int row = 1; row <= 25; row++) {
        ConsoleGotoXY(1, row);
        // Each row gets its own letter and attribute, 0x11 for row 1 up to 0x29 for row 25, so a
        // row restored to the wrong place or in the wrong colour shows up.
        ConsoleSetAttribute(static_cast<uint8_t>(0x10 + row));
        ConsoleWrite(std::string(80, static_cast<char>('a' + row % 26)).c_str());
    }
    std::vector<Cell> before(2000);
    ConsoleGetRect(1, 1, 80, 25, before.data());
    // One Enter for each menu, as each call ends on the first.
    Feed({KeyEnter, KeyEnter});
    ShowBar(0);
    ShowDrop(0);  // over the bar, hidden in reverse order
    HideMenu(MenuSet, "tendina", DropX, DropY);
    HideMenu(MenuSet, "barra", 1, 1);
    std::vector<Cell> after(2000);
    ConsoleGetRect(1, 1, 80, 25, after.data());
    EXPECT_EQ(before, after);
}

TEST_F(MenusTest, AMenuNameNotLoadedEndsTheProgram) {
    EXPECT_EXIT(
        {
            AtTerminate(&StdoutToStderr);
            ShowMenu(MenuSet, "nessuno", 1, 1, 0);
        },
        ::testing::ExitedWithCode(1), Exactly("Nome del menu <nessuno> non valido"));
    // The loader lowers the case of names in the file, but lookups do not, so the capital T finds
    // nothing.
    EXPECT_EXIT(
        {
            AtTerminate(&StdoutToStderr);
            HideMenu(MenuSet, "Tendina", 1, 1);  // names are exact
        },
        ::testing::ExitedWithCode(1), Exactly("Nome del menu <Tendina> non valido"));
}

// Attributes of a whole image, row by row.
std::vector<uint8_t> Attributes(const Menu* m) {
    // A bar is stored with width 0 and takes 3 * 80 = 240 cells. The test drop-down takes (6 + 2)
    // * (5 + 2) = 56.
    int cells = m->width == 0 ? 240 : (m->width + 2) * (m->itemCount + 2);
    std::vector<uint8_t> a;
    for (int i = 0; i < cells; i++) a.push_back(static_cast<uint8_t>(m->image[i] >> 8));
    return a;
}

TEST_F(MenusTest, RecolouringGoesByTheOldRole) {
    Feed({KeyEnter});
    ShowDrop(1);  // row 2 now carries the bar colours
    Menu* drop = Find("tendina");
    std::vector<uint8_t> before = Attributes(drop);
    // New text = old bar, new bar = old text, new special = old bar special.
    ASSERT_EQ(RecolourMenus(MenuSet, 0x72, 0x7C, 0x02, 0x1E), 1);
    std::vector<uint8_t> after = Attributes(drop);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        // The new text colour equals the old bar colour and the reverse. Replacing one colour
        // after the other over the whole image would turn 0x02 into 0x72 and then back, so each
        // cell must be mapped once, from its old value.
        uint8_t expected = before[i] == 0x02 ? 0x72 : before[i] == 0x0C ? 0x7C : before[i] == 0x72 ? 0x02 : 0x1E;
        ASSERT_EQ(after[i], expected) << "cell " << i;
    }
    // The settings hold the attribute in the high byte, so a character can be added to make a
    // cell.
    EXPECT_EQ(::Setup.TextColor, 0x7200);
    EXPECT_EQ(::Setup.SpecialTextColor, 0x7C00);
    EXPECT_EQ(::Setup.BarTextColor, 0x0200);
    EXPECT_EQ(::Setup.BarSpecialTextColor, 0x1E00);
    // The characters stay, and the bar is recoloured as well.
    EXPECT_EQ(CellText(drop->image + 8, 8), "\xB3uno   \xB3");
    EXPECT_EQ(Find("barra")->image[0] >> 8, 0x72);

    // The highlight works with the new colours.
    Feed({KeyCodeDown, KeyEnter});
    EXPECT_EQ(ShowDrop(0), 1);
    EXPECT_EQ(ScreenRoles(DropY + 2, DropX, 8), "bBbbbbbb");
    EXPECT_EQ(ScreenRoles(DropY + 1, DropX, 8), "tstttttt");
}

TEST_F(MenusTest, RecolouringWithTwoEqualColoursIsRefused) {
    Menu* drop = Find("tendina");
    std::vector<uint8_t> before = Attributes(drop);
    // The six rows cover each possible pair among the four colours. A cell's role is known only by
    // its colour, so two equal ones could not be told apart at the next change.
    const int refused[][4] = {{1, 1, 2, 3}, {1, 2, 1, 3}, {1, 2, 3, 1}, {1, 2, 2, 3}, {1, 2, 3, 2}, {1, 2, 3, 3}};
    for (const auto& c : refused) {
        EXPECT_EQ(RecolourMenus(MenuSet, c[0], c[1], c[2], c[3]), 0);
    }
    // A refusal must leave both the images and the settings as they were.
    EXPECT_EQ(Attributes(drop), before);
    EXPECT_EQ(::Setup.TextColor, 0x0200);
    EXPECT_EQ(::Setup.BarSpecialTextColor, 0x7C00);
}

TEST_F(MenusTest, EqualColourSettingsStillWork) {
    ::Setup.BarTextColor = ::Setup.TextColor;
    // The images carry the colours they were built with, so the menus are dropped and loaded again
    // after the setting changes.
    MenusReset();
    LoadMenus(ScratchFile(TestMenus).c_str());
    Feed({KeyCodeDown, KeyCodeDown, KeyEnter});
    EXPECT_EQ(ShowDrop(0), 2);
    EXPECT_EQ(ScreenText(DropY + 3, DropX, 8), "\xB3tre   \xB3");
}

TEST_F(MenusTest, HighlightLeavesOtherColoursAlone) {
    // The high byte is the colour, the low byte the character: text, special, a colour of no role,
    // and one already in the bar colour.
    Cell row[4] = {0x0241, 0x0C42, 0x4E43, 0x7244};
    HighlightRow(row, 0, 4);
    EXPECT_EQ(row[0], 0x7241);
    EXPECT_EQ(row[1], 0x7C42);
    EXPECT_EQ(row[2], 0x4E43);
    EXPECT_EQ(row[3], 0x7244);
    UnhighlightRow(row, 0, 4);
    EXPECT_EQ(row[0], 0x0241);
    EXPECT_EQ(row[1], 0x0C42);
    // This cell was in the bar colour before the highlight, yet it ends in the text colour:
    // removing the highlight goes by the present colour and does not bring back an earlier state.
    EXPECT_EQ(row[3], 0x0244);
}

}  // namespace
