#include "platform/windows/utf16.h"

#include "platform/utf8.h"

namespace peldra::platform {

namespace {

bool HighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool LowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(bytes + at, text.size() - at, c);
        if (length == 0) {
            // ED A0..BF 80..BF: a lone surrogate's three-byte form.
            if (bytes[at] == 0xED && text.size() - at >= 3 && bytes[at + 1] >= 0xA0 && bytes[at + 1] <= 0xBF &&
                Continuation(bytes[at + 2])) {
                c = 0xD000 | (bytes[at + 1] & 0x3Fu) << 6 | (bytes[at + 2] & 0x3Fu);
                length = 3;
            } else {
                c = 0xFFFD;
                length = 1;
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        at += length;
    }
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t c = text[at];
        if (HighSurrogate(c) && at + 1 < text.size() && LowSurrogate(text[at + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00);
            ++at;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace peldra::platform
