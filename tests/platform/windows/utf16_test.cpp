#include "platform/windows/utf16.h"

#include <gtest/gtest.h>

namespace peldra::platform {
namespace {

struct Conversion {
    const char* Why;
    std::string Utf8;
    std::u16string Utf16;
};

// Each row both ways: UTF-8 to UTF-16 and back.
const Conversion RoundTrips[] = {
    {"empty", "", u""},
    {"ASCII as it is", "README.TXT", u"README.TXT"},
    {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
    {"three bytes, the box of code page 437's FEh", "\xE2\x96\xA0", u"\u25A0"},
    {"four bytes as a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"a lone high surrogate keeps its three-byte form", "a\xED\xA0\x80z", std::u16string(u"a") + char16_t(0xD800) + u"z"},
    {"a lone low surrogate too", "\xED\xBF\xBF", std::u16string(1, char16_t(0xDFFF))},
    {"a low before a high is two lone ones", "\xED\xB0\x80\xED\xA0\x80",
     std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
    {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
};

TEST(Utf16, RoundTrips) {
    for (const Conversion& row : RoundTrips) {
        EXPECT_EQ(Utf16FromUtf8(row.Utf8), row.Utf16) << row.Why;
        EXPECT_EQ(Utf8FromUtf16(row.Utf16), row.Utf8) << row.Why;
    }
}

struct OneWay {
    const char* Why;
    std::string Utf8;
    std::u16string Utf16;
};

const OneWay NotUtf8[] = {
    {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
    {"a cut-off sequence at the end", "ab\xE2\x96", u"ab\uFFFD\uFFFD"},
    {"an overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"a byte of code page 437 alone", "\xFE", u"\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"a surrogate's lead without its last byte", "\xED\xA0", u"\uFFFD\uFFFD"},
};

TEST(Utf16, BytesThatBeginNoCharacterBecomeReplacementCharacters) {
    for (const OneWay& row : NotUtf8) EXPECT_EQ(Utf16FromUtf8(row.Utf8), row.Utf16) << row.Why;
}

TEST(Utf16, EveryCodeUnitComesBackWhole) {
    // All 65,536 code units alone, each between two letters.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const std::u16string text{u'a', static_cast<char16_t>(unit), u'z'};
        ASSERT_EQ(Utf16FromUtf8(Utf8FromUtf16(text)), text) << std::hex << static_cast<unsigned>(unit);
    }
}

}  // namespace
}  // namespace peldra::platform
