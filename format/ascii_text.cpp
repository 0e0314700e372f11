#include "format/ascii_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

#include "format/ascii_tables.h"
#include "format/line_reader.h"

// What each character gives comes from libutf8proc's answers and the tables
// above, asked once for every code point when the program is built
// (PELDRA_ASCII_FROM_LIBRARY builds this file into the program that asks,
// format/make_ascii_spellings.cpp): the program itself looks the answers up
// in the table made so, and reads none of the library's tables.
#if defined(PELDRA_ASCII_FROM_LIBRARY)
#include <utf8proc.h>
#else
#include "format/ascii_spellings.h"
#endif

#include "format/sse2.h"

namespace peldra {
namespace {


// How many bytes of a word read from memory come before its first one of 80h
// or more, given the word's high bits (not all clear).
inline std::size_t FirstHighInWord(std::uint64_t high) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(high)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(high)) / 8;
}

// Masks that keep the first 0 to 4 bytes of a word of four read from memory.
constexpr std::uint32_t KeepFirstBytes(std::size_t count) {
    std::array<unsigned char, 4> bytes{};
    for (std::size_t i = 0; i < count; ++i) bytes[i] = 0xFF;
    return std::bit_cast<std::uint32_t>(bytes);
}
constexpr std::uint32_t KeepFirst[5] = {KeepFirstBytes(0), KeepFirstBytes(1), KeepFirstBytes(2), KeepFirstBytes(3),
                                        KeepFirstBytes(4)};

// The eight bytes of a line from `at` on as one word, as they lie in memory,
// and how many of them are the line's (`valid`, 1 to 8): near the line's
// end the word is read from its last eight bytes and the ones before `at`
// shifted out, leaving zero bytes after the line's. The line has at least
// eight bytes up to `end`, and `at` is before `end`. No branch decides
// between the two reads: where the ASCII between two characters ends is not
// foreseeable, and a mispredicted branch costs more than the shift.
inline std::uint64_t WordAt(const unsigned char* at, const unsigned char* end, std::size_t& valid) {
    const auto left = static_cast<std::size_t>(end - at);
    const unsigned char* const from = left >= 8 ? at : end - 8;
    const auto dropped = static_cast<std::size_t>(at - from);
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    valid = 8 - dropped;
    if constexpr (std::endian::native == std::endian::little)
        return word >> (8 * dropped);
    else
        return word << (8 * dropped);
}

// The first byte from `at` on that is 80h or more; `end` when there is none.
// `begin` is the start of the line. Sixteen bytes at a time where the
// processor tells the high bits of sixteen bytes in one instruction (SSE2,
// there on every x86-64), then a word of eight at a time.
const unsigned char* FirstHigh(const unsigned char* begin, const unsigned char* at, const unsigned char* end) {
#ifdef PELDRA_SSE2
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (high != 0) return at + std::countr_zero(high);
        at += 16;
    }
#endif
    if (end - begin < 8) {
        while (at != end && *at < 0x80) ++at;
        return at;
    }
    while (at != end) {
        std::size_t valid = 0;
        const std::uint64_t high = WordAt(at, end, valid) & 0x8080808080808080u;
        if (high != 0) return at + FirstHighInWord(high);
        at += valid;
    }
    return at;
}

// Makes `text` at least `size` bytes long, keeping what it holds; it only
// ever grows, at least twofold, so a line costs few of these.
[[gnu::noinline]] void Grow(std::string& text, std::size_t size) {
    text.resize(std::max(size, 2 * text.size()));
}

// Room for `more` bytes after the first `used` of `text`; where they go.
inline char* Room(std::string& text, std::size_t used, std::size_t more) {
    if (text.size() - used < more) Grow(text, used + more);
    return text.data() + used;
}

// The bytes the conversion looks at: 80h and above, the control bytes but
// the tab, DEL.
inline bool Special(unsigned char byte) { return byte >= 0x7F || (byte < 0x20 && byte != '\t'); }

// The special bytes of a word read from memory, as their high bits: exact for
// each byte, as no carry from one byte reaches the next.
inline std::uint64_t SpecialInWord(std::uint64_t word) {
    constexpr std::uint64_t Ones = 0x0101010101010101u, High = 0x8080808080808080u, Low = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t low = word & Low;
    const std::uint64_t at_least_blank = (low + 0x60 * Ones) & High;
    const std::uint64_t del = (low + Ones) & High;
    const std::uint64_t tab_bits = low ^ (0x09 * Ones);
    const std::uint64_t tab = ~((tab_bits + Low) | tab_bits) & High;
    return (word & High) | (~at_least_blank & ~tab & High) | del;
}

#ifdef PELDRA_SSE2
// The special bytes among the sixteen at `at`, a bit each. Printable ASCII,
// 20h to 7Eh, moved up by 60h is 80h to DEh, the only bytes that are DEh or
// less read as signed; every other byte is special but the tab.
inline unsigned SpecialMask(__m128i bytes) {
    const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(0x60));
    const auto candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(moved, _mm_set1_epi8(-34))));
    const auto tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    return candidates & ~tabs;
}
inline unsigned SpecialMask(const unsigned char* at) {
    return SpecialMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}
#endif

// The first special byte from `at` on; `end` when there is none. `begin` is
// the start of the line.
const unsigned char* FirstSpecial(const unsigned char* begin, const unsigned char* at, const unsigned char* end) {
#ifdef PELDRA_SSE2
    while (end - at >= 16) {
        const unsigned mask = SpecialMask(at);
        if (mask != 0) return at + std::countr_zero(mask);
        at += 16;
    }
#endif
    if (end - begin < 8) {
        while (at != end && !Special(*at)) ++at;
        return at;
    }
    while (at != end) {
        std::size_t valid = 0;
        const std::uint64_t special = SpecialInWord(WordAt(at, end, valid));
        if (special != 0) {
            const std::size_t first = FirstHighInWord(special);
            if (first < valid) return at + first;
        }
        at += valid;
    }
    return at;
}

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


Spelling Spelt(std::string_view ascii, Kind is = Kind::Plain, std::ptrdiff_t index = 0) {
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

inline bool IsLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(unsigned char c) { return IsLetter(c) || IsDigit(c); }
inline bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// The length of the escape sequence at `at` (an ESC, `size` bytes up to the
// line's end), 0 when the ESC begins none. A sequence the line ends in, or
// that a byte it may not hold breaks off, is dropped as far as it went.
std::size_t EscapeLength(const unsigned char* at, std::size_t size) {
    if (size < 2) return 0;
    const unsigned char kind = at[1];
    std::size_t i = 2;
    if (kind == '[') {
        // CSI: parameter and intermediate bytes, then a final byte.
        while (i < size && at[i] >= 0x20 && at[i] <= 0x3F) ++i;
        while (i < size && at[i] >= 0x20 && at[i] <= 0x2F) ++i;
        return i < size && at[i] >= 0x40 && at[i] <= 0x7E ? i + 1 : i;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        // A string command (OSC, DCS, SOS, PM, APC): up to BEL or ESC \.
        for (; i < size; ++i) {
            if (at[i] == 0x07) return i + 1;
            if (at[i] == 0x1B && i + 1 < size && at[i + 1] == '\\') return i + 2;
        }
        return size;
    }
    if (kind >= 0x20 && kind <= 0x2F) {
        // Intermediate bytes, then a final byte (ESC ( B).
        i = 1;
        while (i < size && at[i] >= 0x20 && at[i] <= 0x2F) ++i;
        return i < size && at[i] >= 0x30 && at[i] <= 0x7E ? i + 1 : i;
    }
    if (kind >= 0x30 && kind <= 0x7E) return 2;
    return 0;
}

// The character before `at` in a line that starts at `begin`, the marks
// between them passed over: the base an overlay at `at` stands on. A byte
// outside well-formed UTF-8 is 0, which composes with nothing.
char32_t BaseBefore(const unsigned char* begin, const unsigned char* at) {
    while (at != begin) {
        const unsigned char* from = at - 1;
        while (from != begin && Continuation(*from) && at - from < 4) --from;
        char32_t code_point = 0;
        if (DecodeUtf8(from, static_cast<std::size_t>(at - from), code_point) != static_cast<std::size_t>(at - from))
            return 0;
        if (code_point < 0x80 || !IsMark(code_point)) return code_point;
        at = from;
    }
    return 0;
}

// Whether the run of superscripts `run` needs no parentheses after its ^:
// one letter, an optional sign and digits, or enclosed in parentheses that
// match each other.
bool StandsAlone(std::string_view run) {
    if (run.size() == 1 && IsLetter(static_cast<unsigned char>(run[0]))) return true;
    std::string_view digits = run;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return IsDigit(static_cast<unsigned char>(c)); }))
        return true;
    if (run.size() < 2 || run.front() != '(' || run.back() != ')') return false;
    int depth = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        depth += run[i] == '(' ? 1 : run[i] == ')' ? -1 : 0;
        if (depth == 0 && i + 1 != run.size()) return false;
    }
    return depth == 0;
}

}  // namespace

#if defined(PELDRA_ASCII_FROM_LIBRARY)
namespace ascii_library {
AsciiConverter::Spelling SpellingOf(char32_t code_point) { return peldra::SpellingOf(code_point); }
bool IsMark(char32_t code_point) { return peldra::IsMark(code_point); }
char32_t Composed(char32_t base, char32_t overlay) { return peldra::Composed(base, overlay); }
}  // namespace ascii_library
#endif

inline const Spelling& AsciiConverter::Look(const Cached* cache, const unsigned char* at, std::size_t size,
                                            std::size_t& length, char32_t& code_point) {
    // A sequence the cache holds is known by its bytes alone: only
    // well-formed ones are kept, so these need not be decoded again.
    const auto lead = static_cast<std::size_t>(std::countl_one(*at));
    if (lead - 2 <= 2 && size >= 4) {
        std::uint32_t key = 0;
        std::memcpy(&key, at, sizeof key);
        const Cached& entry = cache[Slot(key & KeepFirst[lead])];
        if (entry.Bytes == (key & KeepFirst[lead])) {
            length = entry.Length;
            code_point = entry.CodePoint;
            return entry.Gives;
        }
    }
    return LookAgain(at, size, length, code_point);
}

const Spelling& AsciiConverter::LookAgain(const unsigned char* at, std::size_t size, std::size_t& length,
                                          char32_t& code_point) {
    length = DecodeUtf8(at, size, code_point);
    if (length == 0) {
        Unknown = Spelt("?");
        return Unknown;
    }
    std::uint32_t key = 0;
    std::memcpy(&key, at, length);
    Cached& entry = Cache[Slot(key)];
    // Near the line's end a character is not looked up by its bytes alone.
    if (entry.Bytes == key) return entry.Gives;
    entry.Bytes = key;
    entry.Length = static_cast<std::uint8_t>(length);
    entry.CodePoint = code_point;
    entry.Gives = SpellingOf(code_point);
    return entry.Gives;
}

std::string_view AsciiConverter::Convert(std::string_view line, bool source_start) {
    if (source_start && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();
    const unsigned char* const at = FirstSpecial(begin, begin, end);
    if (at == end) return line;
    if (!Cache) Cache = std::make_unique<Cached[]>(CacheSize);
    return Write(line, at, false);
}

std::string_view AsciiConverter::Clean(std::string_view line) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    // The columns as a terminal fills them, each a piece of the line: a
    // character with the marks that follow it.
    struct Cell {
        std::uint32_t Start, Size;
    };
    std::vector<Cell> cells;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = begin[i];
        if (c == 0x1B) {
            if (const std::size_t length = EscapeLength(begin + i, size - i); length != 0) {
                i += length;
                continue;
            }
        } else if (c == 0x08) {
            if (cursor > 0) --cursor;
            ++i;
            continue;
        } else if (c == 0x0C || c == 0x0B || c == 0x07) {
            ++i;
            continue;
        }
        std::size_t length = 1;
        bool mark = false;
        if (c >= 0x80) {
            char32_t code_point = 0;
            length = DecodeUtf8(begin + i, size - i, code_point);
            if (length == 0) {
                length = 1;
            } else {
                mark = IsMark(code_point);
            }
        }
        const Cell cell{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(length)};
        if (mark && cursor > 0 && cells[cursor - 1].Start + cells[cursor - 1].Size == i) {
            // A mark right after its character stays with it.
            cells[cursor - 1].Size += cell.Size;
        } else if (cursor < cells.size()) {
            cells[cursor++] = cell;
        } else {
            cells.push_back(cell);
            ++cursor;
        }
        i += length;
    }
    Cleaned.clear();
    for (const Cell& cell : cells) Cleaned.append(line.substr(cell.Start, cell.Size));
    const std::size_t shown = Cleaned.size();
    // The slack after every line handed out (see the header).
    Cleaned.append(TextSlack, '\0');
    return {Cleaned.data(), shown};
}

std::string_view AsciiConverter::Write(std::string_view line, const unsigned char* at, bool cleaned) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();

    // Room for a character and a word of ASCII is made before each is
    // written, so that a word can be stored whole. The buffer's place and
    // size are kept at hand: each byte stored through a char pointer could
    // otherwise have changed them, and they would be read again.
    constexpr std::size_t Slack = MostPerCharacter + 16;
    std::size_t used = static_cast<std::size_t>(at - begin);
    char* out = Room(Text, 0, used + Slack);
    std::size_t room = Text.size();
    const auto make_room = [&](std::size_t more) __attribute__((always_inline)) {
        if (room - used >= more) return;
        Grow(Text, used + more);
        out = Text.data();
        room = Text.size();
    };
    std::memcpy(out, begin, used);
    // Kept at hand for the same reason.
    const Cached* const cache = Cache.get();

    // What the rules that look back need: a word was just written (a blank
    // goes between it and a letter or digit), and where the last base
    // character's ASCII begins, for an overlay after it.
    constexpr std::size_t NoBase = static_cast<std::size_t>(-1), UnknownBase = NoBase - 1;
    bool after_word = false;
    std::size_t base_start = used > 0 ? used - 1 : NoBase;
    const auto put = [&](const char* text, std::size_t size) __attribute__((always_inline)) {
        make_room(size + 1);
        if (after_word && size > 0 && IsAlnum(static_cast<unsigned char>(text[0]))) out[used++] = ' ';
        if (size > 0) after_word = false;
        std::memcpy(out + used, text, size);
        used += size;
    };
    // The next character from `from` on, blanks passed over: the first byte
    // of what it gives, or 0 at the line's end.
    const auto next_ascii = [this, cache, end](const unsigned char* from) -> unsigned char {
        while (from != end && *from == ' ') ++from;
        if (from == end) return 0;
        if (*from < 0x80) return *from;
        std::size_t length = 0;
        char32_t code_point = 0;
        const Spelling& next = Look(cache, from, static_cast<std::size_t>(end - from), length, code_point);
        if (next.Is == Kind::Greek && length != 0) return 'a';
        return next.Size > 0 ? static_cast<unsigned char>(next.Ascii[0]) : 0;
    };

    for (;;) {
        // `at` is at a special byte.
        make_room(Slack);
        if (*at < 0x80) {
            const unsigned char c = *at;
            if (!cleaned && (c == 0x1B || c == 0x08 || c == 0x0C || c == 0x0B || c == 0x07)) {
                // Terminal output is rare: a line that holds any is taken as
                // the terminal would show it, and converted from there.
                const std::string_view shown = Clean(line);
                const auto* const from = reinterpret_cast<const unsigned char*>(shown.data());
                const unsigned char* const first = FirstSpecial(from, from, from + shown.size());
                if (first == from + shown.size()) return shown;
                return Write(shown, first, true);
            }
            // A control byte or DEL.
            put("?", 1);
            base_start = used - 1;
            ++at;
        } else {
            std::size_t length = 0;
            char32_t code_point = 0;
            const Spelling& spelling = Look(cache, at, static_cast<std::size_t>(end - at), length, code_point);
            if (length == 0) length = 1;
            const unsigned char* const next = at + length;
            switch (spelling.Is) {
            case Kind::Plain:
                if (spelling.Size > 0) {
                    // The whole spelling is copied, of fixed size; only its
                    // own bytes are counted.
                    if (after_word && IsAlnum(static_cast<unsigned char>(spelling.Ascii[0]))) out[used++] = ' ';
                    after_word = false;
                    base_start = used;
                    std::memcpy(out + used, spelling.Ascii, sizeof spelling.Ascii);
                    used += spelling.Size;
                }
                at = next;
                break;
            case Kind::Word: {
                put(spelling.Ascii, spelling.Size);
                base_start = UnknownBase;
                // The unit of a temperature follows its degree sign directly:
                // degC, degF.
                after_word = !(code_point == 0x00B0 && next != end && (*next == 'C' || *next == 'F'));
                at = next;
                break;
            }
            case Kind::Product: {
                std::size_t back = used;
                while (back > 0 && out[back - 1] == ' ') --back;
                const auto fits = [](unsigned char c) { return IsAlnum(c) || c == '(' || c == ')'; };
                const bool product = back > 0 && fits(static_cast<unsigned char>(out[back - 1])) && fits(next_ascii(next));
                put(product ? "*" : spelling.Ascii, 1);
                base_start = used - 1;
                at = next;
                break;
            }
            case Kind::Fraction:
                if (used > 0 && IsDigit(static_cast<unsigned char>(out[used - 1]))) put(" ", 1);
                put(spelling.Ascii, spelling.Size);
                base_start = UnknownBase;
                at = next;
                break;
            case Kind::Superscript: {
                // The whole run: each superscript's ASCII, marks passed over.
                Run.clear();
                const unsigned char* from = at;
                while (from != end && *from >= 0x80) {
                    std::size_t part_length = 0;
                    char32_t part_point = 0;
                    const Spelling& part = Look(cache, from, static_cast<std::size_t>(end - from), part_length, part_point);
                    if (part_length == 0 || part.Is != Kind::Superscript) break;
                    Run.append(part.Ascii, part.Size);
                    from += part_length;
                }
                at = from;
                if (!Run.empty()) {
                    const bool alone = StandsAlone(Run);
                    put("^", 1);
                    if (!alone) put("(", 1);
                    put(Run.data(), Run.size());
                    if (!alone) put(")", 1);
                    after_word = alone;
                }
                base_start = UnknownBase;
                break;
            }
            case Kind::Greek:
            case Kind::Cyrillic: {
                const Kind script = spelling.Is;
                // The run of letters of one script, marks passed over.
                std::uint16_t letters[64];
                std::size_t count = 0;
                std::size_t total = 0;
                const unsigned char* from = at;
                Run.clear();
                const auto flush = [&] {
                    // Letters as Latin: a letter that gives several is all
                    // capitals in a word of capitals, else only its first.
                    for (std::size_t i = 0; i < count; ++i) {
                        const char* latin = script == Kind::Greek ? GreekTable[letters[i]].Latin
                                                                  : CyrillicTable[letters[i]].Ascii;
                        std::string piece = latin;
                        if (script == Kind::Greek) {
                            const auto small_at = [&](std::size_t j) {
                                const char32_t letter = GreekTable[letters[j]].CodePoint;
                                return letter >= 0x0391 && letter <= 0x03A9 ? letter + 0x20 : letter;
                            };
                            const char32_t small = small_at(i);
                            const char32_t following = i + 1 < count ? small_at(i + 1) : 0;
                            const char32_t before = i > 0 ? small_at(i - 1) : 0;
                            // Gamma before gamma, kappa, xi or chi is n;
                            // upsilon after alpha, epsilon, eta or omicron is u.
                            if (small == 0x03B3 && (following == 0x03B3 || following == 0x03BA || following == 0x03BE ||
                                                    following == 0x03C7))
                                piece = "n";
                            if (small == 0x03C5 && (before == 0x03B1 || before == 0x03B5 || before == 0x03B7 ||
                                                    before == 0x03BF))
                                piece = "u";
                            if (IsUpper(static_cast<unsigned char>(latin[0]))) piece[0] = static_cast<char>(piece[0] & ~0x20);
                        }
                        if (piece.size() > 1 && IsUpper(static_cast<unsigned char>(piece[0]))) {
                            const auto upper_at = [&](std::size_t j) {
                                const char* other = script == Kind::Greek ? GreekTable[letters[j]].Latin
                                                                          : CyrillicTable[letters[j]].Ascii;
                                return other[0] != 0 && IsUpper(static_cast<unsigned char>(other[0]));
                            };
                            const bool capitals = i + 1 < count ? upper_at(i + 1) : i > 0 && upper_at(i - 1);
                            for (std::size_t k = 1; k < piece.size(); ++k)
                                piece[k] = capitals ? static_cast<char>(piece[k] & ~0x20) : static_cast<char>(piece[k] | 0x20);
                        }
                        Run += piece;
                    }
                };
                while (from != end && *from >= 0x80) {
                    std::size_t part_length = 0;
                    char32_t part_point = 0;
                    const Spelling& part = Look(cache, from, static_cast<std::size_t>(end - from), part_length, part_point);
                    if (part_length == 0) break;
                    if (part.Is == script) {
                        if (count == std::size(letters)) {
                            flush();
                            count = 0;
                        }
                        letters[count++] = part.Index;
                        ++total;
                    } else if (!(part.Is == Kind::Plain && part.Size == 0)) {
                        break;
                    }
                    from += part_length;
                }
                at = from;
                if (script == Kind::Greek && total == 1) {
                    const std::string_view name = NameOf(GreekTable[letters[0]]);
                    put(name.data(), name.size());
                    after_word = true;
                } else {
                    flush();
                    put(Run.data(), Run.size());
                }
                base_start = UnknownBase;
                break;
            }
            case Kind::Overlay: {
                // Read with the character before it: their composition if it
                // has ASCII of its own, else '?'.
                if (base_start == NoBase) {
                    at = next;
                    break;
                }
                Spelling composed = Spelt("?");
                if (base_start != UnknownBase) {
                    if (const char32_t both = Composed(BaseBefore(begin, at), code_point); both != 0) {
                        const Spelling whole = SpellingOf(both);
                        if (whole.Is != Kind::Overlay && whole.Size > 0) composed = whole;
                    }
                    used = base_start;
                }
                put(composed.Ascii, composed.Size);
                base_start = UnknownBase;
                at = next;
                break;
            }
            }
        }
        if (at == end) break;
        // The ASCII that follows, sixteen bytes at a time where the processor
        // has it, each piece stored whole and counted up to its first special
        // byte.
        if (!Special(*at)) {
            if (after_word && IsAlnum(*at)) put(" ", 1);
            after_word = false;
            const unsigned char* const run_start = at;
            bool stopped = false;
            // Room for the rest of the line at once, so that no piece asks.
            make_room(static_cast<std::size_t>(end - at) + Slack);
#ifdef PELDRA_SSE2
            while (end - at >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used), bytes);
                const unsigned mask = SpecialMask(bytes);
                if (mask != 0) {
                    const auto ascii = static_cast<std::size_t>(std::countr_zero(mask));
                    at += ascii;
                    used += ascii;
                    stopped = true;
                    break;
                }
                at += 16;
                used += 16;
            }
#endif
            if (stopped) {
#ifdef PELDRA_SSE2
            } else if (at != end && line.size() >= 16) {
                // The last few bytes: their specials from one look at the
                // line's last sixteen, and the ASCII before the first copied
                // as one or two words of eight that overlap.
                const auto left = static_cast<std::size_t>(end - at);
                const unsigned mask = SpecialMask(end - 16) >> (16 - left);
                const std::size_t ascii = mask != 0 ? static_cast<std::size_t>(std::countr_zero(mask)) : left;
                std::size_t valid = 0;
                const std::uint64_t first = WordAt(at, end, valid);
                std::memcpy(out + used, &first, sizeof first);
                if (ascii > 8) std::memcpy(out + used + ascii - 8, at + ascii - 8, 8);
                at += ascii;
                used += ascii;
#endif
            } else if (line.size() < 8) {
                while (at != end && !Special(*at)) out[used++] = static_cast<char>(*at++);
            } else {
                while (at != end) {
                    std::size_t valid = 0;
                    const std::uint64_t word = WordAt(at, end, valid);
                    std::memcpy(out + used, &word, sizeof word);
                    const std::uint64_t special = SpecialInWord(word);
                    if (special != 0) {
                        const std::size_t ascii = FirstHighInWord(special);
                        if (ascii < valid) {
                            at += ascii;
                            used += ascii;
                            break;
                        }
                    }
                    at += valid;
                    used += valid;
                }
            }
            if (at != run_start) {
                base_start = used - 1;
            }
        }
        if (at == end) break;
    }
    // The slack after every line handed out (see the header).
    make_room(TextSlack);
    return {out, used};
}

TabExpander::TabExpander(int width) : TabWidth(static_cast<std::size_t>(std::clamp(width, 1, 99))) {}

std::string_view TabExpander::Expand(std::string_view line) {
    if (line.empty()) return line;
    const char* from = line.data();
    const char* const end = from + line.size();
    const char* tab = static_cast<const char*>(std::memchr(from, '\t', line.size()));
    if (tab == nullptr) return line;

    // Each tab gives at most a width of blanks: room for that at once, so
    // the buffer grows to no more than the longest line can make.
    const auto tabs = static_cast<std::size_t>(std::count(tab, end, '\t'));
    // And the slack after every line handed out (see the header).
    char* const out = Room(Text, 0, line.size() - tabs + tabs * TabWidth + TextSlack);
    std::size_t used = 0;
    for (;;) {
        const auto run = static_cast<std::size_t>(tab - from);
        std::memcpy(out + used, from, run);
        used += run;
        if (tab == end) break;
        // Every byte written is one column, so the column is the count of
        // bytes written.
        const std::size_t blanks = TabWidth - used % TabWidth;
        std::memset(out + used, ' ', blanks);
        used += blanks;
        from = tab + 1;
        tab = static_cast<const char*>(std::memchr(from, '\t', static_cast<std::size_t>(end - from)));
        if (tab == nullptr) tab = end;
    }
    return {out, used};
}

void TextSurvey::Look(std::string_view line) {
    if (Broken) return;
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();
    const unsigned char* at = FirstHigh(begin, begin, end);
    while (at != end) {
        SeenHigh = true;
        char32_t code_point = 0;
        const std::size_t length = DecodeUtf8(at, static_cast<std::size_t>(end - at), code_point);
        if (length == 0) {
            Broken = true;
            return;
        }
        at = FirstHigh(begin, at + length, end);
    }
}

void TextSurvey::LookAtStart(std::string_view bytes) {
    // The sequence the bytes end in, if it is cut off, is left out.
    std::size_t keep = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (Continuation(byte)) continue;
        if (byte >= 0xC2 && byte <= 0xF4 && static_cast<std::size_t>(std::countl_one(byte)) > back)
            keep = bytes.size() - back;
        break;
    }
    Look(bytes.substr(0, keep));
}

}  // namespace peldra
