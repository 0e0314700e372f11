// What one character gives for -a by itself (ascii_spelling.h).
#include "format/ascii_spelling.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

// What each character gives comes from libutf8proc's answers and the tables
// here, asked once for every code point when the program is built
// (PELDRA_ASCII_FROM_LIBRARY builds this file into the program that asks,
// format/make_ascii_spellings.cpp): the program itself looks the answers up
// in the table made so, and reads none of the library's tables.
#if defined(PELDRA_ASCII_FROM_LIBRARY)
#include <utf8proc.h>
#else
#include "format/ascii_spellings.h"
#endif

namespace peldra::ascii_spelling {

namespace {

using Spelling = AsciiConverter::Spelling;
using Kind = AsciiConverter::Kind;

using ascii_tables::AsciiEntry;
using ascii_tables::CyrillicTable;
using ascii_tables::Find;
using ascii_tables::GreekEntry;
using ascii_tables::GreekTable;
using ascii_tables::TransliterationTable;

// The program's own spellings, looked at before any other: what glibc's data
// lack or spell so that the meaning changes, in the calculator's notation
// where its BASIC has one.
struct OwnEntry {
    char32_t CodePoint;
    char Ascii[6];
    Kind Is = Kind::Plain;
};
constexpr OwnEntry OwnTable[] = {
    {0x00A2, "c"},                 // cent sign
    {0x00A3, "GBP"},               // pound sign
    {0x00A5, "JPY"},               // yen sign
    {0x00A7, "S."},                // section sign, as in S. 5
    {0x00A9, "(C)"},               // copyright sign
    {0x00AA, "a"},                 // feminine ordinal: not a superscript
    {0x00AB, "\""},                // guillemets read as double quotes
    {0x00AD, ""},                  // soft hyphen: a place to break, nothing to show
    {0x00AE, "(R)"},               // registered sign
    {0x00B0, "deg", Kind::Word},   // degree sign
    {0x00B1, "+-"},                // plus-minus sign
    {0x00B5, "u"},                 // micro sign, as in um
    {0x00B6, "P."},                // pilcrow: paragraph
    {0x00B7, ".", Kind::Product},  // middle dot: * in a product
    {0x00BA, "o"},                 // masculine ordinal: not a superscript
    {0x00BB, "\""},                // guillemets read as double quotes
    {0x00C6, "AE"},                // ligature AE
    {0x00D0, "D"},                 // eth
    {0x00D7, "x", Kind::Product},  // multiplication sign: * in a product
    {0x00D8, "O"},                 // O with stroke
    {0x00DE, "TH"},                // thorn
    {0x00DF, "ss"},                // sharp s
    {0x00E6, "ae"},                // ligature ae
    {0x00F0, "d"},                 // eth
    {0x00F7, "/"},                 // division sign
    {0x00F8, "o"},                 // o with stroke
    {0x00FE, "th"},                // thorn
    {0x0110, "D"},                 // D with stroke
    {0x0111, "d"},                 // d with stroke
    {0x0131, "i"},                 // dotless i
    {0x0141, "L"},                 // L with stroke
    {0x0142, "l"},                 // l with stroke
    {0x0152, "OE"},                // ligature OE
    {0x0153, "oe"},                // ligature oe
    {0x2013, "-"},                 // en dash (here for prose's sake: glibc's table is larger)
    {0x2014, "-"},                 // em dash: dashes are -, whatever their length
    {0x2018, "'"},                 // left single quotation mark (for prose's sake)
    {0x2019, "'"},                 // right single quotation mark, the apostrophe (for prose's sake)
    {0x201A, "'"},                 // single low quotation mark
    {0x201C, "\""},                // left double quotation mark
    {0x201D, "\""},                // right double quotation mark
    {0x201E, "\""},                // double low quotation mark
    {0x2020, "+"},                 // dagger
    {0x2022, "*"},                 // bullet
    {0x2026, "..."},               // ellipsis (for prose's sake)
    {0x2030, "o/oo"},              // per mille sign
    {0x2032, "'"},                 // prime: minutes, feet
    {0x2033, "''"},                // double prime: seconds, inches
    {0x2034, "'''"},               // triple prime
    {0x2044, "/"},                 // fraction slash
    {0x20AC, "EUR"},               // euro sign
    {0x2103, "degC"},              // degree Celsius
    {0x2109, "degF"},              // degree Fahrenheit
    {0x2120, "SM"},                // service mark: not a superscript
    {0x2122, "(TM)"},              // trade mark sign: not a superscript
    {0x2126, "Ohm"},               // ohm sign: the unit, not the letter
    {0x2190, "<-"},                // leftwards arrow
    {0x2192, "->"},                // rightwards arrow
    {0x2194, "<->"},               // left right arrow
    {0x21AE, "!<->"},              // left right arrow with stroke
    {0x21CD, "!<=="},              // leftwards double arrow with stroke
    {0x21CE, "!<==>"},             // left right double arrow with stroke
    {0x21CF, "!==>"},              // rightwards double arrow with stroke
    {0x21D0, "<=="},               // leftwards double arrow: never <=, a relation
    {0x21D2, "==>"},               // rightwards double arrow: never =>
    {0x21D4, "<==>"},              // left right double arrow
    {0x2212, "-"},                 // minus sign
    {0x2213, "-+"},                // minus-or-plus sign
    {0x2215, "/"},                 // division slash
    {0x221A, "SQR", Kind::Word},   // square root, as the calculator's BASIC writes it
    {0x221E, "INF", Kind::Word},   // infinity
    {0x2241, "!~"},                // not tilde
    {0x2244, "!~-"},               // not asymptotically equal to
    {0x2247, "!~="},               // neither approximately nor actually equal to
    {0x2248, "~="},                // almost equal to
    {0x2249, "!~="},               // not almost equal to
    {0x2260, "<>"},                // not equal to, as in BASIC
    {0x2261, "=="},                // identical to
    {0x2262, "!=="},               // not identical to
    {0x2264, "<="},                // less-than or equal to
    {0x2265, ">="},                // greater-than or equal to
    {0x226E, "!<"},                // not less-than
    {0x226F, "!>"},                // not greater-than
    {0x2270, "!<="},               // neither less-than nor equal to
    {0x2271, "!>="},               // neither greater-than nor equal to
    {0x2274, "!<~"},               // neither less-than nor equivalent to
    {0x2275, "!>~"},               // neither greater-than nor equivalent to
    {0x2278, "!<>"},               // neither less-than nor greater-than
    {0x2279, "!><"},               // neither greater-than nor less-than
};

template <class Entry, std::size_t N>
constexpr bool Sorted(const Entry (&table)[N]) {
    return std::is_sorted(std::begin(table), std::end(table),
                          [](const Entry& a, const Entry& b) { return a.CodePoint < b.CodePoint; });
}
static_assert(Sorted(OwnTable) && Sorted(TransliterationTable) && Sorted(CyrillicTable) && Sorted(GreekTable));

}  // namespace

Spelling Spelt(std::string_view ascii, Kind is, std::ptrdiff_t index) {
    Spelling spelling;
    if (ascii.size() > sizeof spelling.Ascii) ascii = "?";
    spelling.Is = is;
    spelling.Index = static_cast<std::uint16_t>(index);
    spelling.Size = static_cast<std::uint8_t>(ascii.size());
    std::memcpy(spelling.Ascii, ascii.data(), ascii.size());
    return spelling;
}

#if defined(PELDRA_ASCII_FROM_LIBRARY)

constexpr utf8proc_option_t Decompose = static_cast<utf8proc_option_t>(UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE);
constexpr utf8proc_option_t Reduce = static_cast<utf8proc_option_t>(
    UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK | UTF8PROC_IGNORE | UTF8PROC_LUMP);

// A character's decomposition under `options` into `parts`; how many there
// are, or -1 when they do not fit.
int DecomposeInto(char32_t code_point, utf8proc_int32_t (&parts)[32], utf8proc_option_t options) {
    int boundclass = 0;
    const utf8proc_ssize_t count =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(code_point), parts, 32, options, &boundclass);
    return count >= 0 && count <= 32 ? static_cast<int>(count) : -1;
}

bool IsOverlay(utf8proc_int32_t code_point) { return utf8proc_get_property(code_point)->combining_class == 1; }

#endif

// A Greek letter's name; pi on its own is the calculator's PI.
std::string_view NameOf(const GreekEntry& entry) { return entry.CodePoint == 0x03C0 ? "PI" : entry.Name; }

#if defined(PELDRA_ASCII_FROM_LIBRARY)

// The ASCII of a part of a decomposition read as plain text (a Greek letter
// as its name) appended to `out`; false when it has none.
bool AppendPlain(char32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (const OwnEntry* own = Find(OwnTable, code_point)) {
        out += own->Ascii;
    } else if (const GreekEntry* greek = Find(GreekTable, code_point)) {
        out += NameOf(*greek);
    } else if (const AsciiEntry* cyrillic = Find(CyrillicTable, code_point)) {
        out += cyrillic->Ascii;
    } else if (const AsciiEntry* entry = Find(TransliterationTable, code_point)) {
        out += entry->Ascii;
    } else {
        return false;
    }
    return true;
}

// What a code point of 80h or more gives by itself.
Spelling SpellingOf(char32_t code_point) {
    if (const OwnEntry* own = Find(OwnTable, code_point)) return Spelt(own->Ascii, own->Is);
    if (const GreekEntry* greek = Find(GreekTable, code_point)) return Spelt(greek->Latin, Kind::Greek, greek - GreekTable);
    if (const AsciiEntry* cyrillic = Find(CyrillicTable, code_point))
        return Spelt(cyrillic->Ascii, Kind::Cyrillic, cyrillic - CyrillicTable);
    const utf8proc_property_t* const property = utf8proc_get_property(static_cast<utf8proc_int32_t>(code_point));
    if (property->combining_class == 1) return Spelt("", Kind::Overlay);
    utf8proc_int32_t parts[32];
    const int count = DecomposeInto(code_point, parts, Decompose);
    if (count < 0) return Spelt("?");
    const bool super = property->decomp_type == UTF8PROC_DECOMP_TYPE_SUPER;
    if (super || property->decomp_type == UTF8PROC_DECOMP_TYPE_FRACTION) {
        std::string ascii;
        for (int i = 0; i < count; ++i)
            if (!AppendPlain(static_cast<char32_t>(parts[i]), ascii)) return Spelt("?");
        return Spelt(ascii, super ? Kind::Superscript : Kind::Fraction);
    }
    // An overlay is never simply removed: what holds one and is not in the
    // table above has no ASCII.
    if (std::any_of(parts, parts + count, IsOverlay)) return Spelt("?");
    // A letter with accents is its letter: with the typographic quotes,
    // dashes and dots of the table above, prose never has glibc's table read
    // into memory.
    const int reduced = DecomposeInto(code_point, parts, Reduce);
    if (reduced < 0) return Spelt("?");
    const bool canonical = property->decomp_type == 0 && property->decomp_seqindex != UINT16_MAX;
    if (canonical && reduced > 0 &&
        std::all_of(parts, parts + reduced, [](utf8proc_int32_t part) { return part < 0x80; })) {
        std::string ascii;
        for (int i = 0; i < reduced; ++i) ascii += static_cast<char>(parts[i]);
        return Spelt(ascii);
    }
    if (const AsciiEntry* entry = Find(TransliterationTable, code_point)) return Spelt(entry->Ascii);
    if (reduced == 1 && parts[0] >= 0x80) {
        // A Greek or Cyrillic letter with marks, or in another form, is that
        // letter.
        const auto letter = static_cast<char32_t>(parts[0]);
        if (const GreekEntry* greek = Find(GreekTable, letter)) return Spelt(greek->Latin, Kind::Greek, greek - GreekTable);
        if (const AsciiEntry* cyrillic = Find(CyrillicTable, letter))
            return Spelt(cyrillic->Ascii, Kind::Cyrillic, cyrillic - CyrillicTable);
    }
    std::string ascii;
    for (int i = 0; i < reduced; ++i) {
        const auto part = static_cast<char32_t>(parts[i]);
        if (part < 0x80) {
            ascii += static_cast<char>(part);
        } else if (const OwnEntry* own = Find(OwnTable, part)) {
            ascii += own->Ascii;
        } else if (const AsciiEntry* entry = Find(TransliterationTable, part)) {
            ascii += entry->Ascii;
        } else {
            return Spelt("?");
        }
    }
    return Spelt(ascii);
}

// Whether a code point of 80h or more is a mark: one that combines with the
// character before it.
bool IsMark(char32_t code_point) {
    const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(code_point));
    return property->combining_class != 0 || property->category == UTF8PROC_CATEGORY_MN ||
           property->category == UTF8PROC_CATEGORY_ME;
}

// The composition of a base and an overlay, or 0 when they have none.
char32_t Composed(char32_t base, char32_t overlay) {
    utf8proc_int32_t pair[2] = {static_cast<utf8proc_int32_t>(base), static_cast<utf8proc_int32_t>(overlay)};
    if (utf8proc_normalize_utf32(pair, 2, static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE)) != 1) return 0;
    return static_cast<char32_t>(pair[0]);
}

#else

Spelling SpellingOf(char32_t code_point) {
    const ascii_spellings::Answer* const answer = ascii_spellings::Find(code_point);
    if (answer == nullptr) return Spelt("?");
    return Spelt({ascii_spellings::Pool + answer->Offset, answer->Size}, static_cast<Kind>(answer->Is), answer->Index);
}

bool IsMark(char32_t code_point) {
    const ascii_spellings::Answer* const answer = ascii_spellings::Find(code_point);
    return answer != nullptr && answer->Mark;
}

char32_t Composed(char32_t base, char32_t overlay) { return ascii_spellings::Composed(base, overlay); }

#endif

}  // namespace peldra::ascii_spelling

#if defined(PELDRA_ASCII_FROM_LIBRARY)
namespace peldra::ascii_library {
AsciiConverter::Spelling SpellingOf(char32_t code_point) { return ascii_spelling::SpellingOf(code_point); }
bool IsMark(char32_t code_point) { return ascii_spelling::IsMark(code_point); }
char32_t Composed(char32_t base, char32_t overlay) { return ascii_spelling::Composed(base, overlay); }
}  // namespace peldra::ascii_library
#endif
