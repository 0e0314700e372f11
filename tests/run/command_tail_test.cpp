#include "run/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peldra {
namespace {

struct Case {
    const char* reason;
    std::vector<std::string_view> arguments;
    std::string tail;         // upper-cased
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
    EXPECT_EQ(state.CommandTail, c.tail) << c.reason;
    SplitTail(state);
    EXPECT_EQ(state.SourceName, c.source) << c.reason;
    EXPECT_EQ(state.DestinationName, c.destination) << c.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TailCases,
    ::testing::Values(
        Case{"no arguments", {}, "", "", ""},
        Case{"blanks only", {"  ", " "}, "", "", ""},
        Case{"one name, upper-cased in the tail only", {"readme.txt"}, "README.TXT", "readme.txt", ""},
        Case{"leading blanks are skipped", {"  readme.txt"}, "README.TXT", "readme.txt", ""},
        Case{"two names", {"a.txt", "b.txt"}, "A.TXT B.TXT", "a.txt", "b.txt"},
        Case{"leading blanks of the destination go", {"a.txt", "   b.txt"}, "A.TXT    B.TXT", "a.txt", "b.txt"},
        Case{"a third word stays in the destination", {"a.txt", "b.txt", "c.txt"}, "A.TXT B.TXT C.TXT", "a.txt",
             "b.txt c.txt"},
        Case{"a quoted blank belongs to the source", {"my notes.txt"}, "MY NOTES.TXT", "my notes.txt", ""},
        Case{"a quoted source and a destination", {"my notes.txt", "out"}, "MY NOTES.TXT OUT", "my notes.txt",
             "out"},
        Case{"trailing blanks stay in the destination", {"a", "b  "}, "A B  ", "a", "b  "},
        Case{"an empty second argument leaves an empty destination", {"a.txt", ""}, "A.TXT ", "a.txt", ""},
        Case{"the tail ends at a CR", {"a.txt\rjunk", "b"}, "A.TXT", "a.txt", ""},
        Case{"only a to z change case", {"\xe4ndern.txt"}, "\xe4NDERN.TXT", "\xe4ndern.txt", ""}));

}  // namespace
}  // namespace peldra
