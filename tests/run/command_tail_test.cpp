#include "run/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peldra {
namespace {

struct Case {
    const char* reason;
    std::vector<std::string_view> arguments;
    std::string tail;         // as typed: what the names and the default destination are made from
    std::string source;       // as typed
    std::string destination;  // as typed
};

// Shows a case by its reason in test listings.
void PrintTo(const Case& c, std::ostream* out) { *out << c.reason; }

class TailCases : public ::testing::TestWithParam<Case> {};

TEST_P(TailCases, SplitsIntoTheNames) {
    const Case& c = GetParam();
    RunState state;
    PrepareTail(state, c.arguments);
    EXPECT_EQ(state.TypedTail, c.tail) << c.reason;
    SplitTail(state);
    EXPECT_EQ(state.SourceName, c.source) << c.reason;
    EXPECT_EQ(state.DestinationName, c.destination) << c.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TailCases,
    ::testing::Values(
        Case{"no arguments", {}, "", "", ""},
        Case{"blanks only", {"  ", " "}, "", "", ""},
        Case{"one name, letter case as typed", {"readme.txt"}, "readme.txt", "readme.txt", ""},
        Case{"leading blanks are skipped", {"  readme.txt"}, "readme.txt", "readme.txt", ""},
        Case{"two names", {"a.txt", "b.txt"}, "a.txt b.txt", "a.txt", "b.txt"},
        Case{"leading blanks of the destination go", {"a.txt", "   b.txt"}, "a.txt    b.txt", "a.txt", "b.txt"},
        Case{"a third word stays in the destination", {"a.txt", "b.txt", "c.txt"}, "a.txt b.txt c.txt", "a.txt",
             "b.txt c.txt"},
        Case{"a quoted blank belongs to the source", {"my notes.txt"}, "my notes.txt", "my notes.txt", ""},
        Case{"a quoted source and a destination", {"my notes.txt", "out"}, "my notes.txt out", "my notes.txt",
             "out"},
        Case{"trailing blanks stay in the destination", {"a", "b  "}, "a b  ", "a", "b  "},
        Case{"an empty second argument leaves an empty destination", {"a.txt", ""}, "a.txt ", "a.txt", ""},
        Case{"the tail ends at a CR", {"a.txt\rjunk", "b"}, "a.txt", "a.txt", ""},
        Case{"high bytes stay as typed", {"\xe4ndern.txt"}, "\xe4ndern.txt", "\xe4ndern.txt", ""}));

}  // namespace
}  // namespace peldra
