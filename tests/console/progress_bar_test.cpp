// The progress bar as a user sees it on the "Adding " row.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "console/progress_bar.h"
#include "tests/support/support.h"
#include "tests/support/vt_screen.h"

namespace peldra {
namespace {

using test::Cells;

// What a run holds for the bar.
struct BarRun {
    ProgressState Progress;
    ConsoleState Console;
};

// A screen of 80 by 25 on one end of a packet socket, where each write is
// one packet, that has been shown "Adding OUT" on row 2.
void StartOnAPacketSocket(BarRun& state, int socket, long long frame_interval_ns = 0) {
    ConsoleSetup setup;
    setup.Output = ConsoleOutput::Screen;
    setup.Out.Fd = socket;
    setup.FrameIntervalNs = frame_interval_ns;
    state.Console = ConsoleState(setup);
    StartAdding(state.Progress, state.Console, "OUT");
}

// A run on an 80 by 25 screen that has shown "Adding " and the name on
// row 2; the cursor stands on row 3.
class Bar : public ::testing::Test {
protected:
    void Start(const std::string& name) {
        ConsoleSetup setup;
        setup.Output = ConsoleOutput::Screen;
        setup.Out.Kept = &sent;
        state.Console = ConsoleState(setup);
        StartAdding(state.Progress, state.Console, name);
    }
    void Lines(int count) {
        for (int i = 0; i < count; ++i) ShowProgress(state.Progress, state.Console);
        Show();
    }
    void Show() {
        vt.Feed(sent);
        sent.clear();
        ASSERT_EQ(vt.Unknown(), "");
    }
    // Writes a line where the cursor stands: column 1 of `row`.
    void NextLineOn(int row) {
        EXPECT_EQ(state.Console.CursorRow(), row);
        state.Console.WriteLine("next");
        Show();
        EXPECT_EQ(vt.Row(row), "next") << "each redraw ends at column 1 of the row below";
    }
    std::string sent;
    BarRun state;
    test::VtScreen vt{80, 25};
};

TEST_F(Bar, GrowsAndShrinksEveryFortyLines) {
    struct Case {
        int lines;
        int filled;
    };
    const Case cases[] = {{39, -1}, {40, 0}, {80, 1}, {1640, 40}, {1680, 39}, {2040, 30}, {3240, 0}, {3280, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        state = BarRun{};
        vt = test::VtScreen{80, 25};
        sent.clear();
        Start("NOTES.PDX");
        Lines(c.lines);
        const std::string adding = "Adding NOTES.PDX";
        if (c.filled < 0) {
            EXPECT_EQ(vt.Row(2), adding) << "no redraw yet";
        } else {
            EXPECT_EQ(vt.Row(2), adding + (c.filled > 0 ? "   " + Cells(c.filled) : ""));
        }
        NextLineOn(3);
    }
}

TEST_F(Bar, TheFieldStartsThreeColumnsAfterTheName) {
    Start("ABCDEFGH.PDX");  // 12 characters
    Lines(1640);
    EXPECT_EQ(vt.CellAt(2, 22), " ");
    for (int column = 23; column <= 62; ++column) EXPECT_EQ(vt.CellAt(2, column), "■") << column;
    EXPECT_EQ(vt.CellAt(2, 63), " ");
}

TEST_F(Bar, ANameTooLongForTheFieldCutsItAtTheEdge) {
    struct Case {
        std::size_t name_length;
        int last_filled;  // column of the last filled cell after 1,640 lines; 0: none
    };
    const Case cases[] = {{30, 80}, {31, 80}, {60, 80}, {69, 80}, {70, 0}, {120, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_length);
        state = BarRun{};
        vt = test::VtScreen{80, 25};
        sent.clear();
        Start(std::string(c.name_length, 'N'));
        const int below = state.Console.CursorRow();
        Lines(40);
        Lines(1600);
        EXPECT_EQ(state.Console.CursorRow(), below) << "the cursor stays on the row below";
        if (c.last_filled > 0) {
            const int first = static_cast<int>(c.name_length) + 11;
            for (int column = first; column <= c.last_filled; ++column)
                EXPECT_EQ(vt.CellAt(2, column), "■") << column;
            EXPECT_EQ(vt.CellAt(2, first - 1), " ");
        } else {
            EXPECT_EQ(vt.Row(below - 1).find("■"), std::string::npos) << "no column left: not drawn";
        }
        EXPECT_EQ(vt.Row(below), "");
        NextLineOn(below);
    }
}

TEST(BarOnAStream, NothingIsDrawnAndTheRunGoesOn) {
    BarRun state;
    std::string sent;
    ConsoleSetup setup;
    setup.Out.Kept = &sent;
    state.Console = ConsoleState(setup);
    StartAdding(state.Progress, state.Console, "OUT");
    EXPECT_EQ(sent, "\r\nAdding OUT\r\n");
    sent.clear();
    for (int i = 0; i < 40 * 30; ++i) ShowProgress(state.Progress, state.Console);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(state.Progress.BarLength, 30);
}

TEST(BarOnATerminal, EachRedrawIsOneWrite) {
    // Each write is one packet on a packet socket, so the packets count
    // the writes.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    BarRun state;
    StartOnAPacketSocket(state, pair[0]);
    char buffer[4096];
    test::VtScreen vt{80, 25};
    ssize_t got;
    while ((got = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        vt.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    for (int i = 0; i < 40 * 3; ++i) ShowProgress(state.Progress, state.Console);
    ::close(pair[0]);
    int writes = 0;
    while ((got = ::recv(pair[1], buffer, sizeof buffer, 0)) > 0) {
        ++writes;
        vt.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        EXPECT_LT(got, 80) << "only the cells that change are sent";
    }
    ::close(pair[1]);
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(vt.CellAt(2, 14), "■");
    EXPECT_EQ(vt.CellAt(2, 15), "■");
    EXPECT_EQ(vt.Unknown(), "");
}

// However fast the lines come, the terminal gets at most one frame a
// display interval, and the latest state before anything else.
TEST(BarOnATerminal, AtMostOneFrameAnIntervalAndTheLatestStateBeforeAnythingElse) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    BarRun state;
    StartOnAPacketSocket(state, pair[0], 3'600'000'000'000LL);  // an hour: only the first frame is due
    test::VtScreen vt{80, 25};
    char buffer[4096];
    const auto take = [&] {
        int writes = 0;
        ssize_t got;
        while ((got = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            ++writes;
            vt.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        return writes;
    };
    ASSERT_GT(take(), 0);
    for (int i = 0; i < 40 * 41; ++i) ShowProgress(state.Progress, state.Console);
    EXPECT_EQ(take(), 1) << "41 redraws, one frame";
    EXPECT_EQ(state.Progress.BarLength, 39) << "the state is counted as ever";
    state.Console.WriteLine("done");
    EXPECT_EQ(take(), 1) << "the latest bar and the text in one write";
    EXPECT_EQ(vt.Row(2), "Adding OUT   " + Cells(40));
    EXPECT_EQ(vt.Row(3), "done");
    EXPECT_EQ(vt.Unknown(), "");
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace peldra
