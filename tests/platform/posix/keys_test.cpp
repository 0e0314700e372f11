// The decoding of what a keyboard sends.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/keys.h"

namespace peldra::platform {
namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

TEST(DecodeKey, OneTableOfSequences) {
    struct Case {
        const char* sent;
        std::string key;
    };
    const Case cases[] = {
        {"y", "y"},
        {"\r", "\r"},
        {"\x03", "\x03"},
        {"\x7f", "\x08"},
        {"\x1b[A", Extended(0x48)},
        {"\x1bOA", Extended(0x48)},
        {"\x1b[1;5A", Extended(0x48)},
        {"\x1bO5A", Extended(0x48)},
        {"\x1b[B", Extended(0x50)},
        {"\x1b[C", Extended(0x4D)},
        {"\x1b[D", Extended(0x4B)},
        {"\x1b[H", Extended(0x47)},
        {"\x1bOH", Extended(0x47)},
        {"\x1b[1~", Extended(0x47)},
        {"\x1b[F", Extended(0x4F)},
        {"\x1b[4~", Extended(0x4F)},
        {"\x1b[2~", Extended(0x52)},
        {"\x1b[3~", Extended(0x53)},
        {"\x1b[3;2~", Extended(0x53)},
        {"\x1b[5~", Extended(0x49)},
        {"\x1b[6~", Extended(0x51)},
        {"\x1bOP", Extended(0x3B)},
        {"\x1b[1;2P", Extended(0x3B)},
        {"\x1b[11~", Extended(0x3B)},
        {"\x1b[[A", Extended(0x3B)},
        {"\x1bOS", Extended(0x3E)},
        {"\x1b[15~", Extended(0x3F)},
        {"\x1b[15;5~", Extended(0x3F)},
        {"\x1b[17~", Extended(0x40)},
        {"\x1b[20~", Extended(0x43)},
        {"\x1b[21~", Extended(0x44)},
        {"\x1b[200~", ""},  // no key: dropped whole
        {"\x1by", Extended(0x15)},  // Alt and a letter is an extended key, never the letter
        {"\x1bN", Extended(0x31)},
        {"\x1bq", Extended(0x10)},
        {"\x1b" "1", ""},
    };
    for (const Case& c : cases) {
        const std::string sent = c.sent;
        const DecodedKey key = DecodeKey(sent, false);
        EXPECT_EQ(key.Key, c.key) << "sent " << sent.substr(1);
        EXPECT_EQ(key.Length, sent.size()) << "sent " << sent.substr(1);
    }
}

TEST(DecodeKey, EscapeAloneOrBeforeAnOrdinaryKey) {
    EXPECT_EQ(DecodeKey("\x1b", false).Length, 0u) << "a sequence may follow";
    EXPECT_EQ(DecodeKey("\x1b[1;", false).Length, 0u);
    const DecodedKey lone = DecodeKey("\x1b", true);
    EXPECT_EQ(lone.Key, "\x1b");
    EXPECT_EQ(lone.Length, 1u);
    const DecodedKey before = DecodeKey("\x1b\r", false);
    EXPECT_EQ(before.Key, "\x1b");
    EXPECT_EQ(before.Length, 1u) << "Enter stays for the next poll";
    const DecodedKey brk = DecodeKey(std::string(1, '\0'), false);
    EXPECT_EQ(brk.Key, std::string(2, '\0')) << "a line break reads as NUL: the break key";
    EXPECT_EQ(brk.Length, 1u);
    const DecodedKey cut = DecodeKey("\x1b[1;", true);
    EXPECT_EQ(cut.Key, "\x1b");
    EXPECT_EQ(cut.Length, 1u);
}

}  // namespace
}  // namespace peldra::platform
