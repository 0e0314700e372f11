// The options, the command tail and its two names.
//
// 0. Options are taken out first, wherever they stand up to "--", in the
//    usual form: -h/--help, --version, -l/--lf, -a/--ascii, -t[N]/--tabs[=N]
//    (long ones may be shortened while they stay unique). "--" ends them; a
//    lone "-" is a name. An option not known ends the reading with that
//    option as typed. A tab width is given attached only (-t4, --tabs=4),
//    since a word of its own is a name; -t ends a bundle (-lat4), and a
//    width outside 1 to 99 ends the reading too.
// 1. The arguments are joined by single blanks into one tail.
// 2. Blanks at its start are skipped; it ends at the first CR. Every other
//    byte stays as typed, letter case too; blanks at its end stay in it.
// 3. It is split at the first blank after the first argument: a blank that
//    was quoted into the first argument belongs to the source. All after
//    that blank, leading blanks removed, is the destination, third words
//    included.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"

namespace peldra {

enum class OptionAction { Run, Help, Version, Unknown, BadTabWidth };

// The tab width of -t without a number.
inline constexpr int DefaultTabWidth = 8;

struct Options {
    OptionAction Action = OptionAction::Run;
    bool LineFeedEnds = false;
    bool Ascii = false;
    int TabWidth = 0;                         // 0: tabs are not expanded
    std::string UnknownOption;                // the option not known, as typed
    std::vector<std::string_view> Arguments;  // what is left, in order
};

// Reads the options of a command line (argv[0] is the program); the
// command line is left as it is.
Options ReadOptions(int argc, char** argv);

// The text of -h/--help; its first line is the usage line.
extern const std::string_view HelpText;

void PrepareTail(RunState& state, std::span<const std::string_view> arguments);
void SplitTail(RunState& state);

}  // namespace peldra
