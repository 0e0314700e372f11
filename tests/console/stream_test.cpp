#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace peldra {
namespace {

// Items written in order, each with or without ending the line.
struct Item {
    std::string text;
    bool line;
};

std::string Stream(std::initializer_list<Item> items, ConsoleState console = {}) {
    std::string out;
    for (const Item& item : items) ComposeStreamItem(console, item.text, item.line, out);
    return out;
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

}  // namespace
}  // namespace peldra
