#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

namespace peldra::platform {
namespace {

struct Key {
    const char* Why;
    ConsoleKey Pressed;
    std::string Bytes;
};

// Virtual keys and scan codes as a PC keyboard gives them.
ConsoleKey Typed(char16_t character, std::uint16_t virtual_key, std::uint16_t scan) {
    ConsoleKey key;
    key.Down = true;
    key.Character = character;
    key.VirtualKey = virtual_key;
    key.ScanCode = scan;
    return key;
}

ConsoleKey With(ConsoleKey key, bool ctrl, bool alt) {
    key.Ctrl = ctrl;
    key.Alt = alt;
    return key;
}

ConsoleKey Up(ConsoleKey key) {
    key.Down = false;
    return key;
}

ConsoleKey Repeated(ConsoleKey key, std::uint16_t times) {
    key.Repeat = times;
    return key;
}

const Key Keys[] = {
    {"a letter", Typed(u'y', 0x59, 0x15), "y"},
    {"a capital", Typed(u'N', 0x4E, 0x31), "N"},
    {"Ctrl-C is a key", With(Typed(0x03, 0x43, 0x2E), true, false), "\x03"},
    {"Ctrl-\\ too", With(Typed(0x1C, 0xDC, 0x2B), true, false), "\x1C"},
    {"Enter", Typed(0x0D, 0x0D, 0x1C), "\r"},
    {"Backspace", Typed(0x08, 0x08, 0x0E), "\b"},
    {"Escape", Typed(0x1B, 0x1B, 0x01), "\x1B"},
    {"cursor up", Typed(0, 0x26, 0x48), std::string("\0\x48", 2)},
    {"F1", Typed(0, 0x70, 0x3B), std::string("\0\x3B", 2)},
    {"Delete", Typed(0, 0x2E, 0x53), std::string("\0\x53", 2)},
    {"Alt and X", With(Typed(u'x', 0x58, 0x2D), false, true), std::string("\0\x2D", 2)},
    {"AltGr types its character", With(Typed(u'@', 0x51, 0x10), true, true), "@"},
    {"Ctrl-Break", With(Typed(0, 0x03, 0x46), true, false), std::string(2, '\0')},
    {"a letter of code page 437", Typed(u'\u00E9', 0xDE, 0x28), "\x82"},
    {"the box", Typed(u'\u25A0', 0, 0), "\xFE"},
    {"a character code page 437 has not", Typed(u'\u20AC', 0x45, 0x12), ""},
    {"Shift alone", Typed(0, 0x10, 0x2A), ""},
    {"Ctrl alone", With(Typed(0, 0x11, 0x1D), true, false), ""},
    {"Alt alone", With(Typed(0, 0x12, 0x38), false, true), ""},
    {"Caps Lock", Typed(0, 0x14, 0x3A), ""},
    {"a key going up", Up(Typed(u'y', 0x59, 0x15)), ""},
    {"a key held down three times", Repeated(Typed(u'n', 0x4E, 0x31), 3), "nnn"},
    {"a repeat of 0 is one key", Repeated(Typed(u'n', 0x4E, 0x31), 0), "n"},
};

TEST(ConsoleKeys, BytesOfEachKey) {
    for (const Key& row : Keys) EXPECT_EQ(KeyBytes(row.Pressed), row.Bytes) << row.Why;
}

}  // namespace
}  // namespace peldra::platform
