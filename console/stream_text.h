// The console's text as a stream: a redirected standard output, a terminal
// taken as a stream, and the copy on standard error.
//
// 1. An item longer than the room left on the line starts a new line,
//    unless the stream's column is 1; the room is counted against `width`.
// 2. CR and LF both go out as CR LF; VT and FF go out and start the line
//    again; a tab moves the column to the next multiple of 8, plus 1.
// 3. Where `shown` (a terminal), each byte is shown as its character and
//    counted in cells (platform/glyphs.h); elsewhere bytes go out as they
//    are, counted one a column.
#pragma once

#include <string>
#include <string_view>

namespace peldra {

// The bytes that writing `text` as one item (and ending the line after it
// where `end_line`) appends to `out` on a stream that stands at `column`,
// which follows.
void ComposeStream(std::string_view text, bool end_line, bool shown, bool utf8, int width, int& column,
                   std::string& out);

}  // namespace peldra
