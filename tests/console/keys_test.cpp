// Keys as the console takes them from its driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "console/console.h"
#include "platform/common.h"
#include "tests/support/fake_screen.h"
#include "tests/support/support.h"

namespace peldra {
namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

Console KeysFrom(test::FakeScreen& screen, bool keyboard, ConsoleOutput output = ConsoleOutput::PlainStream) {
    ConsoleSetup setup;
    setup.Output = output;
    setup.Keyboard = keyboard;
    return Console(setup, screen);
}

TEST(Keys, EachWaitTakesOneKeyInTheOrderTyped) {
    for (const bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "a keyboard" : "redirected input");
        test::FakeScreen screen;
        Console console = KeysFrom(screen, keyboard);
        for (const std::string& key : {std::string("a"), std::string("b"), Extended(0x48), std::string("\x03")})
            screen.Key(key);
        screen.EndInput();
        for (const std::string& key : {std::string("a"), std::string("b"), Extended(0x48), std::string("\x03")})
            EXPECT_EQ(console.NextKey(), key) << "Ctrl-C is a key like any other";
        EXPECT_EQ(console.NextKey(), std::nullopt) << "the end of the input is told, not a key";
        EXPECT_EQ(screen.Unknown(), "");
    }
}

TEST(Keys, AFailedReadRaises57) {
    for (const bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "a keyboard" : "redirected input");
        test::FakeScreen screen;
        Console console = KeysFrom(screen, keyboard);
        screen.Events.push_back({platform::ScreenEventKind::InputFailed, {}, false, std::make_error_code(std::errc::io_error)});
        EXPECT_EQ(test::CodeOf([&] { (void)console.NextKey(); }), ErrorCode::DeviceIoError);
    }
}

TEST(Keys, NextKeyFollowsWhatHappensWhileItWaits) {
    test::FakeScreen screen;
    ConsoleSetup setup;
    setup.Output = ConsoleOutput::Screen;
    setup.Keyboard = true;
    setup.Row = 3;
    Console console(setup, screen);
    console.WriteText("x");
    screen.Answer = platform::CursorPlace{3, 2};
    screen.Events.push_back({platform::ScreenEventKind::Continued, {}, false});
    screen.Key("y");
    screen.ClearCalls();
    const int frames = screen.Frames;
    EXPECT_EQ(console.NextKey(), "y");
    // A continue that finds the cursor in place takes the terminals again
    // and changes nothing on the screen.
    EXPECT_NE(std::find(screen.Calls.begin(), screen.Calls.end(), "TakeAgain"), screen.Calls.end());
    EXPECT_EQ(screen.Frames, frames) << "nothing was drawn";
    EXPECT_EQ(screen.Row(3), "x");
    EXPECT_EQ(screen.Row(4), "") << "the line is not written again";
    EXPECT_EQ(screen.CursorRow(), 3);
    EXPECT_EQ(screen.CursorColumn(), 2);
}

// After an uncaught failure the user is asked for a key only where there
// is a screen to read the prompt and a keyboard to answer it.
TEST(Keys, PromptForKeyTakesOneKeyOnlyOnAScreenWithAKeyboard) {
    struct Case {
        const char* reason;
        ConsoleOutput output;
        bool keyboard;
        bool prompted;
    };
    const Case cases[] = {
        {"a screen with a keyboard", ConsoleOutput::Screen, true, true},
        {"standard output a stream", ConsoleOutput::PlainStream, true, false},
        {"standard output a terminal taken as a stream", ConsoleOutput::TerminalStream, true, false},
        {"standard input redirected", ConsoleOutput::Screen, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test::FakeScreen screen;
        Console console = KeysFrom(screen, c.keyboard, c.output);
        screen.Key("a");
        screen.Key("b");
        console.PromptForKey("Hit any key to return to system");
        EXPECT_EQ(screen.Row(1) == "Hit any key to return to system" ||
                      screen.Sent.find("Hit any key") != std::string::npos,
                  c.prompted);
        EXPECT_EQ(console.NextKey(), c.prompted ? "b" : "a") << "the key taken, if any";
    }
    test::FakeScreen screen;
    Console console = KeysFrom(screen, true, ConsoleOutput::Screen);
    screen.EndInput();
    console.PromptForKey("Hit any key to return to system");
    EXPECT_EQ(screen.Unknown(), "") << "a keyboard gone ends the wait";
}

}  // namespace
}  // namespace peldra
