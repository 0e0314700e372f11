#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/support/fake_screen.h"

namespace peldra {
namespace {

// Items written in order, each with or without ending the line.
struct Item {
    std::string text;
    bool line;
};

// What a console on a stream of `output` writes for `items`.
std::string Stream(std::initializer_list<Item> items, ConsoleOutput output = ConsoleOutput::PlainStream,
                   bool utf8 = false) {
    test::FakeScreen screen;
    ConsoleSetup setup;
    setup.Output = output;
    setup.Utf8 = utf8;
    Console console(setup, screen);
    for (const Item& item : items) {
        if (item.line) {
            console.WriteLine(item.text);
        } else {
            console.WriteText(item.text);
        }
    }
    EXPECT_TRUE(screen.Calls.empty()) << "a stream draws nothing";
    return screen.Sent;
}

TEST(StreamConsole, LineEndsAndTheFitRule) {
    const std::string name75(75, 'N');
    const std::string hundred(100, 'h');
    struct Case {
        const char* reason;
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {"an empty line is CR LF", Stream({{"", true}}), "\r\n"},
        {"CR and LF in a text both become CR LF", Stream({{"a\rb\nc", true}}), "a\r\nb\r\nc\r\n"},
        {"an item too long for the room starts a new line", Stream({{"Adding ", false}, {name75, true}}),
         "Adding \r\n" + name75 + "\r\n"},
        {"an item that fits stays on the line", Stream({{"Adding ", false}, {"NOTES.PDX", true}}),
         "Adding NOTES.PDX\r\n"},
        {"the stream never wraps, and an empty item then ends the line",
         Stream({{hundred, false}, {"", false}}), hundred + "\r\n"},
        {"a tab moves to the next multiple of 8 plus 1", Stream({{"1234567\t", false}, {std::string(64, 'x'), false}}),
         "1234567\t" + std::string(64, 'x')},
        {"after a tab at column 16 the column is 25", Stream({{std::string(15, 'd') + "\t", false}, {std::string(64, 'x'), false}}),
         std::string(15, 'd') + "\t\r\n" + std::string(64, 'x')},
        {"bytes pass unchanged", Stream({{"\xFE\x01\x1B", true}}), "\xFE\x01\x1B\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.reason;
}

// A stream that reaches a terminal (a dumb one, or standard error) shows a
// text's bytes and counts cells; its own line ends stay CR LF.
TEST(StreamConsole, OnATerminalATextIsShownNeverObeyed) {
    constexpr ConsoleOutput terminal = ConsoleOutput::TerminalStream;
    const std::string wide_name = "\xE6\x97\xA5";  // two cells in three bytes
    std::string name, shown;
    for (int i = 0; i < 36; ++i) {
        name += wide_name;
        shown += "日";
    }
    struct Case {
        const char* reason;
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {"control bytes are glyphs", Stream({{"a\a\f\x1b[2J\tb", true}}, terminal, true), "a•♀←[2J○b\r\n"},
        {"CR and LF of a text are glyphs too", Stream({{"a\rb\nc", true}}, terminal, true), "a♪b◙c\r\n"},
        {"72 cells fit after \"Adding \" though they are 108 bytes", Stream({{"Adding ", false}, {name, true}}, terminal, true),
         "Adding " + shown + "\r\n"},
        {"FEh is a glyph", Stream({{"\xFE", false}}, terminal, true), "■"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.reason;
}

}  // namespace
}  // namespace peldra
