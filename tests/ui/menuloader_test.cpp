// The menu file and its loader: the format rules, the finished images, the
// fatal messages, the refusal of menus that would not fit the screen, and
// the menu file that ships with the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/process.h"
#include "uifixture.h"

namespace {

// Load puts a menu text into a scratch file and hands it to LoadMenus. Tests then look at the
// returned menu, or search the MenuSet list with Find when the text defines several. ImageRow and
// ImageRoles cut one row out of a finished image, so the frame, the texts and the marked letters
// can be compared as plain strings.
class MenuLoaderTest : public UiTest {
protected:
    Menu* Load(const std::string& bytes) { return LoadMenus(ScratchFile(bytes).c_str()); }
    // The search starts at the head of the list, where the latest definition sits, so a name
    // defined twice yields the later one. The comparison is exact, and a missing name gives
    // nullptr.
    static Menu* Find(const char* name) {
        for (Menu* m = MenuSet; m != nullptr; m = m->next)
            if (std::strcmp(m->name, name) == 0) return m;
        return nullptr;
    }
    // Row r of a drop-down image as text and as colour roles.
    static std::string ImageRow(const Menu* m, int r) { return CellText(m->image + r * (m->width + 2), m->width + 2); }
    // A row is width + 2 cells, one frame cell on either side. Row 0 is the top frame and item i
    // is row i + 1. This holds for drop-downs only: a bar has width 0 and rows of 80 cells.
    static std::string ImageRoles(const Menu* m, int r) {
        return CellRoles(m->image + r * (m->width + 2), m->width + 2);
    }
};

TEST_F(MenuLoaderTest, DropDownImageHasItsFrameTextsAndHotLetters) {
    Menu* m = Load("tendina = 4, \"a'b'c\", \"de\".");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "tendina");
    EXPECT_EQ(m->width, 4);
    ASSERT_EQ(m->itemCount, 2);
    EXPECT_EQ(ImageRow(m, 0), "\xDA\xC4\xC4\xC4\xC4\xBF");
    // The literal is split because the a, b and c after \xB3 would otherwise be read as further
    // hexadecimal digits.
    EXPECT_EQ(ImageRow(m, 1), "\xB3" "abc \xB3");
    EXPECT_EQ(ImageRow(m, 2), "\xB3" "de  \xB3");
    EXPECT_EQ(ImageRow(m, 3), "\xC0\xC4\xC4\xC4\xC4\xD9");
    // The apostrophes take no cell: after the frame cell and the a, the marked b stands at index
    // 2, the only cell with the s role.
    EXPECT_EQ(ImageRoles(m, 1), "ttsttt");
    EXPECT_EQ(ImageRoles(m, 2), "tttttt");
    EXPECT_STREQ(m->items[0].hotLetters, "B");
    EXPECT_STREQ(m->items[1].hotLetters, "");
    EXPECT_EQ(m->items[0].length, 3);
    EXPECT_EQ(m->items[1].length, 2);
}

TEST_F(MenuLoaderTest, BarImageRunsItemsTogetherInsideItsFrame) {
    Menu* m = Load("barra = 0, \" 'F'ile \", \"'e'prom \".");
    ASSERT_NE(m, nullptr);
    // Width 0 in the file makes a bar: an image of three rows of 80 cells, whatever its items.
    EXPECT_EQ(m->width, 0);
    ASSERT_EQ(m->itemCount, 2);
    EXPECT_EQ(CellText(m->image, 80), "\xC9" + std::string(78, '\xCD') + "\xBB");
    // Each item takes 6 cells once its marks are gone. Frame, 12 item cells, 66 blanks and frame
    // make 80.
    EXPECT_EQ(CellText(m->image + 80, 80), "\xBA File eprom " + std::string(66, ' ') + "\xBA");
    EXPECT_EQ(CellText(m->image + 160, 80), "\xC7" + std::string(78, '\xC4') + "\xB6");
    EXPECT_EQ(CellRoles(m->image + 80, 14), "ttsttttstttttt");
    EXPECT_STREQ(m->items[1].hotLetters, "E");
}

TEST_F(MenuLoaderTest, NamesRemarksAndTextBeforeQuotesAreFree) {
    // Upper-case name, a remark before "=", words between comma and quote,
    // a long name cut at 32 characters, a CR LF file.
    Load("PrinCIPALE (la barra; con, segni) = 3, voce uno \"x\",\r\n  e due \"y\";\r\n"
         "Abcdefghijklmnopqrstuvwxyz0123456789=2,\"z\".");
    // Names are stored in lower case, and the semicolon and comma inside the parentheses end
    // neither the definition nor the width.
    ASSERT_NE(Find("principale"), nullptr);
    EXPECT_EQ(Find("principale")->itemCount, 2);
    // The name has 36 characters; the 32 kept are the 26 letters and the digits 0 to 5.
    EXPECT_NE(Find("abcdefghijklmnopqrstuvwxyz012345"), nullptr);
}

TEST_F(MenuLoaderTest, WidthIsRaisedToTheLongestItemOrPadsThem) {
    struct Case {
        const char* file;
        int width;
    } cases[] = {
        {"m = 1, \"lungo\", \"ab\".", 5},
        {"m = 9, \"lungo\".", 9},
        {"m = 5, \"lungo\".", 5},
        {"m = 007, \"a\".", 7},
    };
    for (const Case& c : cases) {
        Menu* m = Load(c.file);
        EXPECT_EQ(m->width, c.width) << c.file;
        EXPECT_EQ(ImageRow(m, 1).size(), static_cast<size_t>(c.width + 2)) << c.file;
    }
}

TEST_F(MenuLoaderTest, ApostrophesAndMarkedCharacters) {
    Menu* m = Load("m = 1, \"l''uno\", \"'x'\", \"a'\"'b\", \"'a'b'C'\".");
    // Four items also proves that the double quote between apostrophes did not close its text. The
    // item accesses below rely on this count.
    ASSERT_EQ(m->itemCount, 4);
    EXPECT_EQ(ImageRow(m, 1).substr(1, 5), "l'uno");
    EXPECT_EQ(m->items[0].length, 5);
    EXPECT_STREQ(m->items[0].hotLetters, "");
    EXPECT_STREQ(m->items[1].hotLetters, "X");  // lower case recorded upper
    EXPECT_EQ(m->items[1].length, 1);
    // A marked double quote is the only way to put one in a text.
    EXPECT_EQ(ImageRow(m, 3).substr(1, 3), "a\"b");
    EXPECT_STREQ(m->items[2].hotLetters, "\"");
    // The last mark comes first.
    EXPECT_STREQ(m->items[3].hotLetters, "CA");
}

TEST_F(MenuLoaderTest, AnEmptyItemEndsTheList) {
    // Items after the empty one are dropped but still parsed: the UnclosedMarkAfterEmptyItem case
    // below fails on a bad mark in one.
    Menu* m = Load("m = 3, \"uno\", \"due\", \"\", \"quattro\".");
    EXPECT_EQ(m->itemCount, 2);
}

TEST_F(MenuLoaderTest, LaterDefinitionWinsAndTheListRunsBackwards) {
    // New menus go in at the head, so the second a comes first and b follows it.
    Load("a = 3, \"uno\"; b = 3, \"x\"; a = 3, \"primo\", \"secondo\".");
    ASSERT_NE(MenuSet, nullptr);
    EXPECT_STREQ(MenuSet->name, "a");
    EXPECT_EQ(MenuSet->itemCount, 2);
    EXPECT_STREQ(MenuSet->next->name, "b");
    EXPECT_EQ(Find("a")->itemCount, 2);
}

TEST_F(MenuLoaderTest, ADefinitionWithoutSemicolonEndsTheFile) {
    // The full stop ends reading, so b is never defined. Had b been read, its closing semicolon
    // would have called for another definition and ended the program.
    Load("a = 3, \"x\" . b = 3, \"y\";");
    EXPECT_NE(Find("a"), nullptr);
    EXPECT_EQ(Find("b"), nullptr);
}

struct FatalCase {
    const char* what;
    std::string file;  // "" = a name that does not exist
    std::string message;
};

class MenuLoaderFatalTest : public MenuLoaderTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(MenuLoaderFatalTest, EndsWithItsMessageAndStatus1) {
    const FatalCase& c = GetParam();
    // An empty string stands for the missing file, which is why the EmptyFile case has to hold
    // blanks. Adding a suffix to a fresh scratch name gives a path where no file was made.
    std::string name = c.file.empty() ? ScratchFile("") + ".manca" : ScratchFile(c.file);
    // EXPECT_EXIT runs the block in a child process and matches only its standard error. The
    // AtTerminate hook must be registered before LoadMenus, which is not expected to return.
    EXPECT_EXIT(
        {
            AtTerminate(&StdoutToStderr);
            LoadMenus(name.c_str());
        },
        ::testing::ExitedWithCode(1), Exactly(c.message));
}

const std::string Eof = "Terminazione inattesa del file in lettura !\n";

// The size cases sit one step past a limit: 40 + 39 = 79 bar columns against 78, or width 36 for
// impostazioni where 35 is taken. The width 4294967297 is 2^32 + 1, which would wrap to 1 and seem
// to fit if it were cut to 32 or 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Messages, MenuLoaderFatalTest,
    ::testing::Values(
        FatalCase{"NoFile", "", "Errore di apertura del file dei menu!\n"},
        FatalCase{"EmptyFile", "   \n", Eof},
        FatalCase{"OnlyBlanksAfterLastQuote", "m = 3, \"x\"  \r\n\t", Eof},
        FatalCase{"EndInsideText", "m = 3, \"x", Eof},
        FatalCase{"EndBeforeEquals", "m  ", Eof},
        FatalCase{"CtrlZEndsTheFile", "m = 3, \"x\"\x1a.", Eof},
        FatalCase{"EndAfterSemicolon", "m = 3, \"x\";", Eof},
        FatalCase{"NoDigit", "Menu1 = , \"x\".", "Errore di sintassi nella larghezza del menu menu1"},
        FatalCase{"NoComma", "Lungo = 12 \"x\".", "Errore : manca una virgola dopo la lunghezza nel menu lungo"},
        FatalCase{"UnclosedMark", "m = 3, \"'ab\".", "Errore di sintassi nel menu m"},
        FatalCase{"UnclosedMarkAfterEmptyItem", "m = 3, \"a\", \"\", \"'bc\".", "Errore di sintassi nel menu m"},
        FatalCase{"NameCutInMessage", "abcdefghijklmnopqrstuvwxyz0123456789 = x",
                  "Errore di sintassi nella larghezza del menu abcdefghijklmnopqrstuvwxyz012345"},
        FatalCase{"NameIsNoFormat", "m%s = x", "Errore di sintassi nella larghezza del menu m"},
        // What the screen could not show.
        FatalCase{"NoItems", "vuoto = 3, \"\", \"x\".", "Errore : il menu vuoto non ha voci"},
        FatalCase{"BarTooWide", "principale = 0, \"" + std::string(40, 'a') + "\", \"" + std::string(39, 'b') + "\".",
                  "Errore : le voci del menu principale superano le 78 colonne della barra"},
        FatalCase{"ItemWiderThanAnyScreen", "m = 1, \"" + std::string(79, 'a') + "\".",
                  "Errore : una voce del menu m e' troppo lunga per lo schermo"},
        FatalCase{"DropDownPastRightEdge", "impostazioni = 35, \"x\"; impostazioni = 36, \"x\".",
                  "Errore : il menu impostazioni non entra nello schermo"},
        FatalCase{"RaisedWidthPastRightEdge", "tarature = 3, \"" + std::string(35, 'a') + "\".",
                  "Errore : il menu tarature non entra nello schermo"},
        FatalCase{"DropDownPastBottom",
                  "eprom = 3" + [] {
                      std::string items;
                      // 22 items are one more than the 21 that MenusThatJustFitAreTaken loads for
                      // the same menu.
                      for (int i = 0; i < 22; i++) items += ", \"x\"";
                      return items;
                  }() + ".",
                  "Errore : il menu eprom non entra nello schermo"},
        FatalCase{"WidthBeyondSixteenBits", "m = 4294967297, \"x\".", "Errore : il menu m non entra nello schermo"},
        FatalCase{"BarWhereADropDownGoes", "file = 0, \"x\".", "Errore : il menu file non entra nello schermo"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.what); });

TEST_F(MenuLoaderTest, MenusThatJustFitAreTaken) {
    std::string items;
    for (int i = 0; i < 21; i++) items += ", \"x\"";
    // The item string begins with a comma, so it can follow the width directly. The menu altro has
    // no placement of its own; 78 columns plus two frame cells fill the 80 of the screen.
    Load("impostazioni = 35, \"x\"; eprom = 3" + items + "; principale = 0, \"" + std::string(78, 'a') +
         "\"; altro = 78, \"x\".");
    EXPECT_EQ(Find("impostazioni")->width, 35);
    EXPECT_EQ(Find("eprom")->itemCount, 21);
    EXPECT_EQ(Find("principale")->items[0].length, 78);
    EXPECT_EQ(Find("altro")->width, 78);
}

TEST(MenuPlacementTable, NamesEveryMenuOnce) {
    std::set<std::string> names;
    for (const MenuPlacement& p : MenuPlacements) names.insert(p.name);
    // A set drops duplicates, so its size equals the table's count only if no name occurs twice.
    EXPECT_EQ(names.size(), static_cast<size_t>(MenuPlacementCount));
    ASSERT_NE(FindMenuPlacement("adove"), nullptr);
    EXPECT_EQ(FindMenuPlacement("adove")->column, 11);
    EXPECT_EQ(FindMenuPlacement("adove")->row, 10);
    EXPECT_EQ(FindMenuPlacement("nessuno"), nullptr);
}

// The menu file that goes with the program.
TEST_F(MenuLoaderTest, ShippedMenuFileLoadsAndFitsWhereEachMenuIsShown) {
    LoadMenus(ShippedMenuFile().c_str());
    const std::map<std::string, int> counts = {
        {"principale", 4}, {"file", 5},     {"eprom", 12}, {"ram", 7},  {"impostazioni", 8}, {"velocita", 5},
        {"colori", 4},     {"tarature", 8}, {"dadove", 2}, {"adove", 2}, {"tipieprom", 5}};
    for (const MenuPlacement& p : MenuPlacements) {
        Menu* m = Find(p.name);
        ASSERT_NE(m, nullptr) << p.name;
        // A placement without an entry in the map makes at() throw, which fails the test, so a new
        // menu needs its count added here.
        EXPECT_EQ(m->itemCount, counts.at(p.name)) << p.name;
        if (m->width == 0) {
            EXPECT_EQ(p.column, 1) << p.name;
        } else {
            // The right frame is at column + width + 1 and the bottom frame at row + itemCount +
            // 1. For adove, at row 10 with two items, the bottom frame is on row 13.
            EXPECT_LE(p.column + m->width + 1, 80) << p.name;
            EXPECT_LE(p.row + m->itemCount + 1, 25) << p.name;
        }
        // Every item can be reached by a letter of its own: with the first
        // match winning, a letter taken by an earlier item would be lost.
        std::set<char> taken;
        for (int i = 0; i < m->itemCount; i++) {
            ASSERT_NE(m->items[i].hotLetters[0], '\0') << p.name << " item " << i;
            // insert returns false in second when an earlier item already has the letter. Only the
            // first recorded letter counts, which is the last one marked in the text.
            EXPECT_TRUE(taken.insert(m->items[i].hotLetters[0]).second) << p.name << " item " << i;
        }
    }
    EXPECT_EQ(Find("principale")->width, 0);
    // Each bar item starts above the drop-down it opens.
    Menu* bar = Find("principale");
    const char* dropDowns[] = {"file", "eprom", "ram", "impostazioni"};
    // Column 1 holds the bar's frame, so the first item starts at 2.
    int column = 2;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(column, FindMenuPlacement(dropDowns[i])->column) << dropDowns[i];
        // Items follow each other without a gap and length leaves out the marks, so the sum is the
        // next item's first column: a first item of 6 cells puts the second at column 8.
        column += bar->items[i].length;
    }
}

}  // namespace
