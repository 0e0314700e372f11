#include "format/ascii_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <utf8proc.h>

#if defined(__SSE2__) && !defined(PELDRA_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__) && !defined(PELDRA_PORTABLE_SCAN)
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

// Our own ASCII for a character that Unicode does not decompose into ASCII;
// null for any other.
const char* OwnAscii(char32_t code_point) {
    switch (code_point) {
        case U'\u201C':  // left double quotation mark
        case U'\u201D':  // right double quotation mark
        case U'\u201E':  // double low-9 quotation mark
        case U'\u00AB':  // left-pointing double angle quotation mark
        case U'\u00BB':  // right-pointing double angle quotation mark
            return "\"";
        case U'\u201A': return "'";  // single low-9 quotation mark
        case U'\u00DF': return "ss";
        case U'\u00E6': return "ae";
        case U'\u00C6': return "AE";
        case U'\u0153': return "oe";
        case U'\u0152': return "OE";
        case U'\u00F8': return "o";
        case U'\u00D8': return "O";
        case U'\u0142': return "l";
        case U'\u0141': return "L";
        case U'\u0111': return "d";
        case U'\u0110': return "D";
        case U'\u00FE': return "th";
        case U'\u00DE': return "TH";
        case U'\u00F0': return "d";
        case U'\u00D0': return "D";
        case U'\u0131': return "i";   // dotless i
        case U'\u2022': return "*";   // bullet
        case U'\u00D7': return "x";   // multiplication sign
        case U'\u00A9': return "(C)";
        case U'\u00AE': return "(R)";
        default: return nullptr;
    }
}

// The ASCII of a code point of 80h or more, written at `out`, which has room
// for `room` bytes; how many bytes that is.
std::size_t Transliterate(char32_t code_point, char* out, std::size_t room) {
    constexpr utf8proc_option_t Options = static_cast<utf8proc_option_t>(
        UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK | UTF8PROC_IGNORE | UTF8PROC_LUMP);
    utf8proc_int32_t parts[64];
    int boundclass = 0;
    const utf8proc_ssize_t count =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(code_point), parts,
                                static_cast<utf8proc_ssize_t>(std::min(room, std::size(parts))), Options, &boundclass);
    if (count >= 0 && static_cast<std::size_t>(count) <= std::min(room, std::size(parts)) &&
        std::all_of(parts, parts + count, [](utf8proc_int32_t part) { return part >= 0 && part < 0x80; })) {
        for (utf8proc_ssize_t i = 0; i < count; ++i) out[i] = static_cast<char>(parts[i]);
        return static_cast<std::size_t>(count);
    }
    if (const char* own = OwnAscii(code_point)) {
        const std::size_t size = std::strlen(own);
        std::memcpy(out, own, size);
        return size;
    }
    *out = '?';
    return 1;
}

}  // namespace

std::string_view AsciiConverter::Convert(std::string_view line, bool source_start) {
    if (source_start && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();
    const unsigned char* at = FirstHigh(begin, begin, end);
    if (at == end) return line;
    if (!Cache) Cache = std::make_unique<Cached[]>(CacheSize);

    // Room for a character and a word of ASCII is made before each is
    // written, so that a word can be stored whole. The buffer's place and
    // size are kept at hand: each byte stored through a char pointer could
    // otherwise have changed them, and they would be read again.
    constexpr std::size_t Slack = MostPerCharacter + 8;
    std::size_t used = static_cast<std::size_t>(at - begin);
    char* out = Room(Text, 0, used + Slack);
    std::size_t room = Text.size();
    const auto make_room = [&] {
        if (room - used >= Slack) return;
        Grow(Text, used + Slack);
        out = Text.data();
        room = Text.size();
    };
    const Cached* const cache = Cache.get();
    std::memcpy(out, begin, used);
    for (;;) {
        // `at` is at a byte of 80h or more. A sequence the cache holds is
        // known by its bytes alone: only well-formed ones are kept, so these
        // need not be decoded again.
        const auto length = static_cast<std::size_t>(std::countl_one(*at));
        const Cached* entry = nullptr;
        std::uint32_t key = 0;
        if (length - 2 <= 2 && end - at >= 4) {
            std::memcpy(&key, at, sizeof key);
            key &= KeepFirst[length];
            entry = &cache[Slot(key)];
        }
        if (entry != nullptr && entry->bytes == key) {
            std::memcpy(out + used, entry->ascii, sizeof entry->ascii);
            used += entry->size;
            at += length;
        } else {
            used += WriteCharacter(at, static_cast<std::size_t>(end - at), out + used);
        }
        // The ASCII that follows, a word of eight bytes at a time, each word
        // stored whole and counted up to its first byte of 80h or more.
        if (line.size() < 8) {
            while (at != end && *at < 0x80) out[used++] = static_cast<char>(*at++);
        } else {
            while (at != end) {
                make_room();
                std::size_t valid = 0;
                const std::uint64_t word = WordAt(at, end, valid);
                std::memcpy(out + used, &word, sizeof word);
                const std::uint64_t high = word & 0x8080808080808080u;
                if (high != 0) {
                    const std::size_t ascii = FirstHighInWord(high);
                    at += ascii;
                    used += ascii;
                    break;
                }
                at += valid;
                used += valid;
            }
        }
        if (at == end) break;
        make_room();
    }
    return {out, used};
}

std::size_t AsciiConverter::WriteCharacter(const unsigned char*& at, std::size_t size, char* out) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8(at, size, code_point);
    if (length == 0) {
        ++at;
        *out = '?';
        return 1;
    }
    std::uint32_t key = 0;
    std::memcpy(&key, at, length);
    at += length;
    Cached& entry = Cache[Slot(key)];
    if (entry.bytes == key) {
        std::memcpy(out, entry.ascii, entry.size);
        return entry.size;
    }
    const std::size_t written = Transliterate(code_point, out, MostPerCharacter);
    if (written <= sizeof entry.ascii) {
        entry.bytes = key;
        entry.size = static_cast<std::uint8_t>(written);
        std::memcpy(entry.ascii, out, written);
    }
    return written;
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
    char* const out = Room(Text, 0, line.size() - tabs + tabs * TabWidth);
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

}  // namespace peldra
