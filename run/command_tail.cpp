#include "run/command_tail.h"

#include <optional>

#include "platform/common.h"
#include "platform/glyphs.h"

namespace peldra {

const std::string_view HelpText =
    "Usage: peldra [-alt[N]] SOURCE [DESTINATION]\n"
    "A usual Linux text file (UTF-8, LF line ends, tabs): peldra -lat notes.txt\n"
    "\n"
    "Writes the source as lines of exactly 31 characters, each ended by CR LF.\n"
    "Without a destination, the source's name with .pdx is written in the\n"
    "current directory.\n"
    "\n"
    "  -a, --ascii        read the source as UTF-8 and write each character as\n"
    "                     ASCII: e for \xc3\xa9, \" for \xe2\x80\x9c, 1/2 for \xc2\xbd, ? where none fits\n"
    "  -l, --lf           read LF as a line end too (CR, CR LF and LF each end a\n"
    "                     line); without it a lone LF is data\n"
    "  -t[N], --tabs[=N]  expand tabs to every Nth column (8 without N, 1 to 99)\n"
    "  -h, --help         show this text and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Without options the source is read as bytes and only CR and CR LF end a line.\n"
    "A name that starts with '-' is given as ./-name or after --.\n";

namespace {

// The width attached to -t or --tabs: 1 to 99 in decimal digits; 0 when
// the text is none.
int TabWidthOf(std::optional<std::string_view> text) {
    if (!text) return DefaultTabWidth;
    if (text->empty()) return 0;
    int width = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return 0;
        width = width * 10 + (c - '0');
        if (width > 99) return 0;
    }
    return width;
}

struct LongOption {
    std::string_view Name;
    char Short;  // the short option it stands for; 0: none
    bool TakesWidth;
};

constexpr char VersionOption = 0;
constexpr LongOption LongOptions[] = {
    {"help", 'h', false}, {"lf", 'l', false}, {"ascii", 'a', false}, {"tabs", 't', true}, {"version", VersionOption, false},
};

// The long option that `name` names, whole or shortened while it stays
// unique.
const LongOption* FindLong(std::string_view name) {
    const LongOption* found = nullptr;
    for (const LongOption& option : LongOptions) {
        if (option.Name == name) return &option;
        if (!name.empty() && option.Name.substr(0, name.size()) == name) {
            if (found != nullptr) return nullptr;  // ambiguous
            found = &option;
        }
    }
    return found;
}

// Takes one option; false where it ends the reading.
bool Take(Options& options, char option, std::optional<std::string_view> width) {
    switch (option) {
    case 'h': options.Action = OptionAction::Help; return false;
    case VersionOption: options.Action = OptionAction::Version; return false;
    case 'l': options.LineFeedEnds = true; return true;
    case 'a': options.Ascii = true; return true;
    case 't':
        options.TabWidth = TabWidthOf(width);
        if (options.TabWidth != 0) return true;
        options.Action = OptionAction::BadTabWidth;
        return false;
    default: return false;
    }
}

void Unknown(Options& options, std::string_view shown) {
    // It is shown on a terminal, which it must not drive.
    options.UnknownOption = platform::ControlsAsQuestionMarks(shown);
    options.Action = OptionAction::Unknown;
}

}  // namespace

Options ReadOptions(int argc, char** argv) {
    Options options;
    bool names_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (names_only || word.size() < 2 || word[0] != '-') {
            options.Arguments.push_back(word);
            continue;
        }
        if (word == "--") {
            names_only = true;
            continue;
        }
        if (word[1] == '-') {
            // A long one, shown as typed up to any '=' where it is not known.
            const std::size_t equals = word.find('=');
            const std::string_view name = word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
            const LongOption* option = FindLong(name);
            if (option == nullptr || (equals != std::string_view::npos && !option->TakesWidth)) {
                Unknown(options, word.substr(0, equals));
                return options;
            }
            std::optional<std::string_view> width;
            if (equals != std::string_view::npos) width = word.substr(equals + 1);
            if (!Take(options, option->Short, width)) return options;
            continue;
        }
        // A bundle of short ones; a width is attached to -t and ends it.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const char letter = word[at];
            if (letter != 'h' && letter != 'l' && letter != 'a' && letter != 't') {
                Unknown(options, std::string("-") + letter);
                return options;
            }
            std::optional<std::string_view> width;
            if (letter == 't' && at + 1 < word.size()) width = word.substr(at + 1);
            if (!Take(options, letter, width)) return options;
            if (letter == 't') break;
        }
    }
    return options;
}

void PrepareTail(RunState& state, std::span<const std::string_view> arguments) {
    std::string tail;
    std::size_t first_end = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) tail += ' ';
        tail += arguments[i];
        if (i == 0) first_end = tail.size();
    }
    const std::size_t start = tail.find_first_not_of(' ');
    if (start == std::string::npos) {
        tail.clear();
        first_end = 0;
    } else {
        tail.erase(0, start);
        first_end = first_end > start ? first_end - start : 0;
    }
    const std::size_t cr = tail.find_first_of(std::string_view("\r\0", 2));
    if (cr != std::string::npos) tail.resize(cr);
    if (first_end > tail.size()) first_end = tail.size();
    state.TypedTail = tail;
    state.FirstArgumentEnd = first_end;
}

void SplitTail(RunState& state) {
    const std::string& tail = state.TypedTail;
    state.SourceName = tail;
    state.DestinationName.clear();
    const std::size_t blank = tail.find(' ', state.FirstArgumentEnd);
    if (blank == std::string::npos) return;
    const std::size_t start = tail.find_first_not_of(' ', blank + 1);
    state.DestinationName = start == std::string::npos ? std::string() : tail.substr(start);
    state.SourceName = tail.substr(0, blank);
}

}  // namespace peldra
