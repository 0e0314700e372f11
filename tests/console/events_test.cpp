// Resizes, stops and continues as the driver tells them: what the model
// does with the screen, with no terminal at all.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/overwrite_question.h"
#include "tests/support/fake_screen.h"

namespace peldra {
namespace {

using platform::ScreenEvent;
using platform::ScreenEventKind;

ConsoleState OnScreen(test::FakeScreen& screen, int row) {
    ConsoleSetup setup;
    setup.Output = ConsoleOutput::Screen;
    setup.Keyboard = true;
    setup.Row = row;
    return ConsoleState(setup, screen);
}

TEST(Events, AfterAStopThatMovedTheCursorTheQuestionIsAskedAgainOnAFreshRow) {
    test::FakeScreen screen;
    ConsoleState console = OnScreen(screen, 3);
    // The shell wrote meanwhile: the cursor is found on row 10.
    screen.Answer = platform::CursorPlace{10, 1};
    screen.EventsInWaitsOnly = true;
    screen.Events.push_back({ScreenEventKind::Continued, {}, true});
    screen.Key("y");
    EXPECT_EQ(AskOverwrite(console, "out.pdx", ""), Answer::Yes);
    EXPECT_EQ(screen.Row(4), "OUT.PDX already exists. Overwrite (y/n)?") << "asked first where the run stood";
    EXPECT_EQ(screen.Row(10), "OUT.PDX already exists. Overwrite (y/n)?") << "and again below what the shell wrote";
    EXPECT_EQ(console.CursorRow(), 11);
    EXPECT_EQ(screen.Unknown(), "");
}

TEST(Events, AStopThatFindsTheCursorWhereItWasLeftChangesNothing) {
    test::FakeScreen screen;
    ConsoleState console = OnScreen(screen, 3);
    console.WriteLine("abc");
    screen.Answer = platform::CursorPlace{4, 1};
    screen.Events.push_back({ScreenEventKind::Continued, {}, true});
    screen.ClearCalls();
    console.WriteText("x");
    for (const std::string& call : screen.Calls) EXPECT_NE(call, "Put abc") << "nothing is written again";
    EXPECT_EQ(screen.Row(3), "abc");
    EXPECT_EQ(screen.Row(4), "x");
}

TEST(Events, AScreenResizedBelowThreeRowsIsGivenBackAndWrittenAsAStream) {
    test::FakeScreen screen;
    ConsoleState console = OnScreen(screen, 3);
    console.WriteText("abc");
    screen.Resize(80, 2);
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    console.WriteLine("after");
    EXPECT_TRUE(screen.Released) << "the text area and the cursor are given back";
    EXPECT_EQ(screen.Sent, "\r\nafter\r\n") << "on a row of its own, then as a stream";
    console.MoveCursor(1, 1);
    EXPECT_EQ(screen.Sent, "\r\nafter\r\n") << "a stream has no cursor to move";
}

TEST(Events, AWiderScreenWithTheCursorInPlaceKeepsWhatItShows) {
    test::FakeScreen screen;
    ConsoleState console = OnScreen(screen, 3);
    console.WriteLine("abc");
    screen.Resize(100, 30);
    screen.Answer = platform::CursorPlace{4, 1};
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    screen.ClearCalls();
    console.WriteText(std::string(90, 'w'));
    EXPECT_EQ(screen.Calls[0], "AskCursor");
    EXPECT_EQ(screen.ScrollBottom(), 29) << "the text area takes the new height";
    EXPECT_EQ(screen.Row(3), "abc");
    EXPECT_EQ(screen.Row(4), std::string(90, 'w')) << "the new width holds the item";
    EXPECT_EQ(screen.Unknown(), "");
}

}  // namespace
}  // namespace peldra
