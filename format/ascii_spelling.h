// What one character gives for -a by itself, before the rules that look at
// its neighbours (format/ascii_text.h, rules 3 to 7): the program's own
// table first, then glibc's transliteration data, the Greek and Cyrillic
// tables, and the compatibility decomposition with the marks removed; '?'
// where none has ASCII for it.
#pragma once

#include <cstddef>
#include <string_view>

#include "format/ascii_tables.h"
#include "format/ascii_text.h"

namespace peldra::ascii_spelling {

using Spelling = AsciiConverter::Spelling;
using Kind = AsciiConverter::Kind;

// A spelling of `ascii` (at most 16 bytes; "?" where it is longer).
Spelling Spelt(std::string_view ascii, Kind is = Kind::Plain, std::ptrdiff_t index = 0);
// What a code point of 80h or more gives by itself.
Spelling SpellingOf(char32_t code_point);
// Whether a code point of 80h or more is a mark: one that combines with the
// character before it.
bool IsMark(char32_t code_point);
// The composition of a base and an overlay, or 0 when they have none.
char32_t Composed(char32_t base, char32_t overlay);
// A Greek letter's name; pi on its own is the calculator's PI.
std::string_view NameOf(const ascii_tables::GreekEntry& entry);

}  // namespace peldra::ascii_spelling
