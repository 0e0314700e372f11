#include "run/command_tail.h"

#include <getopt.h>

#include "platform/common.h"
#include "platform/terminal.h"

namespace peldra {

const std::string_view HelpText =
    "Usage: peldra [-l] source-file [destination]\n"
    "Writes the source as lines of exactly 31 characters, each ended by CR LF.\n"
    "Without a destination, the source's name with .pdx is written in the\n"
    "current directory.\n"
    "\n"
    "  -l, --lf       read LF as a line end too (CR, CR LF and LF each end a line)\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "A name that starts with '-' is given as ./-name or after --.\n";

Options ReadOptions(int argc, char** argv) {
    enum : int { VersionOption = 256 };
    static const option Long[] = {
        {"help", no_argument, nullptr, 'h'},
        {"lf", no_argument, nullptr, 'l'},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    // The reading starts afresh (0 also resets its state within a word),
    // and reports nothing itself.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int found = ::getopt_long(argc, argv, "hl", Long, nullptr);
        if (found == -1) break;
        switch (found) {
        case 'h': options.Action = OptionAction::Help; return options;
        case VersionOption: options.Action = OptionAction::Version; return options;
        case 'l': options.LineFeedEnds = true; break;
        default:
            // Not known. A long one (optopt 0, or the value of a known long
            // one given an argument it does not take) is shown as typed up
            // to any '='; a short one as its letter.
            if (optopt == 0 || optopt == 'h' || optopt == 'l' || optopt == VersionOption) {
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
    state.CommandTail = UpperAscii(tail);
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
