// What -a gives for each character of 80h or more, made when the program is
// built: format/make_ascii_spellings.cpp asks libutf8proc and the tables of
// format/ascii_tables.inc about every code point (through the rules of
// format/ascii_text.cpp) and writes ascii_spellings.inc into the build
// folder. The program looks its answers up here and reads none of the
// library's tables, so -a maps no more than these 23 KiB into memory.
//
// 1. Runs holds the code points from 80h on as runs of one answer, each known
//    by its first code point: an entry is that code point times 4096 plus
//    the answer's place in Answers plus 1, or plus 0 where the run's code
//    points have no answer (they give '?' and are no mark).
// 2. An answer is a spelling (its kind, its ASCII as a piece of Pool, a Greek
//    or Cyrillic letter's place in its table) and whether the character is a
//    mark, one that combines with the character before it.
// 3. No code point from 100000h on has an answer (the program that makes the
//    table checks that).
// 4. Pairs holds each base and overlay (combining class 1) that compose into
//    one character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

// The tables are read only by -a: in a section of their own, after the data
// that every run reads, a run without -a maps none of their pages.
#if defined(__ELF__)
#define PELDRA_ASCII_SPELLINGS [[gnu::section("peldra_ascii_spellings")]]
#else
#define PELDRA_ASCII_SPELLINGS
#endif

namespace peldra::ascii_spellings {

struct Answer {
    std::uint16_t Offset;  // of the ASCII in Pool
    std::uint8_t Size;     // of the ASCII
    std::uint8_t Is;       // the kind, an AsciiConverter::Kind
    std::uint16_t Index;   // Greek, Cyrillic: the letter's place in its table
    bool Mark;
};

struct Pair {
    char32_t Base, Overlay, Both;
};

#include "ascii_spellings.inc"

// The answer for a code point of 80h or more; null where it has none.
inline const Answer* Find(char32_t code_point) {
    if (code_point >= 0x100000) return nullptr;
    // The last run that starts at or before the code point.
    const std::uint32_t key = static_cast<std::uint32_t>(code_point) << 12 | 0xFFF;
    std::size_t low = 0, high = std::size(Runs);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Runs[middle] <= key)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return nullptr;
    const std::uint32_t answer = Runs[low - 1] & 0xFFF;
    return answer == 0 ? nullptr : &Answers[answer - 1];
}

// The character that a base and an overlay compose into; 0 when they do not.
inline char32_t Composed(char32_t base, char32_t overlay) {
    for (const Pair& pair : Pairs)
        if (pair.Base == base && pair.Overlay == overlay) return pair.Both;
    return 0;
}

}  // namespace peldra::ascii_spellings
