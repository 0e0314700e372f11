#include "format/ascii_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

#include "format/ascii_line_writer.h"
#include "format/ascii_scan.h"
#include "format/ascii_spelling.h"
#include "format/line_reader.h"

namespace peldra {
namespace {

using namespace ascii_scan;
using namespace ascii_spelling;
using namespace ascii_writing;


// The length of the escape sequence at `at` (an ESC, `size` bytes up to the
// line's end), 0 when the ESC begins none. A sequence the line ends in, or
// that a byte it may not hold breaks off, is dropped as far as it went.
std::size_t EscapeLength(const unsigned char* at, std::size_t size) {
    if (size < 2) return 0;
    const unsigned char kind = at[1];
    std::size_t i = 2;
    if (kind == '[') {
        // CSI: parameter and intermediate bytes, then a final byte.
        while (i < size && at[i] >= 0x20 && at[i] <= 0x3F) ++i;
        while (i < size && at[i] >= 0x20 && at[i] <= 0x2F) ++i;
        return i < size && at[i] >= 0x40 && at[i] <= 0x7E ? i + 1 : i;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        // A string command (OSC, DCS, SOS, PM, APC): up to BEL or ESC \.
        for (; i < size; ++i) {
            if (at[i] == 0x07) return i + 1;
            if (at[i] == 0x1B && i + 1 < size && at[i + 1] == '\\') return i + 2;
        }
        return size;
    }
    if (kind >= 0x20 && kind <= 0x2F) {
        // Intermediate bytes, then a final byte (ESC ( B).
        i = 1;
        while (i < size && at[i] >= 0x20 && at[i] <= 0x2F) ++i;
        return i < size && at[i] >= 0x30 && at[i] <= 0x7E ? i + 1 : i;
    }
    if (kind >= 0x30 && kind <= 0x7E) return 2;
    return 0;
}


}  // namespace

inline const Spelling& AsciiConverter::Look(const Cached* cache, const unsigned char* at, std::size_t size,
                                            std::size_t& length, char32_t& code_point) {
    // A sequence the cache holds is known by its bytes alone: only
    // well-formed ones are kept, so these need not be decoded again.
    const auto lead = static_cast<std::size_t>(std::countl_one(*at));
    if (lead - 2 <= 2 && size >= 4) {
        std::uint32_t key = 0;
        std::memcpy(&key, at, sizeof key);
        const Cached& entry = cache[Slot(key & KeepFirst[lead])];
        if (entry.Bytes == (key & KeepFirst[lead])) {
            length = entry.Length;
            code_point = entry.CodePoint;
            return entry.Gives;
        }
    }
    return LookAgain(at, size, length, code_point);
}

const Spelling& AsciiConverter::LookAgain(const unsigned char* at, std::size_t size, std::size_t& length,
                                          char32_t& code_point) {
    length = DecodeUtf8(at, size, code_point);
    if (length == 0) {
        Unknown = Spelt("?");
        return Unknown;
    }
    std::uint32_t key = 0;
    std::memcpy(&key, at, length);
    Cached& entry = Cache[Slot(key)];
    // Near the line's end a character is not looked up by its bytes alone.
    if (entry.Bytes == key) return entry.Gives;
    entry.Bytes = key;
    entry.Length = static_cast<std::uint8_t>(length);
    entry.CodePoint = code_point;
    entry.Gives = SpellingOf(code_point);
    return entry.Gives;
}

std::string_view AsciiConverter::Convert(std::string_view line, bool source_start) {
    if (source_start && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();
    const unsigned char* const at = FirstSpecial(begin, begin, end);
    if (at == end) return line;
    if (!Cache) Cache = std::make_unique<Cached[]>(CacheSize);
    return ConvertFrom(line, at, false);
}

std::string_view AsciiConverter::Clean(std::string_view line) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    // The columns as a terminal fills them, each a piece of the line: a
    // character with the marks that follow it.
    struct Cell {
        std::uint32_t Start, Size;
    };
    std::vector<Cell> cells;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = begin[i];
        if (c == 0x1B) {
            if (const std::size_t length = EscapeLength(begin + i, size - i); length != 0) {
                i += length;
                continue;
            }
        } else if (c == 0x08) {
            if (cursor > 0) --cursor;
            ++i;
            continue;
        } else if (c == 0x0C || c == 0x0B || c == 0x07) {
            ++i;
            continue;
        }
        std::size_t length = 1;
        bool mark = false;
        if (c >= 0x80) {
            char32_t code_point = 0;
            length = DecodeUtf8(begin + i, size - i, code_point);
            if (length == 0) {
                length = 1;
            } else {
                mark = IsMark(code_point);
            }
        }
        const Cell cell{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(length)};
        if (mark && cursor > 0 && cells[cursor - 1].Start + cells[cursor - 1].Size == i) {
            // A mark right after its character stays with it.
            cells[cursor - 1].Size += cell.Size;
        } else if (cursor < cells.size()) {
            cells[cursor++] = cell;
        } else {
            cells.push_back(cell);
            ++cursor;
        }
        i += length;
    }
    std::size_t shown = 0;
    for (const Cell& cell : cells) shown += cell.Size;
    char* out = Cleaned.Room(shown);
    for (const Cell& cell : cells) {
        std::memcpy(out, begin + cell.Start, cell.Size);
        out += cell.Size;
    }
    return Cleaned.Line(shown);
}


std::string_view AsciiConverter::ConvertFrom(std::string_view line, const unsigned char* at, bool cleaned) {
    LineWriter out(*this, line, at);
    for (;;) {
        // `at` is at a special byte.
        out.MakeRoom(LineWriter::Slack);
        if (*at >= 0x80) {
            at = out.Character(at);
        } else if (!cleaned && TerminalControl(*at)) {
            return ConvertShown(line);
        } else {
            at = out.Control(at);
        }
        if (out.AtEnd(at)) break;
        if (!Special(*at)) at = out.Ascii(at);
        if (out.AtEnd(at)) break;
    }
    return out.Finish();
}

// Terminal output is rare: a line that holds any is taken as the terminal
// would show it, and converted from there.
std::string_view AsciiConverter::ConvertShown(std::string_view line) {
    const std::string_view shown = Clean(line);
    const auto* const from = reinterpret_cast<const unsigned char*>(shown.data());
    const unsigned char* const first = FirstSpecial(from, from, from + shown.size());
    if (first == from + shown.size()) return shown;
    return ConvertFrom(shown, first, true);
}

TabExpander::TabExpander(int width) : TabWidth(static_cast<std::size_t>(std::clamp(width, 1, 99))) {}

std::string_view TabExpander::Expand(std::string_view line) {
    if (line.empty()) return line;
    const char* from = line.data();
    const char* const end = from + line.size();
    const char* tab = static_cast<const char*>(std::memchr(from, '\t', line.size()));
    if (tab == nullptr) return line;

    // Each tab gives at most a width of blanks: room for that at once, so
    // the buffer grows to no more than the longest line can make.
    const auto tabs = static_cast<std::size_t>(std::count(tab, end, '\t'));
    char* const out = Text.Room(line.size() - tabs + tabs * TabWidth);
    std::size_t used = 0;
    for (;;) {
        const auto run = static_cast<std::size_t>(tab - from);
        std::memcpy(out + used, from, run);
        used += run;
        if (tab == end) break;
        // Every byte written is one column, so the column is the count of
        // bytes written.
        const std::size_t blanks = TabWidth - used % TabWidth;
        std::memset(out + used, ' ', blanks);
        used += blanks;
        from = tab + 1;
        tab = static_cast<const char*>(std::memchr(from, '\t', static_cast<std::size_t>(end - from)));
        if (tab == nullptr) tab = end;
    }
    return {out, used};
}

void TextSurvey::Look(std::string_view line) {
    if (Broken) return;
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();
    const unsigned char* at = FirstHigh(begin, begin, end);
    while (at != end) {
        SeenHigh = true;
        char32_t code_point = 0;
        const std::size_t length = DecodeUtf8(at, static_cast<std::size_t>(end - at), code_point);
        if (length == 0) {
            Broken = true;
            return;
        }
        at = FirstHigh(begin, at + length, end);
    }
}

void TextSurvey::LookAtStart(std::string_view bytes) {
    // The sequence the bytes end in, if it is cut off, is left out.
    std::size_t keep = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (Continuation(byte)) continue;
        if (byte >= 0xC2 && byte <= 0xF4 && static_cast<std::size_t>(std::countl_one(byte)) > back)
            keep = bytes.size() - back;
        break;
    }
    Look(bytes.substr(0, keep));
}

}  // namespace peldra
