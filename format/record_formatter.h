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
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <string.h>  // memrchr

namespace peldra {

inline constexpr std::size_t RecordWidth = 31;

// The text followed by (31 - length) blanks; the text has at most 31 bytes.
std::string PadRecord(std::string_view text);

// The 1-based position of the rightmost blank among positions 1 to `last`
// of `rest`; 0 when there is none.
inline std::size_t RightmostBlank(std::string_view rest, std::size_t last) {
    const void* blank = ::memrchr(rest.data(), ' ', last);
    return blank == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(blank) - rest.data()) + 1;
}

// The records of a line go to an Out with `WriteRecord(std::string_view)`
// for a record of exactly 31 bytes and `WritePadded(std::string_view)` for
// one of at most 31 that is to be padded with blanks to 31.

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

template <class Out>
void FormatLineTo(std::string_view line, Out& out) {
    if (line.size() < RecordWidth)
        out.WritePadded(line);
    else if (line.size() == RecordWidth)
        out.WriteRecord(line);
    else
        WrapLine(line, out);
}

// The same records, each padded here and handed to `emit(std::string_view)`.
template <class Emit>
void FormatRecords(std::string_view line, Emit&& emit) {
    struct Padding {
        Emit& emit;
        void WriteRecord(std::string_view record) { emit(record); }
        void WritePadded(std::string_view text) {
            std::array<char, RecordWidth> record;
            record.fill(' ');
            std::memcpy(record.data(), text.data(), text.size());
            emit(std::string_view(record.data(), RecordWidth));
        }
    } out{emit};
    FormatLineTo(line, out);
}

}  // namespace peldra
