// The entry field, the file-name prompt and the colour picker: the editing
// rules, the field handed a text longer than itself, the buffers it must
// not overrun, and the picker's box and wrap-around.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "uifixture.h"

namespace {

class DialogsTest : public UiTest {
protected:
    void TearDown() override {
        DialogsReset();
        UiTest::TearDown();
    }
    // Runs a field of the given width on row 18 with a 30-character label.
    static std::string Edit(const char* initial, int width, const std::vector<int>& keys) {
        Feed(keys);
        char result[NameSize];
        std::memset(result, '?', sizeof result);
        EditField(Label, 3, 18, width, 0x02, 0x0C, initial, result, sizeof result);
        return result;
    }
    static void Feed(const std::vector<int>& keys) {
        for (int key : keys) {
            if (key >= 0xFF00) {
                KeyboardFeedExtended(key & 0xFF);
            } else {
                uint8_t byte = static_cast<uint8_t>(key);
                KeyboardFeed(&byte, 1);
            }
        }
    }
    static constexpr const char* Label = "Indirizzo iniziale in EPROM = ";
    static constexpr int FieldColumn = 33;
};

constexpr int Left = 0xFF00 | ScanLeft;
constexpr int Right = 0xFF00 | ScanRight;
constexpr int Home = 0xFF00 | ScanHome;
constexpr int Del = 0xFF00 | ScanDel;
constexpr int F1 = 0xFF00 | ScanF1;
constexpr int Up = 0xFF00 | ScanUp;
constexpr int Down = 0xFF00 | ScanDown;
constexpr int Bs = KeyBackspace;

TEST_F(DialogsTest, EditingRules) {
    struct Case {
        const char* what;
        const char* initial;
        int width;
        std::vector<int> keys;
        const char* result;
        size_t keysLeft;
    } cases[] = {
        {"enter first keeps the text", "00000", 5, {KeyEnter}, "00000", 0},
        {"esc keeps the text after editing", "00000", 5, {'1', '2', KeyEsc}, "00000", 0},
        {"typing replaces the text", "00000", 5, {'1', KeyEnter}, "1", 0},
        {"backspace first drops the last character", "00000", 5, {Bs, KeyEnter}, "0000", 0},
        {"backspace then a key fills the field", "00000", 5, {Bs, '7', KeyEnter}, "00007", 1},
        {"left acts as backspace", "00000", 5, {Left, Left, KeyEnter}, "000", 0},
        {"the width-th character ends the entry", "", 5, {'1', '2', '3', '4', '5', KeyEnter}, "12345", 1},
        {"backspace stops at the start", "AB", 5, {'x', Bs, Bs, Bs, 'y', KeyEnter}, "y", 0},
        {"backspace on an empty text", "", 5, {Bs, 'z', KeyEnter}, "z", 0},
        {"other extended keys do nothing", "00000", 5, {Right, Home, Del, F1, Up, Down, KeyEnter}, "00000", 0},
        {"control characters are text", "", 5, {KeyTab, KeyEnter}, "\t", 0},
        {"a field of one", "AB", 1, {'q', KeyEnter}, "q", 1},
        {"enter after typing", "1234", 40, {'p', 'r', 'o', 'v', 'a', KeyEnter}, "prova", 0},
    };
    for (const Case& c : cases) {
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        EXPECT_EQ(Edit(c.initial, c.width, c.keys), c.result) << c.what;
        EXPECT_EQ(KeyboardPending(), c.keysLeft) << c.what;
        EXPECT_EQ(ConsoleCursorShape(), CursorHidden) << c.what;
    }
}

TEST_F(DialogsTest, FieldIsDrawnOverItsStatusLine) {
    ConsoleGotoXY(1, 18);
    ConsoleWrite(std::string(80, '#').c_str());
    // Esc leaves the field as it was last drawn.
    Feed({'1', '2', KeyEsc});
    char result[8];
    EditField(Label, 3, 18, 5, 0x02, 0x0C, "00000", result, sizeof result);
    EXPECT_STREQ(result, "00000");
    EXPECT_EQ(ScreenText(18, 1, 40), std::string("##") + Label + "12   ###");
    EXPECT_EQ(ScreenRoles(18, 3, 35), Repeat('t', 30) + Repeat('s', 5));
}

TEST_F(DialogsTest, FirstAppearanceUsesTheLabelColourAndPlacesTheCursor) {
    char result[8];
    // No keys: the end of input reads as Esc, right after the first drawing.
    EditField(Label, 3, 18, 5, 0x02, 0x0C, "0A", result, sizeof result);
    EXPECT_EQ(ScreenText(18, 3, 35), std::string(Label) + "0A   ");
    EXPECT_EQ(ScreenRoles(18, 3, 35), Repeat('t', 35));
    EXPECT_EQ(ConsoleCursorColumn(), FieldColumn + 2);
    EXPECT_EQ(ConsoleCursorRow(), 18);
    EXPECT_STREQ(result, "0A");
}

TEST_F(DialogsTest, EmptyLabelPutsTheFieldAtX) {
    char result[8];
    Feed({'4', KeyEnter});
    EditField("", 20, 5, 2, 0x02, 0x0C, "FF", result, sizeof result);
    EXPECT_STREQ(result, "4");
    EXPECT_EQ(ScreenText(5, 19, 4), " 4  ");
}

// A name from the command file can be 255 characters; the field has 40.
TEST_F(DialogsTest, LongInitialTextIsShownCutAndGivenBackWhole) {
    std::string name;
    for (int i = 0; i < 255; i++) name += static_cast<char>('A' + i % 26);
    ConsoleGotoXY(1, 17);
    ConsoleWrite(std::string(80, '#').c_str());

    for (int key : {KeyEnter, KeyEsc}) {
        char result[NameSize];
        Feed({key});
        EditField("Nome file = ", 3, 17, 40, 0x02, 0x0C, name.c_str(), result, sizeof result);
        EXPECT_EQ(std::string(result), name) << key;
        EXPECT_EQ(ScreenText(17, 15, 40), name.substr(0, 40)) << key;
        EXPECT_EQ(ScreenText(17, 55, 26), std::string(26, '#')) << key;
    }
    // Backspace edits what is shown.
    char result[NameSize];
    Feed({Bs, KeyEnter});
    EditField("Nome file = ", 3, 17, 40, 0x02, 0x0C, name.c_str(), result, sizeof result);
    EXPECT_EQ(std::string(result), name.substr(0, 39));
    EXPECT_EQ(ScreenText(17, 55, 26), std::string(26, '#'));
}

TEST_F(DialogsTest, ResultNeverOverrunsItsBuffer) {
    char buffer[16];
    std::memset(buffer, '@', sizeof buffer);
    Feed({KeyEnter});
    EditField("", 3, 17, 40, 0x02, 0x0C, std::string(100, 'x').c_str(), buffer, 6);
    EXPECT_STREQ(buffer, "xxxxx");
    EXPECT_EQ(std::string(buffer + 6, 10), std::string(10, '@'));

    // A field wider than the buffer takes only what the buffer can hold.
    std::memset(buffer, '@', sizeof buffer);
    Feed({'1', '2', '3', '4', '5', '6', '7', KeyEnter});
    EditField("", 3, 17, 40, 0x02, 0x0C, "", buffer, 6);
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(std::string(buffer + 6, 10), std::string(10, '@'));
}

TEST_F(DialogsTest, FileNamePrompt) {
    struct Case {
        const char* before;
        std::vector<int> keys;
        const char* after;
    } cases[] = {
        {"TEST.HEX", {'P', 'R', 'O', 'V', 'A', KeyEnter}, "PROVA.ms3"},
        {"TEST.HEX", {'P', '.', 'H', 'E', 'X', KeyEnter}, "P.HEX"},
        {"", {'D', '.', 'X', '\\', 'P', KeyEnter}, "D.X\\P"},
        {"TEST", {'x', Bs, KeyEnter}, ".ms3"},
        {"TEST.HEX", {KeyEsc}, "TEST.HEX"},
        {"NOME", {KeyEnter}, "NOME.ms3"},
    };
    for (const Case& c : cases) {
        char name[NameSize];
        std::strcpy(name, c.before);
        ::Setup.StatusDirty.FileNameDirty = 0;
        Feed(c.keys);
        AskFileName(name);
        EXPECT_STREQ(name, c.after) << c.before;
        EXPECT_EQ(::Setup.StatusDirty.FileNameDirty, 1) << c.before;
    }
    EXPECT_EQ(ScreenText(17, 3, 12), "Nome file = ");
    // The open field is told from the status line of the same words: its
    // label stands in the message colour.
    EXPECT_EQ(ScreenRoles(17, 3, 12), Repeat('B', 12));
}

TEST_F(DialogsTest, FileNamePromptKeepsALongNameLeftAlone) {
    char name[NameSize];
    std::string longName(250, 'n');
    longName += ".hex";
    std::strcpy(name, longName.c_str());
    Feed({KeyEnter});
    AskFileName(name);
    EXPECT_EQ(std::string(name), longName);
}

// The file-name prompt takes what the command file can read back: a blank,
// a quote or a character outside ASCII typed there is ignored; / _ - stay.
TEST_F(DialogsTest, FileNamePromptTakesOnlyNameCharacters) {
    char name[NameSize] = "OLD.HEX";
    std::vector<int> keys;
    for (char c : std::string("/tmp/my fw\"+\xe9/blink_v2-rc.hex")) keys.push_back(static_cast<unsigned char>(c));
    keys.push_back(KeyEnter);
    Feed(keys);
    AskFileName(name);
    EXPECT_EQ(std::string(name), "/tmp/myfw/blink_v2-rc.hex");
}

TEST_F(DialogsTest, PickerBoxHoldsEveryPair) {
    ::Setup.TextColor = 0x1F00;  // the frame takes the current text colour
    EXPECT_EQ(PickColour(0x8F), -1);
    const Cell* box = PickerBoxImage();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(CellText(box, 18), "\xDA" + std::string(16, '\xC4') + "\xBF");
    for (int r = 1; r <= 8; r++) {
        EXPECT_EQ(CellText(box + r * 18, 18), "\xB3" + std::string(16, 'R') + "\xB3") << r;
        EXPECT_EQ(box[r * 18] >> 8, 0x1F);
        for (int c = 1; c <= 16; c++) ASSERT_EQ(box[r * 18 + c] >> 8, (r - 1) * 16 + (c - 1)) << r << "," << c;
    }
    EXPECT_EQ(CellText(box + 9 * 18, 18), "\xC0" + std::string(16, '\xC4') + "\xD9");
}

// The chosen cell is marked in the cells themselves (square in the cell,
// arrows on the frame), so the choice shows without a cursor.
TEST_F(DialogsTest, PickerMarksTheChosenCellOnTheScreen) {
    ::Setup.TextColor = 0x0200;
    Feed({Right, Right, Down, KeyEnter});
    EXPECT_EQ(PickColour(0x00), 0x12);
    const Cell* box = PickerBoxImage();
    ASSERT_NE(box, nullptr);
    std::vector<Cell> marked(180);
    MarkPickerCell(box, 2, 1, marked.data());
    EXPECT_EQ(marked[2 * 18 + 3], static_cast<Cell>(0x1200 | 0xFE));  // its own attribute kept
    EXPECT_EQ(marked[0 * 18 + 3], static_cast<Cell>(0x0200 | 0x1F));
    EXPECT_EQ(marked[9 * 18 + 3], static_cast<Cell>(0x0200 | 0x1E));
    EXPECT_EQ(marked[2 * 18 + 0], static_cast<Cell>(0x0200 | 0x10));
    EXPECT_EQ(marked[2 * 18 + 17], static_cast<Cell>(0x0200 | 0x11));
    int changed = 0;
    for (int i = 0; i < 180; i++) changed += marked[i] != box[i];
    EXPECT_EQ(changed, 5);
}

TEST_F(DialogsTest, PickerPutsTheScreenBack) {
    for (int row = 1; row <= 25; row++) {
        ConsoleGotoXY(1, row);
        ConsoleSetAttribute(static_cast<uint8_t>(row));
        ConsoleWrite(std::string(80, static_cast<char>('a' + row)).c_str());
    }
    std::vector<Cell> before(2000);
    ConsoleGetRect(1, 1, 80, 25, before.data());
    Feed({Right, KeyEnter});
    EXPECT_EQ(PickColour(0x02), 0x03);
    std::vector<Cell> after(2000);
    ConsoleGetRect(1, 1, 80, 25, after.data());
    EXPECT_EQ(before, after);
    EXPECT_EQ(ConsoleCursorShape(), CursorHidden);
    // The cursor stood on the chosen pair when Enter came.
    EXPECT_EQ(ConsoleCursorColumn(), 11 + 3);
    EXPECT_EQ(ConsoleCursorRow(), 6);
}

TEST_F(DialogsTest, PickerMovesAndWraps) {
    struct Case {
        int start;
        std::vector<int> keys;
        int result;
    } cases[] = {
        {0x00, {Left, KeyEnter}, 0x0F},
        {0x00, {Up, KeyEnter}, 0x70},
        {0x0F, {Right, KeyEnter}, 0x00},
        {0x70, {Down, KeyEnter}, 0x00},
        {0x1E, {Right, Down, Down, KeyEnter}, 0x3F},
        {0xFF, {KeyEnter}, 0x7F},
        {0x8F, {KeyEnter}, 0x0F},
        {0x42, {'x', F1, KeyEsc}, -1},
    };
    for (const Case& c : cases) {
        Feed(c.keys);
        EXPECT_EQ(PickColour(c.start), c.result) << c.start;
        EXPECT_EQ(KeyboardPending(), 0u) << c.start;
    }
    // Its keys come through the menus' reader, pushed-back key first.
    UnreadKey(KeyCodeRight);
    Feed({KeyEnter});
    EXPECT_EQ(PickColour(0x00), 0x01);
}

}  // namespace
