// The tables -a spells characters from that come from public data, made by
// scripts/make-ascii-tables (which names the sources) and kept in
// format/ascii_tables.inc: plain arrays sorted by code point.
#pragma once

namespace peldra::ascii_tables {

struct AsciiEntry {
    char32_t CodePoint;
    char Ascii[8];
};
struct GreekEntry {
    char32_t CodePoint;
    char Latin[4];
    char Name[8];
};

#include "format/ascii_tables.inc"

// The entry of `code_point` in a table, or null.
template <class Entry, unsigned long N>
constexpr const Entry* Find(const Entry (&table)[N], char32_t code_point) {
    unsigned long low = 0, high = N;
    while (low < high) {
        const unsigned long middle = low + (high - low) / 2;
        if (table[middle].CodePoint < code_point) low = middle + 1;
        else high = middle;
    }
    return low < N && table[low].CodePoint == code_point ? &table[low] : nullptr;
}

}  // namespace peldra::ascii_tables
