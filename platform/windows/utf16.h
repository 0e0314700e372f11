// Names and texts cross the Windows API as UTF-16; inside the program they
// are UTF-8.
//
// 1. UTF-8 to UTF-16: every well-formed character becomes its one or two
//    code units. The three-byte form of a lone surrogate (which UTF-8
//    proper refuses) becomes that code unit, so a name Windows gave the
//    program comes back to Windows as it was. Any other byte that begins
//    no character becomes U+FFFD.
// 2. UTF-16 to UTF-8: a surrogate pair becomes its four-byte character, a
//    lone surrogate its three-byte form (rule 1 reads it back).
// 3. Pure: no system call, so the rules are tested on every system.
#pragma once

#include <string>
#include <string_view>

namespace peldra::platform {

std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace peldra::platform
