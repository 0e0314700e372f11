#include "platform/glyphs.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "platform/common.h"
#include "platform/cp437.h"
#include "platform/utf8.h"

namespace peldra::platform {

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
    AppendUtf8(out, shown.Code);
    out += text.substr(shown.Length - shown.Attached, shown.Attached);
}

}  // namespace peldra::platform
