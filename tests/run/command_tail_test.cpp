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
    const CommandTail tail = PrepareTail(c.arguments);
    EXPECT_EQ(tail.Typed, c.tail) << c.reason;
    const TailNames names = SplitTail(tail);
    EXPECT_EQ(names.Source, c.source) << c.reason;
    EXPECT_EQ(names.Destination, c.destination) << c.reason;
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
        Case{"a blank quoted into the destination stays in it", {"a.txt", "b.txt c.txt"}, "a.txt b.txt c.txt",
             "a.txt", "b.txt c.txt"},
        Case{"a lone - is a name like the others here", {"-", "-"}, "- -", "-", "-"},
        Case{"a quoted blank belongs to the source", {"my notes.txt"}, "my notes.txt", "my notes.txt", ""},
        Case{"a quoted source and a destination", {"my notes.txt", "out"}, "my notes.txt out", "my notes.txt",
             "out"},
        Case{"trailing blanks stay in the destination", {"a", "b  "}, "a b  ", "a", "b  "},
        Case{"an empty second argument leaves an empty destination", {"a.txt", ""}, "a.txt ", "a.txt", ""},
        Case{"the tail ends at a CR", {"a.txt\rjunk", "b"}, "a.txt", "a.txt", ""},
        Case{"high bytes stay as typed", {"\xe4ndern.txt"}, "\xe4ndern.txt", "\xe4ndern.txt", ""}));

// What the option reader makes of a command line: the options set, the
// names left in order, or the one line of a usage error.
struct OptionCase {
    const char* reason;
    std::vector<std::string_view> words;
    OptionAction action;
    std::vector<std::string_view> names;
    std::string problem;  // with OptionAction::UsageError
    bool line_feed_ends = false;
    bool ascii = false;
    int tab_width = 0;
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.reason; }

class OptionCases : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionCases, ReadsTheCommandLine) {
    const OptionCase& c = GetParam();
    const Options options = ReadOptions(c.words);
    EXPECT_EQ(options.Action, c.action);
    EXPECT_EQ(options.Problem, c.problem);
    if (c.action != OptionAction::Run) return;
    EXPECT_EQ(options.Arguments, c.names);
    EXPECT_EQ(options.LineFeedEnds, c.line_feed_ends);
    EXPECT_EQ(options.Ascii, c.ascii);
    EXPECT_EQ(options.TabWidth, c.tab_width);
}

TEST(Options, ForceAndQuietAreTheirOwn) {
    const std::string_view none[] = {"a"};
    EXPECT_FALSE(ReadOptions(none).Force);
    EXPECT_FALSE(ReadOptions(none).Quiet);
    const std::string_view force[] = {"-f", "a"};
    EXPECT_TRUE(ReadOptions(force).Force);
    EXPECT_FALSE(ReadOptions(force).Quiet);
    const std::string_view quiet[] = {"a", "--quiet"};
    EXPECT_TRUE(ReadOptions(quiet).Quiet);
    EXPECT_FALSE(ReadOptions(quiet).Force);
}

const std::string ThreeNames = "3 names given; quote a destination that holds blanks";

INSTANTIATE_TEST_SUITE_P(
    Table, OptionCases,
    ::testing::Values(
        OptionCase{"nothing", {}, OptionAction::Run, {}, ""},
        OptionCase{"options anywhere among the names", {"a", "-l", "b", "--ascii"}, OptionAction::Run, {"a", "b"}, "",
                   true, true},
        OptionCase{"a bundle ended by -t and its width", {"-lat4", "a"}, OptionAction::Run, {"a"}, "", true, true, 4},
        OptionCase{"-t alone is 8", {"-t", "a"}, OptionAction::Run, {"a"}, "", false, false, 8},
        OptionCase{"--tabs alone is 8, a word after it that is no width is a name", {"--tabs", "4a"}, OptionAction::Run, {"4a"}, "",
                   false, false, 8},
        OptionCase{"--tabs=N, shortened", {"--ta=12", "a"}, OptionAction::Run, {"a"}, "", false, false, 12},
        OptionCase{"the last width counts", {"-t2", "-t3", "a"}, OptionAction::Run, {"a"}, "", false, false, 3},
        OptionCase{"a lone - is a name", {"-", "-l"}, OptionAction::Run, {"-"}, "", true},
        OptionCase{"-- ends the options; what follows is names, - too", {"--", "-l", "-"}, OptionAction::Run,
                   {"-l", "-"}, ""},
        OptionCase{"a second -- is a name", {"--", "--"}, OptionAction::Run, {"--"}, ""},
        OptionCase{"an empty word is no name", {"", "a"}, OptionAction::UsageError, {}, "an empty name"},
        OptionCase{"an empty destination is no name", {"a", ""}, OptionAction::UsageError, {}, "an empty name"},
        OptionCase{"-t and a word of digits: the width", {"-t", "4", "stdio.h"}, OptionAction::Run, {"stdio.h"}, "",
                   false, false, 4},
        OptionCase{"--tabs and a word of digits", {"-la", "--tabs", "4", "stdio.h"}, OptionAction::Run, {"stdio.h"},
                   "", true, true, 4},
        OptionCase{"a bundle that ends in t and a word of digits", {"-lat", "12", "a"}, OptionAction::Run, {"a"}, "",
                   true, true, 12},
        OptionCase{"a file named 4 is ./4", {"-t", "./4"}, OptionAction::Run, {"./4"}, "", false, false, 8},
        OptionCase{"a width given twice: the word after is a name", {"-t4", "8"}, OptionAction::Run, {"8"}, "",
                   false, false, 4},
        OptionCase{"after --, digits are a name", {"-t", "--", "4"}, OptionAction::Run, {"4"}, "", false, false, 8},
        OptionCase{"a word of digits out of range", {"-t", "100", "a"}, OptionAction::UsageError, {},
                   "-t wants a tab width from 1 to 99"},
        OptionCase{"-t before other letters", {"-lta"}, OptionAction::UsageError, {},
                   "-t takes a width, so it ends a bundle: -lat or -la -t4"},
        OptionCase{"-t first in a bundle", {"-tl", "a"}, OptionAction::UsageError, {},
                   "-t takes a width, so it ends a bundle: -lt or -l -t4"},
        OptionCase{"force and quiet, long and short", {"-fq", "a", "--force", "--qu"}, OptionAction::Run, {"a"},
                   ""},
        OptionCase{"help ends the reading", {"-h", "-x"}, OptionAction::Help, {}, ""},
        OptionCase{"help inside a bundle", {"-lh", "a"}, OptionAction::Help, {}, ""},
        OptionCase{"version has no letter", {"-V"}, OptionAction::UsageError, {}, "invalid option -- 'V'"},
        OptionCase{"an exact name wins", {"--lf"}, OptionAction::Run, {}, "", true},
        OptionCase{"three names", {"a", "b", "c"}, OptionAction::UsageError, {}, ThreeNames},
        OptionCase{"three names, one empty: the empty one is told", {"a", "b", ""}, OptionAction::UsageError, {},
                   "an empty name"},
        OptionCase{"a width of three digits", {"-t100"}, OptionAction::UsageError, {},
                   "-t wants a tab width from 1 to 99"},
        OptionCase{"a signed width", {"--tabs=+4"}, OptionAction::UsageError, {}, "-t wants a tab width from 1 to 99"},
        OptionCase{"a value for an option of none, shortened", {"--l=1"}, OptionAction::UsageError, {},
                   "option '--lf' doesn't allow an argument"},
        OptionCase{"an unknown long option keeps its value", {"--x=1"}, OptionAction::UsageError, {},
                   "unrecognized option '--x=1'"},
        OptionCase{"a longer name than the option's", {"--asciii"}, OptionAction::UsageError, {},
                   "unrecognized option '--asciii'"},
        OptionCase{"a high byte is left as it is", {"-\xe4"}, OptionAction::UsageError, {},
                   "invalid option -- '\xe4'"}));

}  // namespace
}  // namespace peldra
