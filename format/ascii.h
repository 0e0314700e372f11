// The only letter conversion anywhere: a to z into A to Z.
#pragma once

#include <string>
#include <string_view>

namespace peldra {

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}

}  // namespace peldra
