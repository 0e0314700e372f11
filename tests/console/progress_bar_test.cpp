// The progress bar as a user sees it on the "Adding " row.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "console/progress_bar.h"
#include "tests/support/support.h"
#include "tests/support/fake_screen.h"

namespace peldra {
namespace {

using test::Cells;

// What a run holds for the bar.
struct BarRun {
    ProgressState Progress;
    peldra::Console Console;
};

// A run on an 80 by 25 screen that has shown "Adding " and the name on
// row 2; the cursor stands on row 3.
class Bar : public ::testing::Test {
protected:
    void Start(const std::string& name, long long frame_interval_ns = 0) {
        state = BarRun{};
        vt.emplace(80, 25);
        ConsoleSetup setup;
        setup.Output = ConsoleOutput::Screen;
        setup.FrameIntervalNs = frame_interval_ns;
        state.Console = Console(setup, *vt);
        StartAdding(state.Progress, state.Console, name);
    }
    void Lines(int count) {
        for (int i = 0; i < count; ++i) ShowProgress(state.Progress, state.Console);
        Show();
    }
    void Show() { ASSERT_EQ(vt->Unknown(), ""); }
    // Writes a line where the cursor stands: column 1 of `row`.
    void NextLineOn(int row) {
        EXPECT_EQ(state.Console.CursorRow(), row);
        state.Console.WriteLine("next");
        Show();
        EXPECT_EQ(vt->Row(row), "next") << "each redraw ends at column 1 of the row below";
    }
    std::optional<test::FakeScreen> vt;
    BarRun state;
};

TEST_F(Bar, GrowsAndShrinksEveryFortyLines) {
    struct Case {
        int lines;
        int filled;
    };
    const Case cases[] = {{39, -1}, {40, 0}, {80, 1}, {1640, 40}, {1680, 39}, {2040, 30}, {3240, 0}, {3280, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Start("NOTES.PDX");
        Lines(c.lines);
        const std::string adding = "Adding NOTES.PDX";
        if (c.filled < 0) {
            EXPECT_EQ(vt->Row(2), adding) << "no redraw yet";
        } else {
            EXPECT_EQ(vt->Row(2), adding + (c.filled > 0 ? "   " + Cells(c.filled) : ""));
        }
        NextLineOn(3);
    }
}

TEST_F(Bar, TheFieldStartsThreeColumnsAfterTheName) {
    Start("ABCDEFGH.PDX");  // 12 characters
    Lines(1640);
    EXPECT_EQ(vt->CellAt(2, 22), " ");
    for (int column = 23; column <= 62; ++column) EXPECT_EQ(vt->CellAt(2, column), "■") << column;
    EXPECT_EQ(vt->CellAt(2, 63), " ");
}

TEST_F(Bar, ANameTooLongForTheFieldCutsItAtTheEdge) {
    struct Case {
        std::size_t name_length;
        int last_filled;  // column of the last filled cell after 1,640 lines; 0: none
    };
    const Case cases[] = {{30, 80}, {31, 80}, {60, 80}, {69, 80}, {70, 0}, {120, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_length);
        Start(std::string(c.name_length, 'N'));
        const int below = state.Console.CursorRow();
        Lines(40);
        Lines(1600);
        EXPECT_EQ(state.Console.CursorRow(), below) << "the cursor stays on the row below";
        if (c.last_filled > 0) {
            const int first = static_cast<int>(c.name_length) + 11;
            for (int column = first; column <= c.last_filled; ++column)
                EXPECT_EQ(vt->CellAt(2, column), "■") << column;
            EXPECT_EQ(vt->CellAt(2, first - 1), " ");
        } else {
            EXPECT_EQ(vt->Row(below - 1).find("■"), std::string::npos) << "no column left: not drawn";
        }
        EXPECT_EQ(vt->Row(below), "");
        NextLineOn(below);
    }
}

TEST(BarOnAStream, NothingIsDrawnAndTheRunGoesOn) {
    test::FakeScreen screen;
    BarRun state;
    ConsoleSetup setup;
    state.Console = Console(setup, screen);
    StartAdding(state.Progress, state.Console, "OUT");
    EXPECT_EQ(screen.Sent, "\r\nAdding OUT\r\n");
    screen.Sent.clear();
    for (int i = 0; i < 40 * 30; ++i) ShowProgress(state.Progress, state.Console);
    EXPECT_EQ(screen.Sent, "");
    EXPECT_TRUE(screen.Calls.empty());
    EXPECT_EQ(state.Progress.BarLength, 30);
}

TEST_F(Bar, EachRedrawIsOneFrameOfTheCellsThatChange) {
    Start("OUT");
    const int before = vt->Frames;
    vt->ClearCalls();
    Lines(40 * 3);
    EXPECT_EQ(vt->Frames - before, 3);
    std::size_t glyphs = 0;
    for (const std::string& call : vt->Calls)
        if (call.rfind("Put ", 0) == 0)
            for (const char byte : call.substr(4)) glyphs += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    EXPECT_EQ(glyphs, 40u + 1 + 1) << "the field once, then only the cells that change";
    EXPECT_EQ(vt->CellAt(2, 14), "■");
    EXPECT_EQ(vt->CellAt(2, 15), "■");
}

// However fast the lines come, the terminal gets at most one frame a
// display interval, and the latest state before anything else.
TEST_F(Bar, AtMostOneFrameAnIntervalAndTheLatestStateBeforeAnythingElse) {
    Start("OUT", 1'000);
    for (int i = 0; i < 40 * 3; ++i) ShowProgress(state.Progress, state.Console);
    EXPECT_EQ(vt->Row(2), "Adding OUT") << "one frame: an empty field";
    vt->Now += 1'000;
    for (int i = 0; i < 40; ++i) ShowProgress(state.Progress, state.Console);
    EXPECT_EQ(vt->Row(2), "Adding OUT   " + Cells(3)) << "once the interval has passed, the next frame";

    Start("OUT", 3'600'000'000'000LL);  // an hour: only the first frame is due
    int frames = vt->Frames;
    for (int i = 0; i < 40 * 41; ++i) ShowProgress(state.Progress, state.Console);
    EXPECT_EQ(vt->Frames - frames, 1) << "41 redraws, one frame";
    EXPECT_EQ(state.Progress.BarLength, 39) << "the state is counted as ever";
    EXPECT_EQ(vt->Row(2), "Adding OUT") << "the first frame";
    frames = vt->Frames;
    state.Console.WriteLine("done");
    EXPECT_EQ(vt->Frames - frames, 1) << "the latest bar and the text in one frame";
    EXPECT_EQ(vt->Row(2), "Adding OUT   " + Cells(40));
    EXPECT_EQ(vt->Row(3), "done");
    Show();
}

}  // namespace
}  // namespace peldra
