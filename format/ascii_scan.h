// The byte scans of the -a conversion and the survey of a source: sixteen
// bytes at a time where the processor has SSE2 (format/sse2.h), else a word
// of eight at a time, each giving what the plain loop gives.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "format/sse2.h"

namespace peldra::ascii_scan {

// How many bytes of a word read from memory come before its first one of 80h
// or more, given the word's high bits (not all clear).
inline std::size_t FirstHighInWord(std::uint64_t high) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(high)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(high)) / 8;
}

// Masks that keep the first 0 to 4 bytes of a word of four read from memory.
constexpr std::uint32_t KeepFirstBytes(std::size_t count) {
    std::array<unsigned char, 4> bytes{};
    for (std::size_t i = 0; i < count; ++i) bytes[i] = 0xFF;
    return std::bit_cast<std::uint32_t>(bytes);
}
constexpr std::uint32_t KeepFirst[5] = {KeepFirstBytes(0), KeepFirstBytes(1), KeepFirstBytes(2), KeepFirstBytes(3),
                                        KeepFirstBytes(4)};

// The eight bytes of a line from `at` on as one word, as they lie in memory,
// and how many of them are the line's (`valid`, 1 to 8): near the line's
// end the word is read from its last eight bytes and the ones before `at`
// shifted out, leaving zero bytes after the line's. The line has at least
// eight bytes up to `end`, and `at` is before `end`. No branch decides
// between the two reads: where the ASCII between two characters ends is not
// foreseeable, and a mispredicted branch costs more than the shift.
inline std::uint64_t WordAt(const unsigned char* at, const unsigned char* end, std::size_t& valid) {
    const auto left = static_cast<std::size_t>(end - at);
    const unsigned char* const from = left >= 8 ? at : end - 8;
    const auto dropped = static_cast<std::size_t>(at - from);
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    valid = 8 - dropped;
    if constexpr (std::endian::native == std::endian::little)
        return word >> (8 * dropped);
    else
        return word << (8 * dropped);
}

// The first byte from `at` on that is 80h or more; `end` when there is none.
// `begin` is the start of the line. Sixteen bytes at a time where the
// processor tells the high bits of sixteen bytes in one instruction (SSE2,
// there on every x86-64), then a word of eight at a time.
inline const unsigned char* FirstHigh(const unsigned char* begin, const unsigned char* at, const unsigned char* end) {
#ifdef PELDRA_SSE2
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (high != 0) return at + std::countr_zero(high);
        at += 16;
    }
#endif
    if (end - begin < 8) {
        while (at != end && *at < 0x80) ++at;
        return at;
    }
    while (at != end) {
        std::size_t valid = 0;
        const std::uint64_t high = WordAt(at, end, valid) & 0x8080808080808080u;
        if (high != 0) return at + FirstHighInWord(high);
        at += valid;
    }
    return at;
}

// The bytes the conversion looks at: 80h and above, the control bytes but
// the tab, DEL.
inline bool Special(unsigned char byte) { return byte >= 0x7F || (byte < 0x20 && byte != '\t'); }

// The special bytes of a word read from memory, as their high bits: exact for
// each byte, as no carry from one byte reaches the next.
inline std::uint64_t SpecialInWord(std::uint64_t word) {
    constexpr std::uint64_t Ones = 0x0101010101010101u, High = 0x8080808080808080u, Low = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t low = word & Low;
    const std::uint64_t at_least_blank = (low + 0x60 * Ones) & High;
    const std::uint64_t del = (low + Ones) & High;
    const std::uint64_t tab_bits = low ^ (0x09 * Ones);
    const std::uint64_t tab = ~((tab_bits + Low) | tab_bits) & High;
    return (word & High) | (~at_least_blank & ~tab & High) | del;
}

#ifdef PELDRA_SSE2
// The special bytes among the sixteen at `at`, a bit each. Printable ASCII,
// 20h to 7Eh, moved up by 60h is 80h to DEh, the only bytes that are DEh or
// less read as signed; every other byte is special but the tab.
inline unsigned SpecialMask(__m128i bytes) {
    const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(0x60));
    const auto candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(moved, _mm_set1_epi8(-34))));
    const auto tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    return candidates & ~tabs;
}
inline unsigned SpecialMask(const unsigned char* at) {
    return SpecialMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}
#endif

// The first special byte from `at` on; `end` when there is none. `begin` is
// the start of the line.
inline const unsigned char* FirstSpecial(const unsigned char* begin, const unsigned char* at, const unsigned char* end) {
#ifdef PELDRA_SSE2
    while (end - at >= 16) {
        const unsigned mask = SpecialMask(at);
        if (mask != 0) return at + std::countr_zero(mask);
        at += 16;
    }
#endif
    if (end - begin < 8) {
        while (at != end && !Special(*at)) ++at;
        return at;
    }
    while (at != end) {
        std::size_t valid = 0;
        const std::uint64_t special = SpecialInWord(WordAt(at, end, valid));
        if (special != 0) {
            const std::size_t first = FirstHighInWord(special);
            if (first < valid) return at + first;
        }
        at += valid;
    }
    return at;
}

}  // namespace peldra::ascii_scan
