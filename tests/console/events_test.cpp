// Resizes, stops and continues as the driver tells them: what the model
// does with the screen, with no terminal at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/overwrite_question.h"
#include "console/progress_bar.h"
#include "tests/support/fake_screen.h"
#include "tests/support/support.h"

namespace peldra {
namespace {

using platform::ScreenEvent;
using platform::ScreenEventKind;

Console OnScreen(test::FakeScreen& screen, int row) {
    ConsoleSetup setup;
    setup.Output = ConsoleOutput::Screen;
    setup.Keyboard = true;
    setup.Row = row;
    return Console(setup, screen);
}

TEST(Events, AfterAStopThatMovedTheCursorTheQuestionIsAskedAgainOnAFreshRow) {
    test::FakeScreen screen;
    Console console = OnScreen(screen, 3);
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
    Console console = OnScreen(screen, 3);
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
    Console console = OnScreen(screen, 3);
    console.WriteText("abc");
    screen.Resize(80, 2);
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    console.WriteLine("after");
    EXPECT_TRUE(screen.Released) << "the text area and the cursor are given back";
    EXPECT_EQ(screen.Sent, "\r\nafter\r\n") << "on a row of its own, then as a stream";
}

TEST(Events, AWiderScreenWithTheCursorInPlaceKeepsWhatItShows) {
    test::FakeScreen screen;
    Console console = OnScreen(screen, 3);
    console.WriteLine("abc");
    screen.Resize(100, 30);
    screen.Answer = platform::CursorPlace{4, 1};
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    screen.ClearCalls();
    console.WriteText(std::string(90, 'w'));
    EXPECT_EQ(screen.ScrollBottom(), 29) << "the text area takes the new height";
    EXPECT_EQ(screen.Row(3), "abc");
    EXPECT_EQ(screen.Row(4), std::string(90, 'w')) << "the new width holds the item";
    EXPECT_EQ(screen.Unknown(), "");
}

constexpr long long Interval = 1'000'000'000LL / 30;

// The console on a screen of `width` by 25 with the "Adding" line of
// NOTES.PDX written from row 3 and the bar of `filled` cells drawn on it.
Console Adding(test::FakeScreen& screen, int width, int filled, ProgressState& progress) {
    ConsoleSetup setup;
    setup.Output = ConsoleOutput::Screen;
    setup.Keyboard = true;
    setup.Width = width;
    setup.Row = 3;
    Console console(setup, screen);
    StartAdding(progress, console, "notes.pdx");
    console.ShowBar(progress.BarColumn, filled, BarWidth);
    return console;
}

// Where the console left the terminal's cursor: what the terminal tells
// when it moved nothing.
void AnswerWhereLeft(test::FakeScreen& screen) {
    screen.Answer = platform::CursorPlace{screen.CursorRow(), screen.CursorColumn()};
}

// The rows that show `text`.
std::vector<int> RowsWith(const test::FakeScreen& screen, const std::string& text, int height = 25) {
    std::vector<int> rows;
    for (int row = 1; row <= height; ++row)
        if (screen.Row(row).find(text) != std::string::npos) rows.push_back(row);
    return rows;
}

int Count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Every combination of narrower or wider and shorter or taller, one after
// another and each from the start, at the question and with the bar: the
// model keeps only the cells that are still there (the sanitizer build
// finds a read outside it).
TEST(Events, TheModelNeverReadsOutsideItselfWhateverTheSizes) {
    const std::vector<std::pair<int, int>> sizes = {{60, 40}, {60, 15}, {100, 40}, {100, 15}, {12, 3},
                                                    {255, 255}, {3, 3}, {80, 25}, {1, 30}, {200, 4}};
    for (const bool bar : {false, true}) {
        SCOPED_TRACE(bar ? "with the bar" : "at the question");
        test::FakeScreen screen;
        ProgressState progress;
        Console console = bar ? Adding(screen, 80, 10, progress) : OnScreen(screen, 3);
        if (!bar) console.WriteLine("NOTES.PDX already exists. Overwrite (y/n)?");
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            AnswerWhereLeft(screen);
            screen.Resize(width, height);
            screen.Events.push_back({ScreenEventKind::Resized, {}, false});
            console.WriteText("");  // waits until the size has held
            if (bar) {
                screen.Now += 2 * Interval;
                console.ShowBar(progress.BarColumn, 11, BarWidth);
            }
            EXPECT_EQ(screen.Unknown(), "");
        }
    }
}

TEST(Events, AResizeIsActedOnOnceTheSizeHasHeldForADisplayInterval) {
    test::FakeScreen screen;
    ProgressState progress;
    Console console = Adding(screen, 80, 10, progress);
    AnswerWhereLeft(screen);
    screen.Resize(70, 25);
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    screen.ClearCalls();
    screen.Now += Interval / 2;
    console.ShowBar(progress.BarColumn, 11, BarWidth);
    EXPECT_EQ(Count(screen.Calls, "AskCursor"), 0) << "not yet asked";
    EXPECT_TRUE(screen.Calls.empty()) << "nothing drawn while the size may still change";
    // Another size within the interval: the wait starts again.
    screen.Resize(75, 25);
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    screen.Now += Interval * 3 / 4;
    console.ShowBar(progress.BarColumn, 12, BarWidth);
    EXPECT_EQ(Count(screen.Calls, "AskCursor"), 0) << "the interval counts from the last resize";
    screen.Now += Interval;
    console.ShowBar(progress.BarColumn, 13, BarWidth);
    EXPECT_GT(Count(screen.Calls, "AskCursor"), 0);
    screen.Now += Interval;
    console.ShowBar(progress.BarColumn, 14, BarWidth);
    EXPECT_EQ(screen.Row(4), "Adding NOTES.PDX   " + test::Cells(14)) << "drawn once the size held";
    EXPECT_EQ(screen.Unknown(), "");
}

TEST(Events, AnAnswerIsNotTakenWhereAResizeCameAfterItsQuestion) {
    test::FakeScreen screen;
    Console console = OnScreen(screen, 3);
    console.WriteLine("abc");
    screen.Resize(100, 30);
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    // The first answer is of a size the terminal no longer has.
    int asked = 0;
    screen.Answer = platform::CursorPlace{20, 50};
    screen.WhileAsked = [&] {
        if (++asked == 1) screen.Events.push_back({ScreenEventKind::Resized, {}, false});
        if (asked > 1) screen.Answer = platform::CursorPlace{4, 1};
    };
    console.WriteText("x");
    EXPECT_GT(asked, 1) << "asked again once the new size held";
    EXPECT_EQ(screen.Row(3), "abc");
    EXPECT_EQ(screen.Row(4), "x") << "written where the later answer put the cursor";
    EXPECT_EQ(screen.Row(20), "");
}

TEST(Events, ASizeShownButNotYetToldIsWaitedFor) {
    test::FakeScreen screen;
    Console console = OnScreen(screen, 3);
    console.WriteLine("abc");
    screen.Resize(60, 25);
    screen.Shown = platform::ScreenSize{40, 25};  // a window edge still moving
    screen.Answer = platform::CursorPlace{4, 1};
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    int asked = 0;
    screen.WhileAsked = [&] {
        // The terminal tells the size it shows after a few questions.
        if (++asked == 3) screen.Resize(40, 25);
    };
    console.WriteText(std::string(45, 'w'));
    EXPECT_GE(asked, 3);
    EXPECT_EQ(screen.Row(4), std::string(40, 'w')) << "the width shown, not the one told first";
    EXPECT_EQ(screen.Row(5), "wwwww");
    EXPECT_EQ(screen.Unknown(), "");
}

TEST(Events, InTheBackgroundNothingIsAskedOrDrawnAndTheForegroundRedrawsOnce) {
    test::FakeScreen screen;
    ProgressState progress;
    Console console = Adding(screen, 80, 10, progress);
    // Stopped, then sent on in the background: continued after a stop.
    screen.Foreground = false;
    screen.Events.push_back({ScreenEventKind::Continued, {}, true});
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    screen.ClearCalls();
    for (int filled = 11; filled < 20; ++filled) {
        screen.Now += Interval;
        console.ShowBar(progress.BarColumn, filled, BarWidth);
    }
    EXPECT_TRUE(screen.Calls.empty()) << "the background gets nothing";
    // Brought to the foreground while it runs: no signal comes.
    screen.Foreground = true;
    screen.Answer = platform::CursorPlace{12, 1};  // the shell wrote meanwhile
    screen.Now += Interval;
    console.ShowBar(progress.BarColumn, 20, BarWidth);
    screen.Now += Interval;
    console.ShowBar(progress.BarColumn, 21, BarWidth);
    EXPECT_EQ(Count(screen.Calls, "TakeAgain"), 1) << "the terminals taken again, once";
    EXPECT_EQ(RowsWith(screen, "Adding NOTES.PDX"), (std::vector<int>{4, 12})) << "written again once, below";
    EXPECT_EQ(screen.Row(12), "Adding NOTES.PDX   " + test::Cells(21));
    EXPECT_EQ(screen.Unknown(), "");
}

TEST(Events, AFailuresMessageAndKeysInTheBackgroundWaitForTheForeground) {
    test::FakeScreen screen;
    Console console = OnScreen(screen, 3);
    screen.Answer = platform::CursorPlace{3, 1};
    screen.Foreground = false;
    console.StartCopy();  // as a failure's message is written
    console.WriteLine("Error !!!");
    console.StopCopy();
    EXPECT_EQ(screen.ForegroundWaits, 1);
    EXPECT_EQ(screen.Row(3), "Error !!!") << "written once in the foreground";
    screen.Foreground = false;
    screen.Key("y");
    EXPECT_EQ(console.NextKey(), std::optional<std::string>("y"));
    EXPECT_EQ(screen.ForegroundWaits, 2) << "the key too";
}

// A console opened as a run started with & opens it: in the background,
// on a terminal driven as a screen or, where `screen` is false, written as
// a stream.
struct StartedInTheBackground {
    explicit StartedInTheBackground(bool screen_terminal = true) {
        screen.Found.OutputTerminal = true;
        screen.Found.TakesScreen = screen_terminal;
        screen.Found.Keyboard = true;
        screen.Foreground = false;
        console = Console::Open(std::move(owned));
    }
    std::unique_ptr<test::FakeScreen> owned = std::make_unique<test::FakeScreen>();
    test::FakeScreen& screen = *owned;
    Console console;
};

const std::string Description = "PELDRA.  Makes text friendly visible in FX-880P.";

void WriteBanner(Console& console) {
    console.WriteLine("");
    console.WriteLine("PELDRA 1.00");
    console.WriteLine(Description);
}

// The shell's rows after "peldra notes.txt notes.pdx &" and a later "fg",
// with the cursor on the row below them, as the terminal tells it.
void ShellWroteItsLines(test::FakeScreen& screen) {
    screen.SetRow(1, "$ peldra notes.txt notes.pdx &");
    screen.SetRow(2, "[1] 4242");
    screen.SetRow(3, "$ fg");
    screen.SetRow(4, "peldra notes.txt notes.pdx");
    screen.PlaceCursor(5, 1);
    screen.Answer = platform::CursorPlace{5, 1};
}

// The calls that show something or ask the terminal.
int Drawing(const std::vector<std::string>& calls) {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call != "TakeAgain" && call.rfind("WaitForForeground", 0) != 0;
    }));
}

// Started with &, the run formats on: nothing is drawn or asked until it
// is in the foreground, however it gets there; then the banner and the
// "Adding" line with the bar's latest state are written once, where the
// shell left the cursor.
TEST(Events, StartedInTheBackgroundTheRunIsShownOnceInTheForeground) {
    struct Case {
        const char* reason;
        std::vector<ScreenEvent> meanwhile;  // told by the time it is in the foreground
        bool narrower;                       // the pane was made 70 columns wide meanwhile
    };
    const std::vector<Case> cases = {
        {"brought to the foreground while it runs: no signal comes", {}, false},
        {"stopped, then continued in the foreground", {{ScreenEventKind::Continued, {}, true}}, false},
        {"continued without a stop", {{ScreenEventKind::Continued, {}, false}}, false},
        {"resized in the background, then brought back", {{ScreenEventKind::Resized, {}, false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        StartedInTheBackground run;
        test::FakeScreen& screen = run.screen;
        ProgressState progress;
        WriteBanner(run.console);
        StartAdding(progress, run.console, "notes.pdx");
        for (int filled = 0; filled < 10; ++filled) {
            screen.Now += Interval;
            run.console.ShowBar(progress.BarColumn, filled, BarWidth);
        }
        EXPECT_EQ(Drawing(screen.Calls), 0) << "nothing drawn or asked in the background";
        EXPECT_EQ(screen.Frames, 0);
        EXPECT_EQ(screen.ForegroundWaits, 0) << "the run never stops for the terminal";
        ShellWroteItsLines(screen);
        if (c.narrower) screen.Resize(70, 25);
        for (const ScreenEvent& event : c.meanwhile) screen.Events.push_back(event);
        screen.Foreground = true;
        for (int filled = 10; filled < 13; ++filled) {
            screen.Now += Interval;
            run.console.ShowBar(progress.BarColumn, filled, BarWidth);
        }
        EXPECT_EQ(Count(screen.Calls, "TakeAgain"), 1) << "the terminals taken, once";
        EXPECT_EQ(screen.Row(4), "peldra notes.txt notes.pdx") << "the shell's rows stay";
        EXPECT_EQ(screen.Row(5), "");
        EXPECT_EQ(RowsWith(screen, "PELDRA 1.00"), std::vector<int>{6}) << "the banner once, below the shell's";
        EXPECT_EQ(screen.Row(7), Description);
        EXPECT_EQ(screen.Row(8), "");
        EXPECT_EQ(RowsWith(screen, "Adding"), std::vector<int>{9}) << "the Adding line once";
        EXPECT_EQ(screen.Row(9), "Adding NOTES.PDX   " + test::Cells(12)) << "with the bar's latest state";
        EXPECT_EQ(run.console.CursorRow(), 10);
        EXPECT_EQ(screen.Unknown(), "");
    }
}

// A run that ends in the background, before it was ever shown there or
// after a stop sent it there, ends without a word.
TEST(Events, ARunThatEndsInTheBackgroundWritesNothing) {
    struct Case {
        const char* reason;
        bool started_there;
        bool screen_terminal;
    };
    const std::vector<Case> cases = {
        {"started with & on a screen", true, true},
        {"started with & on a terminal written as a stream", true, false},
        {"sent to the background by a stop and bg", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        StartedInTheBackground started(c.screen_terminal);
        test::FakeScreen foreground_screen;
        Console foreground = OnScreen(foreground_screen, 3);
        test::FakeScreen& screen = c.started_there ? started.screen : foreground_screen;
        Console& console = c.started_there ? started.console : foreground;
        ProgressState progress;
        if (!c.started_there) {
            WriteBanner(console);
            screen.Foreground = false;
            screen.Events.push_back({ScreenEventKind::Continued, {}, true});
            screen.ClearCalls();
            screen.Frames = 0;
        } else {
            WriteBanner(console);
        }
        StartAdding(progress, console, "notes.pdx");
        for (int filled = 0; filled < 5; ++filled) {
            screen.Now += Interval;
            console.ShowBar(progress.BarColumn, filled, BarWidth);
        }
        console.Close();
        EXPECT_TRUE(screen.Closed);
        EXPECT_EQ(Drawing(screen.Calls), 0) << "nothing drawn or asked";
        EXPECT_EQ(screen.Frames, 0) << "nothing reached either stream";
        EXPECT_EQ(screen.ForegroundWaits, 0) << "the end does not wait for the foreground";
    }
}

// The question waits for the foreground, started with & or not: the job
// stops; there the banner kept in the background comes first, then the
// question, each once.
TEST(Events, AQuestionInTheBackgroundWaitsForTheForeground) {
    StartedInTheBackground run;
    test::FakeScreen& screen = run.screen;
    WriteBanner(run.console);
    screen.Answer = platform::CursorPlace{3, 1};
    screen.Key("y");
    EXPECT_EQ(AskOverwrite(run.console, "notes.pdx", ""), Answer::Yes);
    EXPECT_EQ(screen.ForegroundWaits, 1) << "the job stops once, for the question";
    ASSERT_FALSE(screen.Calls.empty());
    EXPECT_EQ(screen.Calls.front(), "WaitForForeground") << "nothing drawn before it";
    EXPECT_EQ(RowsWith(screen, "PELDRA 1.00"), std::vector<int>{4});
    EXPECT_EQ(RowsWith(screen, "Overwrite (y/n)?"), std::vector<int>{7}) << "below the banner, once";
    EXPECT_EQ(screen.Row(7), "NOTES.PDX already exists. Overwrite (y/n)?");
    EXPECT_EQ(screen.Unknown(), "");
}

// A terminal written as a stream keeps what it would write in the
// background, and writes it once in the foreground.
TEST(Events, OnATerminalStreamTheTextKeptInTheBackgroundIsWrittenInTheForeground) {
    StartedInTheBackground run(false);
    test::FakeScreen& screen = run.screen;
    ProgressState progress;
    WriteBanner(run.console);
    StartAdding(progress, run.console, "notes.pdx");
    run.console.ShowBar(progress.BarColumn, 0, BarWidth);
    EXPECT_EQ(screen.Sent, "");
    screen.Foreground = true;
    run.console.ShowBar(progress.BarColumn, 1, BarWidth);
    run.console.ShowBar(progress.BarColumn, 2, BarWidth);
    EXPECT_EQ(screen.Sent, "\r\nPELDRA 1.00\r\n" + Description + "\r\n\r\nAdding NOTES.PDX\r\n");
    EXPECT_EQ(Count(screen.Calls, "TakeAgain"), 1) << "the keyboard taken once in the foreground";
    run.console.Close();
    EXPECT_EQ(screen.Sent, "\r\nPELDRA 1.00\r\n" + Description + "\r\n\r\nAdding NOTES.PDX\r\n");
}

// A plain stream (a file, a pipe) gets its text at once, in the
// background too: nothing waits or is kept for a terminal.
TEST(Events, OnAPlainStreamTheBackgroundChangesNothing) {
    auto owned = std::make_unique<test::FakeScreen>();
    test::FakeScreen& screen = *owned;
    screen.Found.Keyboard = true;
    screen.Foreground = false;
    Console console = Console::Open(std::move(owned));
    WriteBanner(console);
    EXPECT_EQ(screen.Sent, "\r\nPELDRA 1.00\r\n" + Description + "\r\n");
    EXPECT_EQ(screen.ForegroundWaits, 0);
}

TEST(Events, GrowingBackWritesTheBarsLineWholeOnOneRow) {
    test::FakeScreen screen(12, 25);
    ProgressState progress;
    Console console = Adding(screen, 12, 0, progress);
    EXPECT_EQ(screen.Row(4), "Adding");
    EXPECT_EQ(screen.Row(5), "NOTES.PDX") << "split by the narrow width";
    AnswerWhereLeft(screen);
    screen.Resize(80, 25);
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    console.WriteText("");  // waits until the size has held
    screen.Now += 2 * Interval;
    console.ShowBar(progress.BarColumn, 6, BarWidth);
    EXPECT_EQ(screen.Row(4), "Adding NOTES.PDX   " + test::Cells(6)) << "whole again";
    EXPECT_EQ(screen.Row(5), "") << "the second piece is gone";
    EXPECT_EQ(console.CursorRow(), 5);
    EXPECT_EQ(screen.Unknown(), "");
}

// A size acted on after others the run never saw: the terminal cut or
// re-wrapped the bar's line on the way, or took a frame meant for another
// width, and left its cursor where it chose, at times where the run left
// it. The line is written again whole where it stands, never a second
// time below it.
TEST(Events, AfterSizesTheRunNeverSawTheBarsLineIsWrittenAgainWhereItStands) {
    struct Case {
        const char* reason;
        int through;        // the width passed through
        int width;          // the width acted on
        int cursor_column;  // where the terminal left the cursor on the line
    };
    const std::vector<Case> cases = {
        {"back to the same size, re-wrapped and joined, the cursor left at the narrow edge", 25, 80, 25},
        {"back to the same size, cut, the cursor where it was", 25, 80, 39},
        {"back to the same size, cut inside the name", 12, 80, 12},
        {"another size, cut on the way, the cursor where it was", 20, 60, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test::FakeScreen screen;
        ProgressState progress;
        Console console = Adding(screen, 80, 20, progress);
        ASSERT_EQ(screen.Row(4), "Adding NOTES.PDX   " + test::Cells(20));
        screen.Resize(c.through, 25);  // what stood past the edge is gone
        screen.Resize(c.width, 25);
        screen.PlaceCursor(4, c.cursor_column);
        screen.Answer = platform::CursorPlace{4, c.cursor_column};
        screen.Events.push_back({ScreenEventKind::Resized, {}, false});
        console.WriteText("");  // waits until the size has held
        screen.Now += 2 * Interval;
        console.ShowBar(progress.BarColumn, 21, BarWidth);
        EXPECT_EQ(RowsWith(screen, "Adding"), std::vector<int>{4}) << "one Adding line";
        EXPECT_EQ(screen.Row(4), "Adding NOTES.PDX   " + test::Cells(21)) << "the whole bar";
        EXPECT_EQ(screen.Row(5), "");
        EXPECT_EQ(console.CursorRow(), 5);
        EXPECT_EQ(screen.Unknown(), "");
    }
}

TEST(Events, BelowThreeRowsAStreamAndAtThreeOrMoreAScreenAgain) {
    test::FakeScreen screen;
    ProgressState progress;
    Console console = Adding(screen, 80, 10, progress);
    screen.Resize(80, 2);
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    console.WriteText("");
    EXPECT_TRUE(screen.Released);
    screen.Resize(80, 25);
    screen.Answer = platform::CursorPlace{10, 1};
    screen.Events.push_back({ScreenEventKind::Resized, {}, false});
    console.WriteText("");
    screen.Now += 2 * Interval;
    console.ShowBar(progress.BarColumn, 13, BarWidth);
    EXPECT_EQ(screen.Row(10), "Adding NOTES.PDX   " + test::Cells(13)) << "on a fresh row, and the bar goes on";
    EXPECT_EQ(console.CursorRow(), 11);
    EXPECT_EQ(screen.Unknown(), "");
}

TEST(Events, WithTheScreenAsDestinationTheRecordsAreItsContent) {
    test::FakeScreen screen;
    screen.ShowsFiles = true;
    Console console = OnScreen(screen, 3);
    console.WriteLine("");
    console.WatchDestination(platform::FileHandle());
    ProgressState progress;
    StartAdding(progress, console, "/dev/tty");
    console.ShowBar(progress.BarColumn, 5, BarWidth);
    EXPECT_TRUE(screen.Released) << "the screen is given back before the first record";
    EXPECT_EQ(screen.Sent, "\r\nAdding /DEV/TTY\r\n") << "the line as a stream, no bar";
}

TEST(Events, KeysThatCannotBeReadAreAFailure) {
    test::FakeScreen screen;
    Console console = OnScreen(screen, 3);
    ScreenEvent failed{ScreenEventKind::InputFailed, {}, false};
    failed.Error = std::error_code(5, std::generic_category());
    screen.Events.push_back(failed);
    EXPECT_EQ(test::CodeOf([&] { (void)console.NextKey(); }), ErrorCode::DeviceIoError);
}

}  // namespace
}  // namespace peldra
