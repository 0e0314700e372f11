#include "format/ascii_text.h"

#include <algorithm>
#include <cstring>

#include <utf8proc.h>

namespace peldra {
namespace {

bool Continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The first byte from `at` on that is 80h or more; `end` when there is none.
// Whole stretches of 32 bytes are passed over by the OR of their bytes, a
// loop that the compiler turns into a few vector instructions.
const unsigned char* FirstHigh(const unsigned char* at, const unsigned char* end) {
    constexpr std::size_t Stretch = 32;
    while (static_cast<std::size_t>(end - at) >= Stretch) {
        unsigned char any = 0;
        for (std::size_t i = 0; i < Stretch; ++i) any |= at[i];
        if ((any & 0x80) != 0) break;
        at += Stretch;
    }
    while (at != end && *at < 0x80) ++at;
    return at;
}

// Room for `more` bytes after the first `used` of `text`, which keeps what
// it holds and only ever grows; where they go.
char* Room(std::string& text, std::size_t used, std::size_t more) {
    if (text.size() - used < more) text.resize(std::max(used + more, 2 * text.size()));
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

std::size_t DecodeUtf8(const unsigned char* at, std::size_t size, char32_t& code_point) {
    const unsigned lead = at[0];
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if (lead < 0xC2) return 0;  // a continuation byte, or the lead of an overlong two-byte form
    if (lead < 0xE0) {
        if (size < 2 || !Continues(at[1])) return 0;
        code_point = (lead & 0x1Fu) << 6 | (at[1] & 0x3Fu);
        return 2;
    }
    if (lead < 0xF0) {
        if (size < 3 || !Continues(at[1]) || !Continues(at[2])) return 0;
        const char32_t value = (lead & 0x0Fu) << 12 | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        code_point = value;
        return 3;
    }
    if (lead < 0xF5) {
        if (size < 4 || !Continues(at[1]) || !Continues(at[2]) || !Continues(at[3])) return 0;
        const char32_t value =
            (lead & 0x07u) << 18 | (at[1] & 0x3Fu) << 12 | (at[2] & 0x3Fu) << 6 | (at[3] & 0x3Fu);
        if (value < 0x10000 || value > 0x10FFFF) return 0;
        code_point = value;
        return 4;
    }
    return 0;
}

std::string_view AsciiConverter::Convert(std::string_view line, bool source_start) {
    if (source_start && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();
    const unsigned char* high = FirstHigh(begin, end);
    if (high == end) return line;
    if (!cache_) cache_ = std::make_unique<Cached[]>(CacheSize);

    std::size_t used = 0;
    const unsigned char* from = begin;
    for (;;) {
        const auto run = static_cast<std::size_t>(high - from);
        std::memcpy(Room(text_, used, run), from, run);
        used += run;
        if (high == end) break;
        char32_t code_point = 0;
        const std::size_t length = DecodeUtf8(high, static_cast<std::size_t>(end - high), code_point);
        char* const out = Room(text_, used, MostPerCharacter);
        if (length == 0) {
            *out = '?';
            ++used;
            from = high + 1;
        } else {
            used += WriteCharacter(code_point, out);
            from = high + length;
        }
        high = FirstHigh(from, end);
    }
    return {text_.data(), used};
}

std::size_t AsciiConverter::WriteCharacter(char32_t code_point, char* out) {
    // Code points close together (one script's letters, the punctuation
    // block) fall on different entries.
    Cached& entry = cache_[(code_point * 0x9E3779B1u) >> 24 & (CacheSize - 1)];
    if (entry.code_point == code_point) {
        std::memcpy(out, entry.ascii, sizeof entry.ascii);
        return entry.size;
    }
    const std::size_t size = Transliterate(code_point, out, MostPerCharacter);
    if (size <= sizeof entry.ascii) {
        entry.code_point = code_point;
        entry.size = static_cast<std::uint8_t>(size);
        std::memcpy(entry.ascii, out, size);
    }
    return size;
}

TabExpander::TabExpander(int width) : width_(static_cast<std::size_t>(std::clamp(width, 1, 99))) {}

std::string_view TabExpander::Expand(std::string_view line) {
    if (line.empty()) return line;
    const char* from = line.data();
    const char* const end = from + line.size();
    const char* tab = static_cast<const char*>(std::memchr(from, '\t', line.size()));
    if (tab == nullptr) return line;

    // Each tab gives at most a width of blanks: room for that at once, so
    // the buffer grows to no more than the longest line can make.
    const auto tabs = static_cast<std::size_t>(std::count(tab, end, '\t'));
    char* const out = Room(text_, 0, line.size() - tabs + tabs * width_);
    std::size_t used = 0;
    for (;;) {
        const auto run = static_cast<std::size_t>(tab - from);
        std::memcpy(out + used, from, run);
        used += run;
        if (tab == end) break;
        // Every byte written is one column, so the column is the count of
        // bytes written.
        const std::size_t blanks = width_ - used % width_;
        std::memset(out + used, ' ', blanks);
        used += blanks;
        from = tab + 1;
        tab = static_cast<const char*>(std::memchr(from, '\t', static_cast<std::size_t>(end - from)));
        if (tab == nullptr) tab = end;
    }
    return {out, used};
}

void TextSurvey::Look(std::string_view line) {
    if (broken_) return;
    const auto* const end = reinterpret_cast<const unsigned char*>(line.data()) + line.size();
    const unsigned char* at = FirstHigh(reinterpret_cast<const unsigned char*>(line.data()), end);
    while (at != end) {
        seen_high_ = true;
        char32_t code_point = 0;
        const std::size_t length = DecodeUtf8(at, static_cast<std::size_t>(end - at), code_point);
        if (length == 0) {
            broken_ = true;
            return;
        }
        at = FirstHigh(at + length, end);
    }
}

}  // namespace peldra
