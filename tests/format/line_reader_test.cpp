#include "format/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_channel.h"
#include "tests/support/support.h"

namespace peldra {
namespace {

using test::CodeOf;
using test::MemorySource;

// Each line delivered, with the answer of AtEnd right after it.
struct Step {
    std::string line;
    bool at_end;
    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    out << "{\"";
    for (unsigned char c : step.line) {
        if (c < 0x20 || c >= 0x7f) out << "\\x" << std::hex << int(c) << std::dec;
        else out << c;
    }
    return out << "\", " << (step.at_end ? "end" : "more") << "}";
}

// Reads like the run does: a line, then AtEnd, until AtEnd is true.
std::vector<Step> ReadAll(MemorySource& source, bool device = false, bool line_feed_ends = false) {
    LineReader<MemorySource> reader(source, device, line_feed_ends);
    std::vector<Step> steps;
    std::string line;
    do {
        line = reader.ReadLine();
        steps.push_back({line, false});
        steps.back().at_end = reader.AtEnd();
    } while (!steps.back().at_end);
    return steps;
}

struct Case {
    const char* reason;
    std::string bytes;
    std::vector<Step> steps;
    bool line_feed_ends = false;  // read with LF as a line end too
};

const std::vector<Case>& Cases() {
    using namespace std::string_literals;
    static const std::vector<Case> cases = {
        {"no line end", "xyz", {{"xyz", true}}},
        {"CR LF at the very end", "xyz\r\n", {{"xyz", true}}},
        {"a further CR LF is one empty line", "xyz\r\n\r\n", {{"xyz", false}, {"", true}}},
        {"a CR at the end of the file", "xyz\r", {{"xyz", true}}},
        {"CR CR is an empty line", "x\r\ry\r\n", {{"x", false}, {"", false}, {"y", true}}},
        {"CR after a consumed LF ends an empty line", "x\r\n\ry\r\n", {{"x", false}, {"", false}, {"y", true}}},
        {"LF alone is data", "x\ny\n", {{"x\ny\n", true}}},
        {"CR right after an LF is data", "x\n\ry\r\n", {{"x\n\ry", true}}},
        {"CR after a run of LFs is data", "x\n\n\ry\r", {{"x\n\n\ry", true}}},
        {"an LF after the consumed one is data of the next line", "x\r\n\ny\r\n", {{"x", false}, {"\ny", true}}},
        {"NUL between LF and CR lets the CR end the line", "x\n\0\ry\r\n"s, {{"x\n", false}, {"y", true}}},
        {"1Ah ends the data for good", "x\r\n\x1Amore text\r\n", {{"x", true}}},
        {"1Ah inside a line ends it", "xy\x1Avw", {{"xy", true}}},
        {"NUL is dropped", "x\0y\r\n"s, {{"xy", true}}},
        {"a lone NUL is one empty line", "\0"s, {{"", true}}},
        {"a CR LF pair followed by 1Ah leaves nothing", "a\r\n\x1A", {{"a", true}}},
        {"tabs, blanks and high bytes come through", " \tA\x80\xFF \r\n", {{" \tA\x80\xFF ", true}}},
        {"CR followed by other data begins the next line", "a\rb\rc", {{"a", false}, {"b", false}, {"c", true}}},
        {"a control byte other than the four is data", "a\x01\x1B\x7F" "b\r\n", {{"a\x01\x1B\x7F" "b", true}}},
        // LF as a line end too.
        {"LF ends a line", "x\ny\n", {{"x", false}, {"y", true}}, true},
        {"CR LF is one line end", "x\r\ny\r\n", {{"x", false}, {"y", true}}, true},
        {"CR alone still ends a line", "x\ry", {{"x", false}, {"y", true}}, true},
        {"LF CR is two line ends", "x\n\ry\n", {{"x", false}, {"", false}, {"y", true}}, true},
        {"CR NUL LF is two line ends", "x\r\0\ny"s, {{"x", false}, {"", false}, {"y", true}}, true},
        {"LF LF is an empty line", "x\n\ny", {{"x", false}, {"", false}, {"y", true}}, true},
        {"NUL is still dropped", "x\0y\n"s, {{"xy", true}}, true},
        {"1Ah still ends the data", "x\ny\x1A\nz\n", {{"x", false}, {"y", true}}, true},
        {"a lone LF is one empty line", "\n", {{"", true}}, true},
    };
    return cases;
}

TEST(LineReader, CasesReadTheSameWholeByteByByteAndAcrossBlockEdges) {
    for (const Case& c : Cases()) {
        for (const std::size_t chunk : {ReadBlockSize, std::size_t{512}, std::size_t{1}, std::size_t{3}}) {
            MemorySource source{c.bytes, chunk};
            EXPECT_EQ(ReadAll(source, false, c.line_feed_ends), c.steps) << c.reason << " (chunks of " << chunk << ")";
        }
        // A filler line in front puts every byte of the case, in turn, on
        // the last places of the first 512-byte block.
        for (std::size_t offset = 500; offset <= 512; ++offset) {
            const std::string filler(offset - 2, 'f');
            MemorySource source{filler + "\r\n" + c.bytes};
            auto steps = ReadAll(source, false, c.line_feed_ends);
            ASSERT_FALSE(steps.empty());
            EXPECT_EQ(steps.front(), (Step{filler, false})) << c.reason;
            steps.erase(steps.begin());
            EXPECT_EQ(steps, c.steps) << c.reason << " (starting at " << offset << ")";
        }
    }
}

TEST(LineReader, NothingToReadRaises62) {
    for (const std::string& bytes : {std::string(), std::string("\x1A" "abc")}) {
        MemorySource source{bytes};
        LineReader<MemorySource> reader(source, false);
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_EQ(CodeOf([&] { reader.ReadLine(); }), ErrorCode::InputPastEnd);
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST(LineReader, ReadingPastTheEndRaises62AndNothingAfter1AhIsRead) {
    MemorySource source{std::string("a\r\n\x1A") + std::string(2000, 'z')};
    LineReader<MemorySource> reader(source, false);
    std::string line;
    line = reader.ReadLine();
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_THROW(reader.ReadLine(), Failure);
    EXPECT_EQ(source.reads, 1) << "the block after the 1Ah must never be asked for";
}

TEST(LineReader, OnADevice1AhIsDataAndBytesComeAsTheyAreDelivered) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
        MemorySource source{"a\x1A" "b\r\n", chunk};
        EXPECT_EQ(ReadAll(source, true), (std::vector<Step>{{"a\x1A" "b", true}})) << chunk;
    }
    // A device that delivers a line at a time has each line read as it
    // comes: the reader never asks for more before the line is handed out.
    MemorySource source{"one\r\ntwo\r\n", 5};
    LineReader<MemorySource> reader(source, true);
    EXPECT_EQ(reader.ReadLine(), "one");
    EXPECT_EQ(source.reads, 1) << "the line came whole in one read";
}

TEST(LineReader, ReadsInBlocksOf64KiB) {
    MemorySource source{std::string(200000, 'x'), ReadBlockSize * 4};
    for (std::size_t at = 1000; at + 2 < source.bytes.size(); at += 1000) source.bytes.replace(at, 2, "\r\n");
    const auto steps = ReadAll(source);
    EXPECT_EQ(steps.size(), 200u) << "199 line ends";
    EXPECT_EQ(source.reads, 5) << "four full blocks, a short one, and the end";
}

TEST(LineReader, LongLinesSpanManyBlocksWhole) {
    for (const std::size_t length : {std::size_t{511}, std::size_t{512}, std::size_t{513}, std::size_t{5000},
                                     LongestLine}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        for (const std::size_t chunk : {std::size_t{512}, std::size_t{1}}) {
            MemorySource source{text + "\r\nnext"};
            source.chunk = chunk;
            EXPECT_EQ(ReadAll(source), (std::vector<Step>{{text, false}, {"next", true}})) << length;
        }
    }
}

TEST(LineReader, ALineOf32767BytesOrMoreRaises5) {
    for (const std::size_t length : {LongestLine + 1, std::size_t{1000000}}) {
        MemorySource source{std::string(length, 'x'), ReadBlockSize};
        LineReader<MemorySource> reader(source, false);
        EXPECT_EQ(CodeOf([&] { reader.ReadLine(); }), ErrorCode::IllegalFunctionCall) << length;
        EXPECT_LE(source.offset, LongestLine + ReadBlockSize)
            << "the reader must stop at the limit, not take the whole line";
    }
    // Dropped NULs do not count towards the length.
    MemorySource source{std::string(LongestLine, 'x') + std::string(100, '\0')};
    EXPECT_EQ(ReadAll(source), (std::vector<Step>{{std::string(LongestLine, 'x'), true}}));
}

}  // namespace
}  // namespace peldra
