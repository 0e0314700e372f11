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
// Records are handed, in order, to `emit(std::string_view)`; each is
// exactly RecordWidth bytes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace peldra {

inline constexpr std::size_t RecordWidth = 31;

// The text followed by (31 - length) blanks; the text has at most 31 bytes.
std::string PadRecord(std::string_view text);

// Copies `size` bytes, at most 31, with copies of fixed sizes that the
// compiler does in place: two that overlap cover any size between a power
// of two and twice it.
inline void CopyShort(char* to, const char* from, std::size_t size) {
    if (size >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else {
        for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    }
}

template <class Emit>
void EmitPadded(std::string_view text, Emit&& emit) {
    std::array<char, RecordWidth> record;
    record.fill(' ');
    CopyShort(record.data(), text.data(), text.size());
    emit(std::string_view(record.data(), RecordWidth));
}

// The 1-based position of the rightmost blank among positions 1 to `last`
// (at most 32) of `rest`, which holds 32 characters or more; 0 when there is
// none. Eight characters are tested at a time, from the right.
inline std::size_t RightmostBlank(std::string_view rest, std::size_t last) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t Blanks = 0x2020202020202020u;
        constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Fu;
        for (std::size_t word = (last - 1) / 8 + 1; word-- > 0;) {
            std::uint64_t bytes;
            std::memcpy(&bytes, rest.data() + 8 * word, sizeof bytes);
            const std::uint64_t other = bytes ^ Blanks;  // 0 where a blank is
            // The top bit of each byte that is 0, and only of those.
            std::uint64_t blanks = ~(((other & Low7) + Low7) | other | Low7);
            const std::size_t inside = last - 8 * word;  // characters of this word in range
            if (inside < 8) blanks &= (std::uint64_t{1} << (8 * inside)) - 1;
            if (blanks != 0) return 8 * word + (63 - static_cast<std::size_t>(std::countl_zero(blanks))) / 8 + 1;
        }
        return 0;
    } else {
        std::size_t blank = last;
        while (blank > 0 && rest[blank - 1] != ' ') --blank;
        return blank;
    }
}

// The records of a line of 32 or more characters.
template <class Emit>
void WrapLine(std::string_view rest, Emit&& emit) {
    while (rest.size() > RecordWidth) {
        // Only positions up to 32 can hold a usable blank, so the scan may
        // start there: the records are the same, and a long line costs no
        // more than a short one.
        const std::size_t last = std::min(RecordWidth + 1, rest.size() - 1);  // 1-based
        const std::size_t blank = RightmostBlank(rest, last);
        if (blank == 0) {
            while (rest.size() > RecordWidth) {
                emit(rest.substr(0, RecordWidth));
                rest.remove_prefix(RecordWidth);
            }
            break;
        }
        EmitPadded(rest.substr(0, blank - 1), emit);
        rest.remove_prefix(blank);
    }
    EmitPadded(rest, emit);
}

template <class Emit>
void FormatRecords(std::string_view line, Emit&& emit) {
    if (line.size() < RecordWidth)
        EmitPadded(line, emit);
    else if (line.size() == RecordWidth)
        emit(line);
    else
        WrapLine(line, emit);
}

}  // namespace peldra
