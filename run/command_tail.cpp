#include "run/command_tail.h"

#include <getopt.h>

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
int TabWidthOf(const char* text) {
    if (text == nullptr) return DefaultTabWidth;
    int width = 0;
    if (*text == '\0') return 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return 0;
        width = width * 10 + (*text - '0');
        if (width > 99) return 0;
    }
    return width;
}

}  // namespace

Options ReadOptions(int argc, char** argv) {
    enum : int { VersionOption = 256 };
    static const option Long[] = {
        {"help", no_argument, nullptr, 'h'},
        {"lf", no_argument, nullptr, 'l'},
        {"ascii", no_argument, nullptr, 'a'},
        {"tabs", optional_argument, nullptr, 't'},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    // The reading starts afresh (0 also resets its state within a word),
    // and reports nothing itself.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int found = ::getopt_long(argc, argv, "hlat::", Long, nullptr);
        if (found == -1) break;
        switch (found) {
        case 'h': options.Action = OptionAction::Help; return options;
        case VersionOption: options.Action = OptionAction::Version; return options;
        case 'l': options.LineFeedEnds = true; break;
        case 'a': options.Ascii = true; break;
        case 't':
            options.TabWidth = TabWidthOf(optarg);
            if (options.TabWidth == 0) {
                options.Action = OptionAction::BadTabWidth;
                return options;
            }
            break;
        default:
            // Not known. A long one (optopt 0, or the value of a known long
            // one given an argument it does not take) is shown as typed up
            // to any '='; a short one as its letter.
            if (optopt == 0 || optopt == 'h' || optopt == 'l' || optopt == 'a' || optopt == VersionOption) {
                const std::string_view word = argv[optind - 1];
                options.UnknownOption = word.substr(0, word.find('='));
            } else {
                options.UnknownOption = std::string("-") + static_cast<char>(optopt);
            }
            // It is shown on a terminal, which it must not drive.
            options.UnknownOption = platform::ControlsAsQuestionMarks(options.UnknownOption);
            options.Action = OptionAction::Unknown;
            return options;
        }
    }
    for (int i = optind; i < argc; ++i) options.Arguments.emplace_back(argv[i]);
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
