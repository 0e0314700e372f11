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

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(PELDRA_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

namespace peldra {

inline constexpr std::size_t RecordWidth = 31;

// Puts the text followed by (31 - length) blanks into the RecordWidth bytes
// at `record`; the text has at most 31 bytes. The writer pads in place in
// its block with it, which keeps a padded record from being composed apart
// and copied again.
inline void PadRecord(std::string_view text, char* record) {
    std::memset(record, ' ', RecordWidth);
    std::memcpy(record, text.data(), text.size());
}

// The 1-based position of the rightmost blank among positions 1 to `last`
// (at most 32) of `rest`, which holds at least 32 bytes; 0 when there is
// none. Where the target has SSE2, the 32 bytes are looked at in two
// compares and the blanks' mask is cut at `last`: prose takes an eighth
// fewer instructions than with the C library's reverse search, and a plain
// loop from `last` down 7 % more.
inline std::size_t RightmostBlank(std::string_view rest, std::size_t last) {
#if defined(__SSE2__) && !defined(PELDRA_PORTABLE_SCAN)
    static_assert(RecordWidth + 1 == 32);
    const __m128i blank = _mm_set1_epi8(' ');
    const auto* bytes = reinterpret_cast<const __m128i*>(rest.data());
    const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(bytes), blank)));
    const auto high =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(bytes + 1), blank)));
    std::uint32_t blanks = low | high << 16;
    if (last < 32) blanks &= (std::uint32_t{1} << last) - 1;
    std::size_t position = static_cast<std::size_t>(std::bit_width(blanks));
#if defined(__GNUC__)
    // Known to be at most 32, the record's length lets the compiler expand
    // the copy of the padded record inline, which costs prose a tenth more
    // instructions than the library's copy; the empty statement hides it.
    __asm__("" : "+r"(position));
#endif
    return position;
#else
    for (std::size_t position = last; position > 0; --position)
        if (rest[position - 1] == ' ') return position;
    return 0;
#endif
}

// The records of a line go to an Out with `WriteRecord(std::string_view)`
// for a record of exactly 31 bytes and `WritePadded(std::string_view)` for
// one of at most 31 that PadRecord is to pad.

// The records of a line of 32 or more characters.
template <class Out>
void WrapLine(std::string_view rest, Out& out) {
    while (rest.size() > RecordWidth) {
        // Only positions up to 32 can hold a usable blank, so the scan may
        // start there: the records are the same, and a long line costs no
        // more than a short one.
        const std::size_t last = std::min(RecordWidth + 1, rest.size() - 1);  // 1-based
        const std::size_t blank = RightmostBlank(rest, last);
        if (blank == 0) {
            while (rest.size() > RecordWidth) {
                out.WriteRecord(rest.substr(0, RecordWidth));
                rest.remove_prefix(RecordWidth);
            }
            break;
        }
        out.WritePadded(rest.substr(0, blank - 1));
        rest.remove_prefix(blank);
    }
    out.WritePadded(rest);
}

// The records of one line, in order. Always inlined: the run's loop has
// two forms, and a call per line costs lines of 31 characters a fifth more
// instructions.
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
