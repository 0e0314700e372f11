// Turning one source line into records of exactly 31 characters.
//
// 1. A line shorter than 31 characters is padded with blanks; one of exactly
//    31 is copied as it is, blanks at its end included.
// 2. A longer line is broken at the rightmost blank among positions 1 to
//    min(32, n - 1) of the rest (n its length): the last character of a rest
//    is never a break point, and a blank at position 32 is still usable.
//    Only that blank is dropped; the record before it is padded.
// 3. A rest of 31 characters or fewer left after a break is padded and ends
//    the line.
// 4. When a rest longer than 31 has no usable blank, the whole rest is cut
//    hard every 31 characters, blanks or not, and only its last piece is
//    padded; breaking at blanks does not resume.
// 5. Only the byte 20h is a blank. Nothing is kept from one line to the next.
//
// Records are handed out in order; each is exactly RecordWidth bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "format/sse2.h"

namespace peldra {

inline constexpr std::size_t RecordWidth = 31;

// Puts the text followed by (31 - length) blanks into the RecordWidth bytes
// at `record`; the text has at most 31 bytes.
inline void PadRecord(std::string_view text, char* record) {
    std::memset(record, ' ', RecordWidth);
    std::memcpy(record, text.data(), text.size());
}

// A bit for each blank among the 32 bytes at `text`, bit 0 for the first:
// with SSE2 one compare of 32 bytes.
inline std::uint32_t BlankBits(const char* text) {
#ifdef PELDRA_SSE2
    const auto* const at = reinterpret_cast<const __m128i*>(text);
    const __m128i blank = _mm_set1_epi8(' ');
    const auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at), blank)));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 1), blank)));
    return low | high << 16;
#else
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < 32; ++i)
        if (text[i] == ' ') bits |= 1u << i;
    return bits;
#endif
}

// The number of bytes before the highest blank of `blanks` (not 0).
inline std::size_t BeforeHighest(std::uint32_t blanks) { return static_cast<unsigned>(31 ^ __builtin_clz(blanks)); }

// The records of a line go to an Out with `WriteRecord(std::string_view)`
// for a record of exactly 31 bytes and `WritePadded(std::string_view)` for
// one of at most 31 that PadRecord is to pad. Every text handed over is a
// piece of the line, and the last one ends where the line ends.

// The record of `rest` up to its highest blank of `blanks`, padded; the
// rest after that blank, which is dropped.
template <class Out>
[[gnu::always_inline]] inline const char* BreakAtBlank(const char* rest, std::uint32_t blanks, Out& out) {
    const std::size_t before = BeforeHighest(blanks);
    out.WritePadded({rest, before});
    return rest + before + 1;
}

// The records of a line of 32 or more characters. Always inlined, as
// FormatLine: an Out that keeps its place in a register keeps it there
// only while no call sees it (nor a lambda that takes it by reference).
template <class Out>
[[gnu::always_inline]] inline void WrapLine(std::string_view line, Out& out) {
    constexpr std::ptrdiff_t Width = RecordWidth;
    const char* rest = line.data();
    const char* const end = rest + line.size();
    // While more than 32 are left, positions 1 to 32 may all hold the
    // break; the last character is never tested, so a rest of 32 has only
    // 31 to look at.
    bool cut = false;
    while (end - rest > Width + 1) {
        const std::uint32_t blanks = BlankBits(rest);
        if (blanks == 0) {
            cut = true;
            break;
        }
        rest = BreakAtBlank(rest, blanks, out);
    }
    if (!cut && end - rest == Width + 1) {
        const std::uint32_t blanks = BlankBits(rest) & 0x7FFFFFFFu;
        if (blanks == 0)
            cut = true;
        else
            rest = BreakAtBlank(rest, blanks, out);
    }
    // No usable blank: the whole rest is cut hard, blanks or not.
    if (cut) {
        do {
            out.WriteRecord({rest, RecordWidth});
            rest += Width;
        } while (end - rest > Width);
    }
    out.WritePadded({rest, static_cast<std::size_t>(end - rest)});
}

// The records of one line, in order. Always inlined: a call per line costs
// lines of 31 characters a fifth more instructions.
template <class Out>
[[gnu::always_inline]] inline void FormatLine(std::string_view line, Out& out) {
    if (line.size() < RecordWidth)
        out.WritePadded(line);
    else if (line.size() == RecordWidth)
        out.WriteRecord(line);
    else
        WrapLine(line, out);
}

}  // namespace peldra
