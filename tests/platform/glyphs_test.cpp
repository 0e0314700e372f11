// How a text's bytes are shown on a terminal: characters where the user's
// locale writes UTF-8 and the bytes form one that takes a cell, with the
// marks and joiners that belong to it; code page 437 glyphs for every
// other byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/glyphs.h"

namespace peldra::platform {
namespace {

// The text as shown.
std::string Shown(std::string_view text, bool utf8) {
    std::string out;
    while (!text.empty()) {
        const ShownCharacter character = NextShown(text, utf8);
        AppendShown(out, text, character);
        text.remove_prefix(character.Length);
    }
    return out;
}

TEST(ShownCharacters, Utf8WhereItIsACharacterGlyphsElsewhere) {
    struct Case {
        const char* reason;
        std::string text;
        std::string shown;
        long cells;
    };
    const Case cases[] = {
        {"ASCII", "NOTES.PDX", "NOTES.PDX", 9},
        {"a two-byte letter", "CAF\xC3\xA9", "CAFé", 4},
        {"a Greek capital", "\xCE\xA9MEGA", "ΩMEGA", 5},
        {"wide characters take two cells", "\xE6\x97\xA5\xE6\x9C\xAC", "日本", 4},
        {"a four-byte character", "\xF0\x9F\x98\x80", "😀", 2},
        {"a lone continuation byte", "\xA9", "⌐", 1},
        {"a sequence cut short", "x\xC3", "x├", 2},
        {"an overlong form of '/'", "\xC0\xAF", "└»", 2},
        {"an overlong three-byte form", "\xE0\x80\xAF", "αÇ»", 3},
        {"a surrogate", "\xED\xA0\x80", "φáÇ", 3},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "⌠ÉÇÇ", 4},
        {"a C1 control", "\xC2\x9B", "┬¢", 2},
        {"a right-to-left mark could reorder the screen", "\xE2\x80\x8F", "ΓÇÅ", 3},
        {"an isolate too", "a\xE2\x81\xA6" "b", "aΓüªb", 5},
        {"the Arabic letter mark too", "\xD8\x9C", "╪£", 2},
        {"a zero-width space follows its character, in its cell", "a\xE2\x80\x8B", "a\xE2\x80\x8B", 1},
        {"a zero-width non-joiner, as in a Persian name", "\xD9\x85\xE2\x80\x8C\xDB\x8C",
         "\xD9\x85\xE2\x80\x8C\xDB\x8C", 2},
        {"a word joiner between two letters", "x\xE2\x81\xA0y", "x\xE2\x81\xA0y", 2},
        {"a zero-width space with nothing before it", "\xE2\x80\x8B" "a", "ΓÇïa", 4},
        {"a decomposed é: the accent follows its letter", "e\xCC\x81", "e\xCC\x81", 1},
        {"two marks on one letter", "E\xCC\x81\xCC\xA3", "E\xCC\x81\xCC\xA3", 1},
        {"a mark with nothing before it", "\xCC\x81" "e", "╠üe", 3},
        {"a mark after a control byte has nothing before it", "\x01\xCC\x81", "☺╠ü", 3},
        {"a mark after a byte that is no UTF-8", "\xE9\xCC\x81", "Θ╠ü", 3},
        {"a variation selector: the heart stays one cell", "\xE2\x9D\xA4\xEF\xB8\x8F", "❤\xEF\xB8\x8F", 1},
        {"a joiner between two wide emoji: one sequence", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
         "👨\xE2\x80\x8D👩", 2},
        {"a joiner before a narrow letter joins nothing", "a\xE2\x80\x8D" "b", "a\xE2\x80\x8D" "b", 2},
        {"a joiner with nothing before it", "\xE2\x80\x8D", "ΓÇì", 3},
        {"control bytes are glyphs", std::string("\0\a\t\n\x0c\r\x1b\x7f", 8), " •○◙♀♪←⌂", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(Shown(c.text, true), c.shown);
        EXPECT_EQ(ShownWidth(c.text, true), c.cells);
    }
    // Without a UTF-8 locale every byte is its glyph in one cell.
    EXPECT_EQ(Shown("CAF\xC3\xA9", false), "CAF├⌐");
    EXPECT_EQ(ShownWidth("\xE6\x97\xA5", false), 3);
}

// The widths of Unicode 15.0, as the library has them.
TEST(ShownCharacters, WidthsFromTheUnicodeLibrary) {
    struct Case {
        char32_t code;
        int width;
    };
    const Case cases[] = {
        {U'a', 1},    {0x00E9, 1},  {0x0301, 0},  {0x200B, 0},  {0x200D, 0},  {0xFE0F, 0},  {0xFEFF, 0},
        {0x1100, 2},  {0x3042, 2},  {0x4E00, 2},  {0xAC00, 2},  {0xFF21, 2},  {0xFF61, 1},  {0x1F600, 2},
        {0x1FAE8, 2},  // new in Unicode 15.0
        {0x20000, 2}, {0xE0001, 0}, {0x25A0, 1},  {0x0085, 0},  {0x110000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CharacterWidth(c.code), c.width) << std::hex << static_cast<int>(c.code);
}

// A name on a line of standard error: nothing in it may drive a terminal
// or turn the line around.
TEST(ShownCharacters, ControlsAndBidirectionalMarksAsQuestionMarks) {
    struct Case {
        const char* reason;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text stays", "notes.txt", "notes.txt"},
        {"C0 controls and DEL", std::string("a\x1b[2J\x07\x7f" "b", 8), "a?[2J??b"},
        {"a C1 control in UTF-8", "a\xC2\x9B" "1m", "a?1m"},
        {"a C1 control as a byte of its own", "a\x9B" "1m", "a?1m"},
        {"the right-to-left override", "a\xE2\x80\xAE" "b", "a?b"},
        {"isolates and marks", "\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C" "x", "???x"},
        {"other UTF-8 characters stay", "caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
        {"high bytes that form no character stay", "\xE9t\xE9", "\xE9t\xE9"},
        {"backslashes are ordinary", "a\\b.txt", "a\\b.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ControlsAsQuestionMarks(c.text), c.shown) << c.reason;
}

}  // namespace
}  // namespace peldra::platform
