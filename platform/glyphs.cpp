#include "platform/glyphs.h"

#include <langinfo.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>

#include "platform/common.h"
#include "platform/utf8.h"

namespace peldra::platform {

namespace {

// Code page 437 as Unicode; 00h shows as a blank.
constexpr std::array<char16_t, 256> Cp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h to 7Eh: ASCII; 7Fh: the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C,
    0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039,
    0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046,
    0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060,
    0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A,
    0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

static_assert(Cp437[0x7F] == 0x2302 && Cp437[0x80] == 0x00C7 && Cp437[0xFE] == 0x25A0 && Cp437[0xFF] == 0x00A0);

// "UTF-8", "utf8", "en_US.UTF-8" and the like.
bool NamesUtf8(std::string_view name) {
    std::string plain;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        plain += UpperAscii(c);
    }
    return plain.find("UTF8") != std::string::npos;
}

}  // namespace

char16_t Cp437Glyph(unsigned char byte) { return Cp437[byte]; }

bool Utf8Locale() {
    bool utf8 = false;
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string kept = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr && NamesUtf8(codeset);
        std::setlocale(LC_CTYPE, kept.c_str());
        if (utf8) return true;
    }
    // A static C library may know no locale but C: the name tells.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return NamesUtf8(value);
    }
    return utf8;
}

void AppendCodePoint(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Widths and classes come from libutf8proc; 2.8.0 follows Unicode 15.0.0.
int CharacterWidth(char32_t code) {
    // Printable ASCII needs no look at the tables, whose pages then stay
    // unmapped in a run that shows only ASCII names.
    if (code >= 0x20 && code < 0x7F) return 1;
    if (code > 0x10FFFF) return 0;
    return std::clamp(utf8proc_charwidth(static_cast<utf8proc_int32_t>(code)), 0, 2);
}

namespace {

constexpr char32_t ZeroWidthJoiner = 0x200D;

// The code point that `text` begins with, where it is well-formed UTF-8
// (no overlong form, no surrogate, nothing past U+10FFFF), and its length;
// length 0 where it is not.
struct Decoded {
    char32_t Code = 0;
    std::size_t Length = 0;
};
Decoded Decode(std::string_view text) {
    if (text.empty()) return {};
    Decoded decoded;
    decoded.Length = DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), decoded.Code);
    return decoded;
}

// Controls that can reorder what the screen shows: never sent as such.
bool BidirectionalControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// A combining mark (variation selectors are marks too): it is written
// after the character it belongs to.
bool CombiningMark(char32_t code) {
    if (code < 0x300) return false;  // the first marks are at U+0300
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(code));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
           category == UTF8PROC_CATEGORY_ME;
}

// A format character that takes no cell (a zero-width non-joiner, as in
// Persian names, a zero-width space, a word joiner), bidirectional controls
// aside: like a mark it is written after the character it follows, and a
// terminal draws it in that character's cell.
bool ZeroWidthFormat(char32_t code) {
    if (code < 0x200B || BidirectionalControl(code)) return false;
    return utf8proc_category(static_cast<utf8proc_int32_t>(code)) == UTF8PROC_CATEGORY_CF &&
           CharacterWidth(code) == 0;
}

// A character that is shown as such and begins a cell: it takes one or two
// cells, and is no control, bidirectional control or mark.
bool StandsAlone(char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
    return !BidirectionalControl(code) && !CombiningMark(code) && CharacterWidth(code) >= 1;
}

}  // namespace

ShownCharacter NextShown(std::string_view text, bool utf8) {
    const auto first = static_cast<unsigned char>(text[0]);
    const ShownCharacter glyph{Cp437[first], 1, 1, 0};
    if (!utf8) return glyph;
    const Decoded base = Decode(text);
    if (base.Length == 0 || !StandsAlone(base.Code)) return glyph;
    ShownCharacter shown{base.Code, CharacterWidth(base.Code), base.Length, 0};
    // What belongs to it follows: combining marks, and a joiner with what
    // it joins. A terminal draws a wide character after a joiner in the
    // cell of the sequence, and anything else after it in cells of its own.
    for (;;) {
        const Decoded next = Decode(text.substr(shown.Length));
        if (next.Length == 0) break;
        if (CombiningMark(next.Code)) {
            shown.Width += CharacterWidth(next.Code);
        } else if (next.Code != ZeroWidthJoiner && ZeroWidthFormat(next.Code)) {
            // Nothing to add to the width.
        } else if (next.Code == ZeroWidthJoiner) {
            const Decoded joined = Decode(text.substr(shown.Length + next.Length));
            if (joined.Length > 0 && StandsAlone(joined.Code) && CharacterWidth(joined.Code) == 2) {
                shown.Length += next.Length;
                shown.Attached += next.Length;
                shown.Length += joined.Length;
                shown.Attached += joined.Length;
                continue;
            }
        } else {
            break;
        }
        shown.Length += next.Length;
        shown.Attached += next.Length;
    }
    shown.Width = std::min(shown.Width, 2);
    return shown;
}

std::string ControlsAsQuestionMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // A UTF-8 character where the bytes form one, else one byte.
        const Decoded character = Decode(text);
        const std::size_t length = character.Length > 0 ? character.Length : 1;
        const char32_t code = character.Length > 0 ? character.Code : static_cast<unsigned char>(text[0]);
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        if (control || BidirectionalControl(code)) {
            out += '?';
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

long ShownWidth(std::string_view text, bool utf8) {
    long cells = 0;
    while (!text.empty()) {
        const ShownCharacter shown = NextShown(text, utf8);
        cells += shown.Width;
        text.remove_prefix(shown.Length);
    }
    return cells;
}

void AppendShown(std::string& out, std::string_view text, const ShownCharacter& shown) {
    AppendCodePoint(out, shown.Code);
    out += text.substr(shown.Length - shown.Attached, shown.Attached);
}

}  // namespace peldra::platform
