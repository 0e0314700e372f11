#include "format/record_formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peldra {
namespace {

std::string Padded(std::string_view text) {
    std::string record(RecordWidth, '\0');
    PadRecord(text, record.data());
    return record;
}

struct Collected {
    std::vector<std::string> records;
    void WriteRecord(std::string_view record) { records.emplace_back(record); }
    void WritePadded(std::string_view text) { records.push_back(Padded(text)); }
};

std::vector<std::string> Records(const std::string& line) {
    Collected out;
    FormatLine(line, out);
    return out.records;
}

std::string Pad(const std::string& text) { return text + std::string(31 - text.size(), ' '); }
std::string Rep(char c, std::size_t n) { return std::string(n, c); }

struct Case {
    const char* reason;
    std::string line;
    std::vector<std::string> records;
};

// Shows a case by its reason in test listings.
void PrintTo(const Case& c, std::ostream* out) { *out << c.reason; }

class FormatterCases : public ::testing::TestWithParam<Case> {};

TEST_P(FormatterCases, GivesTheRecords) {
    const Case& c = GetParam();
    const auto records = Records(c.line);
    EXPECT_EQ(records, c.records) << c.reason;
    for (const auto& record : records) EXPECT_EQ(record.size(), RecordWidth) << c.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatterCases,
    ::testing::Values(
        Case{"an empty line is one record of blanks", "", {Rep(' ', 31)}},
        Case{"a short line is padded", Rep('x', 30), {Rep('x', 30) + " "}},
        Case{"31 characters pass unchanged, trailing blanks too", "abc" + Rep(' ', 28), {"abc" + Rep(' ', 28)}},
        Case{"the last character of a rest is never a break point", Rep('x', 31) + " ",
             {Rep('x', 31), Rep(' ', 31)}},
        Case{"a final blank at 32 is not tested; the one at 5 is used",
             "abcd " + Rep('x', 26) + " ", {Pad("abcd"), Pad(Rep('x', 26) + " ")}},
        Case{"a blank at position 32 is still usable", Rep('x', 31) + " yz", {Rep('x', 31), Pad("yz")}},
        Case{"a blank at position 33 is not usable", Rep('x', 32) + " y", {Rep('x', 31), Pad("x y")}},
        Case{"a blank at position 1 gives a record of blanks, then the cut", " " + Rep('x', 39),
             {Rep(' ', 31), Rep('x', 31), Pad(Rep('x', 8))}},
        Case{"words break at the rightmost usable blank",
             "The quick brown fox jumps over the lazy dog and keeps on running far away",
             {Pad("The quick brown fox jumps over"), Pad("the lazy dog and keeps on"), Pad("running far away")}},
        Case{"once cut hard, blanks no longer break", Rep('a', 40) + " " + Rep('b', 40),
             {Rep('a', 31), Rep('a', 9) + " " + Rep('b', 21), Pad(Rep('b', 19))}},
        Case{"a long word is cut every 31", Rep('a', 40), {Rep('a', 31), Pad(Rep('a', 9))}},
        Case{"exact multiples leave no padded tail piece", Rep('a', 62), {Rep('a', 31), Rep('a', 31)}},
        Case{"blanks next to the break stay", "ab  " + Rep('c', 30), {Pad("ab "), Pad(Rep('c', 30))}},
        Case{"a rest of exactly 31 after a break is copied", "ab " + Rep('c', 31), {Pad("ab"), Rep('c', 31)}},
        Case{"tabs and high bytes are ordinary characters", Rep('\t', 20) + "\xFE\xFE " + Rep('\x80', 20),
             {Pad(Rep('\t', 20) + "\xFE\xFE"), Pad(Rep('\x80', 20))}}));

TEST(Formatter, PadRecordFillsToTheWidth) {
    EXPECT_EQ(Padded(""), Rep(' ', 31));
    EXPECT_EQ(Padded("abc"), Pad("abc"));
    EXPECT_EQ(Padded(Rep('z', 31)), Rep('z', 31));
}

// A reference model of the wrapping: the scan runs from the end of the rest
// towards its front, one position at a time. The formatter starts near the
// front instead, so the records of very long lines of words must match it.
std::vector<std::string> ReferenceRecords(std::string rest) {
    std::vector<std::string> out;
    auto pad = [](const std::string& t) { return t + std::string(31 - t.size(), ' '); };
    if (rest.size() < 31) return {pad(rest)};
    if (rest.size() == 31) return {rest};
    std::size_t q = rest.size();
    for (;;) {
        --q;
        if (rest[q - 1] == ' ' && q <= 32) {
            out.push_back(pad(rest.substr(0, q - 1)));
            rest = rest.substr(q);
            q = rest.size();
        }
        if (rest.size() <= 31) {
            out.push_back(pad(rest));
            return out;
        }
        if (q != 1) continue;
        while (rest.size() > 31) {
            out.push_back(rest.substr(0, 31));
            rest = rest.substr(31);
        }
        out.push_back(pad(rest));
        return out;
    }
}

TEST(Formatter, MatchesAReferenceModelScanningFromTheEndOfTheRest) {
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 2000; ++round) {
        std::string line;
        const std::size_t length = 32 + next() % 300;
        const unsigned blank_odds = 1 + next() % 40;
        for (std::size_t i = 0; i < length; ++i) line += (next() % blank_odds == 0) ? ' ' : 'a' + next() % 26;
        ASSERT_EQ(Records(line), ReferenceRecords(line)) << "line: [" << line << "]";
    }
}

}  // namespace
}  // namespace peldra
