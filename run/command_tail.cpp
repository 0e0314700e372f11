#include "run/command_tail.h"

#include <optional>
#include <string>

#include "platform/common.h"
#include "platform/glyphs.h"

namespace peldra {

const std::string_view HelpText =
    "Usage: peldra [-afqlt[N]] SOURCE [DESTINATION]\n"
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
    "  -t[N], --tabs[=N]  expand tabs to every Nth column (8 without N, 1 to 99);\n"
    "                     N may be the next word (-t 4): a file named 4 is ./4\n"
    "  -f, --force        overwrite an existing destination without asking\n"
    "  -q, --quiet        show no banner, no Adding line and no bar; failures\n"
    "                     are still told\n"
    "  -h, --help         show this text and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Without options the source is read as bytes and only CR and CR LF end a line.\n"
    "\n"
    "A - as the source reads standard input; as the destination, and for a - source\n"
    "without one, the records go to standard output, and nothing else does. A name\n"
    "that starts with '-' is given as ./-name or after --.\n"
    "\n"
    "Exit status: 0 when done (also after n at the question), 1 after a failure\n"
    "message, 2 for a usage error.\n";

namespace {

// The width attached to -t or --tabs: 1 to 99 in decimal digits; 0 when
// the text is none.
int TabWidthOf(std::string_view text) {
    if (text.empty()) return 0;
    int width = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return 0;
        width = width * 10 + (digit - '0');
        if (width > 99) return 0;
    }
    return width;
}

// `text` and then `what` in single quotes. Out of line: inlined into the
// reader, GCC 12 takes the short string's buffer for too small.
[[gnu::noinline]] std::string Quoted(std::string_view text, std::string_view what) {
    std::string quoted(text);
    quoted += '\'';
    quoted += what;
    quoted += '\'';
    return quoted;
}

enum class Takes { Nothing, OptionalValue };

struct LongOption {
    std::string_view Name;
    char Letter;  // the short option it stands for; NUL, which no word holds, for --version
    Takes Value;
};

constexpr LongOption LongOptions[] = {
    {"help", 'h', Takes::Nothing},  {"lf", 'l', Takes::Nothing},      {"ascii", 'a', Takes::Nothing},
    {"tabs", 't', Takes::OptionalValue}, {"force", 'f', Takes::Nothing}, {"quiet", 'q', Takes::Nothing},
    {"version", '\0', Takes::Nothing},
};

// Reads the options one word at a time; the names are kept in order.
class OptionReader {
public:
    Options Read(std::span<const std::string_view> words) {
        bool names_only = false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string_view word = words[i];
            WidthNext = false;
            if (word.empty()) {
                Fail("an empty name");
                return Result;
            }
            if (names_only || word.size() < 2 || word[0] != '-') {
                Result.Arguments.push_back(word);
            } else if (word == "--") {
                names_only = true;
            } else if (word[1] == '-') {
                if (!TakeLong(word)) return Result;
            } else if (!TakeBundle(word.substr(1))) {
                return Result;
            }
            // A width as the word of its own after -t: all digits.
            if (WidthNext && i + 1 < words.size() && AllDigits(words[i + 1])) {
                if (!Take('t', words[++i])) return Result;
            }
        }
        if (Result.Arguments.size() > 2)
            Fail(std::to_string(Result.Arguments.size()) + " names given; quote a destination that holds blanks");
        return Result;
    }

private:
    // Each returns false once the reading has ended.
    bool Take(char letter, std::optional<std::string_view> value) {
        switch (letter) {
        case 'h': Result.Action = OptionAction::Help; return false;
        case '\0': Result.Action = OptionAction::Version; return false;
        case 'l': Result.LineFeedEnds = true; return true;
        case 'a': Result.Ascii = true; return true;
        case 'f': Result.Force = true; return true;
        case 'q': Result.Quiet = true; return true;
        case 't':
            Result.TabWidth = value ? TabWidthOf(*value) : DefaultTabWidth;
            if (Result.TabWidth == 0) return Fail("-t wants a tab width from 1 to 99");
            // Without a width of its own, the next word may give it.
            WidthNext = !value;
            return true;
        default: return Fail(Quoted("invalid option -- ", std::string_view(&letter, 1)));
        }
    }

    bool TakeBundle(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            // -t takes the rest of the word as its width: digits, or nothing.
            if (letters[i] == 't') {
                const std::string_view rest = letters.substr(i + 1);
                if (!rest.empty() && (rest[0] < '0' || rest[0] > '9')) {
                    const std::string others = std::string(letters.substr(0, i)) + std::string(rest);
                    return Fail("-t takes a width, so it ends a bundle: -" + others + "t or -" + others + " -t4");
                }
                return Take('t', rest.empty() ? std::nullopt : std::optional(rest));
            }
            if (!Take(letters[i], std::nullopt)) return false;
        }
        return true;
    }

    static bool AllDigits(std::string_view word) {
        return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
    }

    bool TakeLong(std::string_view word) {
        const std::string_view body = word.substr(2);
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) value = body.substr(equals + 1);
        // The option itself, or the one option that the name begins.
        const LongOption* found = nullptr;
        std::string candidates;
        int matches = 0;
        for (const LongOption& option : LongOptions) {
            if (option.Name == name) {
                found = &option;
                matches = 1;
                break;
            }
            if (option.Name.starts_with(name)) {
                found = &option;
                ++matches;
                candidates += " '--" + std::string(option.Name) + "'";
            }
        }
        if (matches == 0) return Fail(Quoted("unrecognized option ", word));
        if (matches > 1) return Fail(Quoted("option ", word) + " is ambiguous; possibilities:" + candidates);
        if (value && found->Value == Takes::Nothing)
            return Fail(Quoted("option ", "--" + std::string(found->Name)) + " doesn't allow an argument");
        return Take(found->Letter, value);
    }

    bool Fail(std::string problem) {
        Result.Action = OptionAction::UsageError;
        // It is shown on a terminal, which it must not drive.
        Result.Problem = platform::ControlsAsQuestionMarks(problem);
        return false;
    }

    Options Result;
    // The last word ended in -t without a width.
    bool WidthNext = false;
};

}  // namespace

Options ReadOptions(std::span<const std::string_view> words) { return OptionReader().Read(words); }

Options ReadOptions(int argc, const char* const* argv) {
    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    return ReadOptions(words);
}

CommandTail PrepareTail(std::span<const std::string_view> arguments) {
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
    return {tail, first_end};
}

TailNames SplitTail(const CommandTail& prepared) {
    const std::string& tail = prepared.Typed;
    const std::size_t blank = tail.find(' ', prepared.FirstArgumentEnd);
    if (blank == std::string::npos) return {tail, {}};
    const std::size_t start = tail.find_first_not_of(' ', blank + 1);
    return {tail.substr(0, blank), start == std::string::npos ? std::string() : tail.substr(start)};
}

}  // namespace peldra
