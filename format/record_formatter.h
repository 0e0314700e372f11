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
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace peldra {

inline constexpr std::size_t RecordWidth = 31;

// The text followed by (31 - length) blanks; the text has at most 31 bytes.
std::string PadRecord(std::string_view text);

template <class Emit>
void EmitPadded(std::string_view text, Emit&& emit) {
    std::array<char, RecordWidth> record;
    std::memcpy(record.data(), text.data(), text.size());
    std::memset(record.data() + text.size(), ' ', RecordWidth - text.size());
    emit(std::string_view(record.data(), RecordWidth));
}

// The records of a line of 32 or more characters.
template <class Emit>
void WrapLine(std::string_view rest, Emit&& emit) {
    while (rest.size() > RecordWidth) {
        // Only positions up to 32 can hold a usable blank, so the scan from
        // the end of the rest may start there: the records are the same, and
        // a long line costs no more than a short one.
        const std::size_t last = std::min(RecordWidth + 1, rest.size() - 1);  // 1-based
        std::size_t blank = last;
        while (blank > 0 && rest[blank - 1] != ' ') --blank;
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
