// Writes the table of what -a gives for each character (format/ascii_spellings.h
// says its form) to the file named by its argument, at build time.
//
// The answers are those of format/ascii_text.cpp's rules, built into this
// program with PELDRA_ASCII_FROM_LIBRARY: what libutf8proc (the version
// linked in, 2.8.0 with Unicode 15.0 on Debian 12) decomposes each code
// point into and what its properties say, and the tables of
// format/ascii_tables.inc (whose sources scripts/make-ascii-tables names) and
// of format/ascii_text.cpp. Each code point from 80h to 10FFFFh is asked
// once, surrogates aside; the compositions of a base and an overlay are asked
// of the library for every pair.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <utf8proc.h>

#include "format/ascii_text.h"

namespace peldra::ascii_library {
AsciiConverter::Spelling SpellingOf(char32_t code_point);
bool IsMark(char32_t code_point);
char32_t Composed(char32_t base, char32_t overlay);
}  // namespace peldra::ascii_library

namespace {

using peldra::AsciiConverter;

struct Answer {
    int Is;
    std::string Ascii;
    int Index;
    bool Mark;
    bool operator<(const Answer& other) const {
        return std::tie(Is, Ascii, Index, Mark) < std::tie(other.Is, other.Ascii, other.Index, other.Mark);
    }
};

bool IsSurrogate(char32_t code_point) { return code_point >= 0xD800 && code_point <= 0xDFFF; }

// The answer of a code point; false for '?' and no mark.
bool AnswerOf(char32_t code_point, Answer& answer) {
    const AsciiConverter::Spelling spelling = peldra::ascii_library::SpellingOf(code_point);
    answer = {static_cast<int>(spelling.Is), std::string(spelling.Ascii, spelling.Size), spelling.Index,
              peldra::ascii_library::IsMark(code_point)};
    return !(spelling.Is == AsciiConverter::Kind::Plain && answer.Ascii == "?" && !answer.Mark);
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\' || c == '?') out += '\\';
        out += c;
    }
    return out;
}

// Every answer once, and the runs of code points that share one (the answer
// + 1, or 0 for none); false where the table cannot hold them.
struct Answers {
    std::map<Answer, int> Places;
    std::vector<const Answer*> InOrder;
    std::vector<std::pair<char32_t, int>> Runs;  // first code point, answer + 1 or 0
};
bool AskEveryCodePoint(Answers& table) {
    int last = -1;
    for (char32_t code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
        int place = 0;
        Answer answer;
        if (!IsSurrogate(code_point) && AnswerOf(code_point, answer)) {
            if (code_point >= 0x100000) {
                std::fprintf(stderr, "make_ascii_spellings: U+%X has an answer; the table holds none from U+100000 on\n",
                             static_cast<unsigned>(code_point));
                return false;
            }
            const auto found = table.Places.emplace(answer, static_cast<int>(table.Places.size()) + 1);
            if (found.second) table.InOrder.push_back(&found.first->first);
            place = found.first->second;
        }
        if (place != last) table.Runs.emplace_back(code_point, place);
        last = place;
    }
    if (table.InOrder.size() >= 0xFFF) {
        std::fprintf(stderr, "make_ascii_spellings: %zu answers do not fit in 12 bits\n", table.InOrder.size());
        return false;
    }
    return true;
}

// Each overlay with every base the library composes it with.
struct Pair {
    char32_t Base, Overlay, Both;
};
std::vector<Pair> ComposedPairs() {
    std::vector<Pair> pairs;
    for (char32_t overlay = 0x80; overlay <= 0x10FFFF; ++overlay) {
        if (IsSurrogate(overlay) ||
            utf8proc_get_property(static_cast<utf8proc_int32_t>(overlay))->combining_class != 1)
            continue;
        for (char32_t base = 0; base <= 0x10FFFF; ++base)
            if (!IsSurrogate(base))
                if (const char32_t both = peldra::ascii_library::Composed(base, overlay); both != 0)
                    pairs.push_back({base, overlay, both});
    }
    return pairs;
}

// The table's source text, in the form format/ascii_spellings.h reads.
void WriteTable(std::FILE* out, const Answers& table, const std::vector<Pair>& pairs) {
    // The ASCII of every answer, each text once.
    std::string pool;
    std::map<std::string, std::size_t> offsets;
    for (const Answer* answer : table.InOrder) {
        if (offsets.emplace(answer->Ascii, pool.size()).second) pool += answer->Ascii;
    }
    std::fprintf(out, "// Made by format/make_ascii_spellings.cpp with libutf8proc %s (Unicode %s); do not edit.\n",
                 utf8proc_version(), utf8proc_unicode_version());
    std::fprintf(out, "// %zu runs, %zu answers, %zu bytes of ASCII, %zu pairs.\n\n", table.Runs.size(),
                 table.InOrder.size(), pool.size(), pairs.size());
    std::fprintf(out, "PELDRA_ASCII_SPELLINGS static constexpr std::uint32_t Runs[] = {");
    for (std::size_t i = 0; i < table.Runs.size(); ++i)
        std::fprintf(out, "%s0x%08X,", i % 8 == 0 ? "\n    " : " ",
                     static_cast<unsigned>(table.Runs[i].first) << 12 | static_cast<unsigned>(table.Runs[i].second));
    std::fprintf(out, "\n};\n\nPELDRA_ASCII_SPELLINGS static constexpr Answer Answers[] = {\n");
    for (const Answer* answer : table.InOrder)
        std::fprintf(out, "    {%zu, %zu, %d, %d, %s},  // \"%s\"\n", offsets[answer->Ascii], answer->Ascii.size(),
                     answer->Is, answer->Index, answer->Mark ? "true" : "false", Escaped(answer->Ascii).c_str());
    std::fprintf(out, "};\n\nPELDRA_ASCII_SPELLINGS static constexpr char Pool[] =");
    for (std::size_t i = 0; i < pool.size(); i += 64)
        std::fprintf(out, "\n    \"%s\"", Escaped(pool.substr(i, 64)).c_str());
    std::fprintf(out, ";\n\nPELDRA_ASCII_SPELLINGS static constexpr Pair Pairs[] = {\n");
    for (const Pair& pair : pairs)
        std::fprintf(out, "    {0x%04X, 0x%04X, 0x%04X},\n", static_cast<unsigned>(pair.Base),
                     static_cast<unsigned>(pair.Overlay), static_cast<unsigned>(pair.Both));
    std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ascii_spellings OUTPUT\n");
        return 2;
    }
    Answers table;
    if (!AskEveryCodePoint(table)) return 1;
    const std::vector<Pair> pairs = ComposedPairs();
    std::FILE* const out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    WriteTable(out, table, pairs);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
