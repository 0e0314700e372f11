// How the bytes of a text are shown on a terminal, and on a line of
// standard error.
//
// 1. A text is shown character by character: in a UTF-8 locale, bytes that
//    form a valid UTF-8 character of display width 1 or 2 are that
//    character, followed as they are by the combining marks (variation
//    selectors among them) and the zero-width joiners that belong to it;
//    every other byte is its code page 437 glyph. So no byte of a text
//    reaches the terminal as a control byte, and controls (C0, DEL, C1),
//    the bidirectional controls that could reorder the screen, a mark with
//    no character before it and other characters that take no cell are
//    shown byte by byte as glyphs. A character's cells are the sum of the
//    widths of its code points, at most 2; a wide character joined by a
//    zero-width joiner takes no cells of its own, as terminals draw it in
//    the cell of the sequence.
// 2. Widths and character classes come from libutf8proc, not from the C
//    library.
// 3. Whether the locale writes UTF-8 is the system's to tell (on POSIX
//    systems the C library's locale, or where it cannot load it LC_ALL,
//    LC_CTYPE and LANG read as text, the first that is set and not empty
//    counting). It is declared here because all it decides is how a text
//    is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peldra::platform {

// Whether the user's locale writes UTF-8.
bool Utf8Locale();

// One character as shown: its code point, its cells (1 or 2), the bytes
// of the text it takes, and how many of those at the end (marks, joiners)
// follow it as they are.
struct ShownCharacter {
    char32_t Code = 0;
    int Width = 1;
    std::size_t Length = 1;
    std::size_t Attached = 0;
};
// The character that `text`, not empty, begins with.
ShownCharacter NextShown(std::string_view text, bool utf8);
// The cells `text` takes on a terminal.
long ShownWidth(std::string_view text, bool utf8);
// The cells a code point takes by itself: 0, 1 or 2.
int CharacterWidth(char32_t code);
// Appends `shown`, the character that `text` begins with, as the terminal
// gets it.
void AppendShown(std::string& out, std::string_view text, const ShownCharacter& shown);

// A name for a line on standard error, whatever that is: each control
// character (C0, DEL, C1, alone or in UTF-8) and each bidirectional
// control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// becomes "?"; every other byte stays as it is.
std::string ControlsAsQuestionMarks(std::string_view text);
// The same, in single quotes: how a line on standard error names a file.
inline std::string Quoted(std::string_view name) { return "'" + ControlsAsQuestionMarks(name) + "'"; }

}  // namespace peldra::platform
