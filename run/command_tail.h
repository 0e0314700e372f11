// The options, the command tail and its two names.
//
// 0. Options are taken out first, wherever they stand up to "--", in the
//    usual form: -h/--help, --version, -l/--lf, -a/--ascii, -t[N]/--tabs[=N],
//    -f/--force, -q/--quiet (long ones may be shortened while they stay
//    unique). "--" ends them; a lone "-" is a name, after "--" too. A tab
//    width is given attached (-t4, --tabs=4) or as the word after -t,
//    --tabs or a bundle that ends in t, where that word is all digits
//    (-t 4, -lat 4): a file named so is given as ./4. -t ends a bundle
//    (-lat4). The first of --help and --version ends the reading.
// 1. A usage error ends the reading with one line that names it, as
//    option readers commonly word them: a letter not known ("invalid
//    option -- 'x'"), a long option not known ("unrecognized option
//    '--foo'", the word as typed) or not unique ("option '--x' is
//    ambiguous; possibilities: ..."), a value given to a long option that
//    takes none ("option '--ascii' doesn't allow an argument", the full
//    name), a width outside 1 to 99, -t before other letters in a bundle
//    (it takes a width), an empty word (no file has an empty name, and a
//    script's empty variable must not move the destination into the
//    source's place), and three names or more: the shell
//    hands over every word, so a third one is almost always a wildcard the
//    shell expanded, and a name with blanks comes quoted as one.
// 2. The one or two names are joined by a blank into one tail. Blanks at
//    its start are skipped; it ends at the first CR. Every other byte stays
//    as typed, letter case too; blanks at its end stay in it.
// 3. It is split at the first blank after the first name: a blank that was
//    quoted into the first name belongs to the source. All after that
//    blank, leading blanks removed, is the destination, blanks inside it
//    included.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>


namespace peldra {

enum class OptionAction { Run, Help, Version, UsageError };

// The tab width of -t without a number.
inline constexpr int DefaultTabWidth = 8;

struct Options {
    OptionAction Action = OptionAction::Run;
    bool LineFeedEnds = false;
    bool Ascii = false;
    int TabWidth = 0;  // 0: tabs are not expanded
    bool Force = false;  // -f: overwrite without asking
    bool Quiet = false;  // -q: no banner, no "Adding" line, no bar
    // With OptionAction::UsageError: what was wrong, without the program's
    // name, its control characters shown as "?".
    std::string Problem;
    std::vector<std::string_view> Arguments;  // the names, in order
};

// Reads the options and names of a command line (argv[0] is the program); the
// command line is left as it is.
Options ReadOptions(int argc, const char* const* argv);
Options ReadOptions(std::span<const std::string_view> words);

// The text of -h/--help; its first line is the usage line.
extern const std::string_view HelpText;

// The command tail, in the spelling the user typed, and where the first
// argument ends in it: a blank before that end was quoted into the
// source's name.
struct CommandTail {
    std::string Typed;
    std::size_t FirstArgumentEnd = 0;
};
CommandTail PrepareTail(std::span<const std::string_view> arguments);

// The two names of a tail, as typed; no destination: an empty one.
struct TailNames {
    std::string Source;
    std::string Destination;
};
TailNames SplitTail(const CommandTail& tail);

}  // namespace peldra
