#include "platform/windows/command_line.h"

#include <gtest/gtest.h>

namespace peldra::platform {
namespace {

using Words = std::vector<std::string>;

struct Split {
    const wchar_t* Line;
    Words Arguments;
    const char* Why;
};

const Split Lines[] = {
    {L"peldra.exe notes.txt", {"peldra.exe", "notes.txt"}, "two words"},
    {L"peldra -lat  notes.txt   COM3:", {"peldra", "-lat", "notes.txt", "COM3:"}, "runs of blanks"},
    {L"\"C:\\Program Files\\peldra.exe\" \"my notes.txt\"", {"C:\\Program Files\\peldra.exe", "my notes.txt"},
     "quoted blanks"},
    {L"peldra C:\\DOCS\\ \"a\\\"b\"", {"peldra", "C:\\DOCS\\", "a\"b"}, "a backslash before a quote escapes it"},
    {L"peldra \"\" -", {"peldra", "", "-"}, "an empty argument and a lone dash"},
    {L"peldra caf\u00E9.txt \u4E2D\u6587.txt", {"peldra", "caf\xC3\xA9.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt"},
     "names outside ASCII as UTF-8"},
    {L"peldra \U0001F600", {"peldra", "\xF0\x9F\x98\x80"}, "a character beyond the first plane"},
    {L"", {}, "an empty line is no arguments"},
};

TEST(CommandLine, SplitAsWindowsSplitsItInUtf8) {
    for (const Split& row : Lines) EXPECT_EQ(SplitCommandLine(row.Line), row.Arguments) << row.Why;
}

TEST(CommandLine, ThisProcessHasItsOwnNameFirst) {
    const Words arguments = ProcessArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("peldra"), std::string::npos) << arguments[0];
}

}  // namespace
}  // namespace peldra::platform
