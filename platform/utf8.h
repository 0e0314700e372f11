// The one reading of UTF-8: the text conversion and the names on the screen
// take a character only where it is well-formed.
#pragma once

#include <cstddef>
#include <string>

namespace peldra {

inline bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length (1 to 4) of the well-formed UTF-8 sequence at `at` and its code
// point; 0 where the bytes there begin none: an overlong form, a surrogate,
// a code point above U+10FFFF, a sequence cut off by `size`, a stray
// continuation byte, a C0, C1 or F5h to FFh lead byte. `size` is the number
// of bytes from `at` on, at least 1. An ASCII byte gives 1 and itself, but
// callers need only ask for bytes of 80h and more.
// Inline: the conversion's loops call it for every character outside ASCII.
inline std::size_t DecodeUtf8(const unsigned char* at, std::size_t size, char32_t& code_point) {
    const unsigned lead = at[0];
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if (lead < 0xC2) return 0;  // a continuation byte, or the lead of an overlong two-byte form
    if (lead < 0xE0) {
        if (size < 2 || !Continuation(at[1])) return 0;
        code_point = (lead & 0x1Fu) << 6 | (at[1] & 0x3Fu);
        return 2;
    }
    if (lead < 0xF0) {
        if (size < 3 || !Continuation(at[1]) || !Continuation(at[2])) return 0;
        const char32_t value = (lead & 0x0Fu) << 12 | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        code_point = value;
        return 3;
    }
    if (lead < 0xF5) {
        if (size < 4 || !Continuation(at[1]) || !Continuation(at[2]) || !Continuation(at[3])) return 0;
        const char32_t value =
            (lead & 0x07u) << 18 | (at[1] & 0x3Fu) << 12 | (at[2] & 0x3Fu) << 6 | (at[3] & 0x3Fu);
        if (value < 0x10000 || value > 0x10FFFF) return 0;
        code_point = value;
        return 4;
    }
    return 0;
}

// The UTF-8 bytes of `code_point`, a scalar value, appended to `out`.
inline void AppendUtf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace peldra
