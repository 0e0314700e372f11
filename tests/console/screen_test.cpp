// The console on a screen: what a user sees after each operation, shown by
// a driver that keeps the screen's cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "console/console.h"
#include "platform/common.h"
#include "tests/support/support.h"
#include "tests/support/fake_screen.h"

namespace peldra {
namespace {

// An 80 by 25 screen whose rows read "row 1" to "row 25" before the run.
class Screen : public ::testing::Test {
protected:
    void Start(int row, int column, bool utf8 = false) {
        console = Console();
        vt.emplace(80, 25);
        for (int r = 1; r <= 25; ++r) vt->SetRow(r, "row " + std::to_string(r));
        vt->PlaceCursor(row, column);
        ConsoleSetup setup;
        setup.Output = ConsoleOutput::Screen;
        setup.Utf8 = utf8;
        setup.Row = row;
        setup.Column = column;
        console = Console(setup, *vt);
    }
    void Show() {
        vt->ClearCalls();
        EXPECT_EQ(vt->Unknown(), "") << "calls that broke the driver's rules";
    }
    // The driver's calls since the last Show.
    std::string Drawn() const {
        std::string calls;
        for (const std::string& call : vt->Calls) calls += call + "; ";
        return calls;
    }
    // The model's cursor at `row`, `column`: the terminal's cursor is left
    // there, and a column past the edge is a wrap that waits, so the next
    // character goes to the next row.
    void Cursor(int row, int column) {
        Show();
        EXPECT_EQ(vt->CursorRow(), row);
        EXPECT_EQ(vt->CursorColumn(), std::min(column, 80));
        EXPECT_EQ(console.CursorRow(), column <= 80 ? row : std::min(row + 1, 24));
    }

    std::optional<test::FakeScreen> vt;
    Console console;
};

TEST_F(Screen, AFullRowWaitsForTheNextCharacterToWrap) {
    Start(1, 1);
    console.WriteText(std::string(80, 'a'));
    Show();
    EXPECT_EQ(vt->Row(1), std::string(80, 'a'));
    EXPECT_EQ(vt->Row(2), "row 2") << "the wrap waits";
    Cursor(1, 81);
    EXPECT_EQ(console.CursorRow(), 2);
    console.WriteLine("");
    console.WriteText("b");
    Show();
    EXPECT_EQ(vt->Row(2), "bow 2") << "the line end after a full row leaves no empty row";
    Cursor(2, 2);

    // On the bottom row of the text area the next row is the same row,
    // scrolled.
    Start(24, 1);
    console.WriteText(std::string(80, 'c'));
    EXPECT_EQ(console.CursorRow(), 24);
    console.WriteText("d");
    Show();
    EXPECT_EQ(vt->Row(23), std::string(80, 'c'));
    EXPECT_EQ(vt->Row(24), "d");
    EXPECT_EQ(vt->Row(25), "row 25");
}

TEST_F(Screen, TheFitRule) {
    struct Case {
        const char* reason;
        int column;
        std::size_t length;
        int first_row;      // where the text starts
        int first_column;
        int end_row;        // the cursor afterwards
        int end_column;
    };
    const Case cases[] = {
        {"100 bytes from column 1 wrap after 80", 1, 100, 5, 1, 6, 21},
        {"10 bytes with room 6 start on the next row", 75, 10, 6, 1, 6, 11},
        {"10 bytes with room 10 fit and fill the row", 71, 10, 5, 71, 5, 81},
        {"90 bytes from column 5 start on the next row and wrap", 5, 90, 6, 1, 7, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Start(5, c.column);
        console.WriteText(std::string(c.length, 'x'));
        Show();
        Cursor(c.end_row, c.end_column);
        EXPECT_EQ(vt->CellAt(c.first_row, c.first_column), "x");
        if (c.first_column > 1) {
            EXPECT_NE(vt->CellAt(c.first_row, c.first_column - 1), "x");
        }
        if (c.first_row == 6) {
            EXPECT_EQ(vt->Row(5), "row 5") << "nothing is left on the row before";
        }
    }
}

TEST_F(Screen, WhileTheWrapWaitsAnEmptyTextChangesNothing) {
    Start(3, 1);
    console.WriteText(std::string(80, 'a'));
    Show();
    console.WriteText("");
    EXPECT_EQ(Drawn(), "");
    Cursor(3, 81);
    console.WriteText("next");
    Show();
    EXPECT_EQ(vt->Row(4), "next4");
    Cursor(4, 5);
}

TEST_F(Screen, ScrollingLeavesTheLastRowAlone) {
    Start(24, 1);
    console.WriteLine("last");
    Show();
    EXPECT_EQ(vt->Row(1), "row 2");
    EXPECT_EQ(vt->Row(22), "row 23");
    EXPECT_EQ(vt->Row(23), "last24");
    EXPECT_EQ(vt->Row(24), "");
    EXPECT_EQ(vt->Row(25), "row 25");
    Cursor(24, 1);
}

TEST_F(Screen, ARunStartedOnTheLastRowScrollsOnceAtTheFirstTouch) {
    Start(25, 1);
    EXPECT_EQ(console.CursorRow(), 24);
    EXPECT_EQ(Drawn(), "") << "nothing is shown before the first touch";
    console.WriteText("first");
    Show();
    EXPECT_EQ(vt->Row(1), "row 2");
    EXPECT_EQ(vt->Row(23), "row 24");
    EXPECT_EQ(vt->Row(24), "first");
    EXPECT_EQ(vt->Row(25), "row 25");
    EXPECT_FALSE(vt->CursorVisible()) << "hidden from the first touch";
    console.WriteLine("");
    console.WriteText("second");
    Show();
    EXPECT_EQ(vt->Row(23), "first") << "the pending scroll happened once only";
    EXPECT_EQ(vt->Row(24), "second");
    EXPECT_EQ(vt->Row(25), "row 25");
}

// Writing never moves the cursor onto the last row: a line end on the
// text area's bottom row scrolls the text area alone.
TEST_F(Screen, TheLastRowIsNeverWrittenOn) {
    Start(23, 3);
    console.WriteText(std::string(78, 'z'));
    console.WriteText("wrapped");
    console.WriteLine("");
    console.WriteLine("after");
    Show();
    EXPECT_EQ(vt->Row(21), "ro" + std::string(78, 'z')) << "the text area scrolled at each line end on its bottom row";
    EXPECT_EQ(vt->Row(22), "wrapped");
    EXPECT_EQ(vt->Row(23), "after");
    EXPECT_EQ(vt->Row(24), "");
    EXPECT_EQ(vt->Row(25), "row 25") << "the last row is left alone";
    Cursor(24, 1);
}

// A text never drives the terminal: a name holding a bell, a form feed or
// a cursor movement shows it as a glyph in one cell.
TEST_F(Screen, ControlBytesOfATextShowAsGlyphs) {
    struct Case {
        const char* reason;
        char byte;
        const char* glyph;
    };
    const Case cases[] = {
        {"BEL does not ring", '\a', "•"},        {"TAB writes no blanks", '\t', "○"},
        {"LF ends no line", '\n', "◙"},          {"VT does not home", '\v', "♂"},
        {"FF clears nothing", '\f', "♀"},        {"CR ends no line", '\r', "♪"},
        {"ESC starts no sequence", '\x1b', "←"}, {"1Ch does not move right", '\x1c', "∟"},
        {"1Dh does not move left", '\x1d', "↔"}, {"1Eh does not move up", '\x1e', "▲"},
        {"1Fh does not move down", '\x1f', "▼"},  {"7Fh is the house", '\x7f', "⌂"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Start(5, 9);
        console.WriteText(std::string("a") + c.byte + "b");
        Show();
        EXPECT_EQ(vt->Row(4), "row 4");
        EXPECT_EQ(vt->Row(5), std::string("row 5   a") + c.glyph + "b");
        Cursor(5, 12);
    }
}

TEST_F(Screen, EveryOtherByteShowsItsGlyph) {
    Start(1, 1);
    std::string characters;
    for (int byte = 0; byte < 256; ++byte) {
        const bool control = byte == 0x07 || byte == 0x09 || byte == 0x0A || byte == 0x0B || byte == 0x0C ||
                             byte == 0x0D || (byte >= 0x1C && byte <= 0x1F);
        if (!control) characters += static_cast<char>(byte);
    }
    ASSERT_EQ(characters.size(), 246u);
    console.WriteText(characters);
    Show();  // no raw control byte or escape reaches the terminal
    // 00h to 06h, 08h, 0Eh to 1Bh on row 1, then 20h on.
    EXPECT_EQ(vt->CellAt(1, 1), " ");
    EXPECT_EQ(vt->CellAt(1, 2), "☺");
    EXPECT_EQ(vt->CellAt(1, 8), "◘") << "08h is a character";
    EXPECT_EQ(vt->CellAt(1, 22), "←") << "1Bh (ESC) is a character";
    EXPECT_EQ(vt->CellAt(1, 23), " ");
    EXPECT_EQ(vt->CellAt(1, 24), "!");
    EXPECT_EQ(vt->Row(2).substr(0, 6), "Z[\\]^_");  // 5Ah on at column 1 of row 2
    EXPECT_EQ(vt->CellAt(2, 38), "⌂");
    EXPECT_EQ(vt->CellAt(2, 39), "Ç");
    EXPECT_EQ(vt->CellAt(4, 5), "■") << "FEh";
    EXPECT_EQ(vt->CellAt(4, 6), "\u00A0");
    Cursor(4, 7);
}

TEST_F(Screen, TheCursorIsHiddenFromTheFirstTouchAndTheWrapIsTheModelsOwn) {
    Start(2, 1);
    EXPECT_EQ(console.CursorRow(), 2);
    console.WriteText("");
    EXPECT_EQ(Drawn(), "") << "an empty text does not touch the screen";
    console.WriteText("x");
    Show();
    EXPECT_FALSE(vt->CursorVisible()) << "the screen is touched";
    EXPECT_EQ(vt->ScrollTop(), 1);
    EXPECT_EQ(vt->ScrollBottom(), 24);
}

// In a UTF-8 locale a name's characters take their cells: the fit rule
// counts cells, and a character two cells wide never straddles the edge.
TEST_F(Screen, CharactersTakeTheirCells) {
    Start(5, 1, true);
    std::string name;
    for (int i = 0; i < 73; ++i) name += "\xC3\xA9";  // é, 146 bytes in 73 cells
    console.WriteText("Adding ");
    console.WriteLine(name);
    Show();
    std::string shown;
    for (int i = 0; i < 73; ++i) shown += "é";
    EXPECT_EQ(vt->Row(5), "Adding " + shown) << "80 cells fit on the row";
    Cursor(6, 1);

    // The test's terminal gives every character one cell, so the cells are
    // told by where the characters land and by the row the next one takes.
    console.WriteLine("");
    console.WriteText(std::string(79, '.'));
    console.WriteText("\xE6\x97\xA5");
    Show();
    {
        SCOPED_TRACE("a wide character in the last column goes to the next row");
        EXPECT_EQ(vt->CellAt(7, 80), " ") << "nothing in the last column";
        EXPECT_EQ(vt->CellAt(8, 1), "日");
        EXPECT_EQ(console.CursorRow(), 8);
    }
    console.WriteLine("");
    console.WriteText(std::string(78, '.'));
    console.WriteText("\xE6\x97\xA5");
    Show();
    {
        SCOPED_TRACE("two cells left: it fits, and fills the row");
        EXPECT_EQ(vt->CellAt(9, 79), "日");
        EXPECT_EQ(console.CursorRow(), 10) << "the wrap waits";
    }
}

TEST(StreamOutput, NoScreenIsTouchedAndTheRowStays) {
    test::FakeScreen screen;
    ConsoleSetup setup;
    Console console(setup, screen);
    const int row = console.CursorRow();
    console.WriteText("Adding ");
    console.WriteLine(std::string(75, 'n'));
    EXPECT_EQ(console.CursorRow(), row);
    EXPECT_EQ(screen.Sent, "Adding \r\n" + std::string(75, 'n') + "\r\n");
    EXPECT_TRUE(screen.Calls.empty()) << "nothing is drawn";
}

}  // namespace
}  // namespace peldra
