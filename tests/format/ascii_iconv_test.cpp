// Every character of the Basic Multilingual Plane above 7Fh, written by -a
// on its own, against what glibc's iconv makes of it (kept in
// iconv-ascii.txt, made by scripts/make-iconv-answers): where iconv has
// ASCII, -a has some too, and each answer that differs is one of the
// deliberate differences below, each with its reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "format/ascii_tables.h"
#include "format/ascii_text.h"

namespace peldra {
namespace {

std::map<char32_t, std::string> IconvAnswers() {
    std::map<char32_t, std::string> answers;
    std::ifstream in(PELDRA_ICONV_ANSWERS);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        answers[static_cast<char32_t>(std::stoul(line.substr(0, tab), nullptr, 16))] = line.substr(tab + 1);
    }
    return answers;
}

std::string Utf8(char32_t c) {
    std::string bytes;
    if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | c >> 6);
    } else {
        bytes += static_cast<char>(0xE0 | c >> 12);
        bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    bytes += static_cast<char>(0x80 | (c & 0x3F));
    return bytes;
}

const utf8proc_property_t& Property(char32_t c) { return *utf8proc_get_property(static_cast<utf8proc_int32_t>(c)); }

struct Difference {
    char32_t First, Last;
    const char* Reason;
    // Null: every character of the range; otherwise the ones it holds for,
    // given -a's answer and iconv's.
    std::function<bool(char32_t, const std::string&, const std::string&)> Holds = nullptr;
};

const std::vector<Difference>& Differences() {
    static const std::vector<Difference> differences = {
        {0x00A7, 0x00A7, "section sign as S."},
        {0x00AB, 0x00AB, "guillemets read as double quotes, as -a always wrote them"},
        {0x00BB, 0x00BB, "guillemets read as double quotes, as -a always wrote them"},
        {0x00AD, 0x00AD, "the soft hyphen is a place to break, nothing to show"},
        {0x00B0, 0x00B0, "degree sign as deg"},
        {0x00B6, 0x00B6, "pilcrow as P."},
        {0x201A, 0x201A, "the low single quote is a quote, not a comma"},
        {0x201E, 0x201E, "the low double quote is a quote, not two commas"},
        {0x2014, 0x2014, "the em dash as -, as every dash, as -a always wrote it"},
        {0x2022, 0x2022, "the bullet as *, as -a always wrote it"},
        {0x2030, 0x2030, "per mille as o/oo"},
        {0x2032, 0x2034, "primes as apostrophes: minutes and seconds, feet and inches"},
        {0x2103, 0x2103, "degree Celsius as degC"},
        {0x2109, 0x2109, "degree Fahrenheit as degF"},
        {0x2126, 0x2126, "the ohm sign as the unit, Ohm"},
        {0x21CD, 0x21D4, "double arrows as ==> <== <==>, never => or <= that read as relations"},
        {0x2213, 0x2213, "minus-or-plus as -+"},
        {0x221A, 0x221A, "square root as SQR, the calculator's BASIC"},
        {0x221E, 0x221E, "infinity as INF"},
        {0x2248, 0x2249, "almost equal as ~=, and not so as !~="},
        {0x2260, 0x2260, "not equal as <>, the calculator's BASIC"},
        {0x2261, 0x2261, "identical as =="},
        {0x02C4, 0x02C4, "libutf8proc lumps the up arrowhead with the caret"},
        {0x2038, 0x2038, "libutf8proc lumps the caret insertion point with the caret"},
        {0x2303, 0x2303, "libutf8proc lumps the up arrowhead with the caret"},
        {0x203F, 0x2040, "libutf8proc lumps the ties with the low line"},
        {0x2054, 0x2054, "libutf8proc lumps the inverted undertie with the low line"},
        {0x0080, 0xFFFF, "a superscript is written ^ and its ASCII",
         [](char32_t c, const std::string& ours, const std::string&) {
             return Property(c).decomp_type == UTF8PROC_DECOMP_TYPE_SUPER && ours.starts_with("^");
         }},
        {0x0080, 0xFFFF, "a vulgar fraction without the blanks around it; one before it after a digit",
         [](char32_t c, const std::string& ours, const std::string& theirs) {
             return Property(c).decomp_type == UTF8PROC_DECOMP_TYPE_FRACTION && " " + ours + " " == theirs;
         }},
        {0x0370, 0x03FF, "Greek letters by ISO 843, a letter on its own as its name"},
        {0x1F00, 0x1FFF, "Greek letters by ISO 843, a letter on its own as its name"},
        {0x1D66, 0x1D6A, "subscript Greek letters as their names"},
        {0x213C, 0x213F, "double-struck Greek letters as their names, pi as PI"},
        {0x0400, 0x052F, "Cyrillic letters by ICAO Doc 9303"},
        {0xA640, 0xA69F, "Cyrillic letters by ICAO Doc 9303"},
        {0x0080, 0xFFFF, "a combining mark goes with its letter and gives nothing",
         [](char32_t c, const std::string& ours, const std::string&) {
             const auto category = Property(c).category;
             return ours.empty() && (category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
                                     category == UTF8PROC_CATEGORY_ME);
         }},
        {0x0080, 0xFFFF, "a default-ignorable character gives nothing",
         [](char32_t c, const std::string& ours, const std::string&) { return ours.empty() && Property(c).ignorable; }},
        {0x0080, 0xFFFF, "glibc's transliteration data spell it, where its C.UTF-8 locale has nothing",
         [](char32_t c, const std::string& ours, const std::string& theirs) {
             const auto* entry = ascii_tables::Find(ascii_tables::TransliterationTable, c);
             return theirs == "?" && entry != nullptr && ours == entry->Ascii;
         }},
        {0x0080, 0xFFFF, "its compatibility decomposition, marks removed and spaces, dashes and quotes lumped, "
                         "is characters with ASCII",
         [](char32_t c, const std::string&, const std::string& theirs) {
             return theirs == "?" && (Property(c).decomp_seqindex != UINT16_MAX || Property(c).category == UTF8PROC_CATEGORY_ZS ||
                                      Property(c).category == UTF8PROC_CATEGORY_PD);
         }},
    };
    return differences;
}

TEST(AsciiAgainstIconv, EveryCharacterOfTheBasicPlaneGivesAsciiWhereIconvDoesAndDiffersOnlyOnPurpose) {
    const std::map<char32_t, std::string> iconv = IconvAnswers();
    ASSERT_GT(iconv.size(), 1900u) << "the answers in " << PELDRA_ICONV_ANSWERS;
    std::vector<std::size_t> used(Differences().size(), 0);
    AsciiConverter ascii;
    int lost = 0, unexplained = 0;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string ours(ascii.Convert(Utf8(c), false));
        const auto found = iconv.find(c);
        const std::string theirs = found == iconv.end() ? "?" : found->second;
        for (const char byte : ours)
            ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << "U+" << std::hex << static_cast<unsigned>(c);
        if (theirs != "?" && ours == "?") {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": iconv gives '" << theirs << "', -a '?'";
            ++lost;
            continue;
        }
        if (ours == theirs) continue;
        bool explained = false;
        for (std::size_t i = 0; i < Differences().size() && !explained; ++i) {
            const Difference& row = Differences()[i];
            if (c < row.First || c > row.Last || (row.Holds && !row.Holds(c, ours, theirs))) continue;
            explained = true;
            ++used[i];
        }
        if (!explained) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": -a gives '" << ours << "', iconv '"
                          << theirs << "', and no difference on the list says why";
            ++unexplained;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(unexplained, 0);
    for (std::size_t i = 0; i < used.size(); ++i)
        EXPECT_GT(used[i], 0u) << "a difference on the list that no character shows any more: " << Differences()[i].Reason;
}

}  // namespace
}  // namespace peldra
