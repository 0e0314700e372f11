// The terminal as the console drives it.
//
// 1. Whether a stream is a terminal is asked once, when the console opens.
// 2. The size comes from the terminal; a terminal that tells none is
//    80 columns by 25 rows. The cursor's position is asked with a short
//    timeout, and only where the answer can be read back; a terminal that
//    does not answer has its cursor on the last row. Keys typed before the
//    answer are kept, in their order.
// 3. For the run the keyboard reads keys at once, without echo; Ctrl-C and
//    Ctrl-Z are keys, only the quit key (Ctrl and backslash) still
//    signals; CR stays CR. A terminal that only shows output does not echo
//    either, so typing cannot write over the screen. Output processing is
//    left as it was. A terminal that is a file of the run is switched to
//    raw transfer: read from, it delivers every byte as typed (no line
//    editing, echo or signal keys); written to, its output processing is
//    off. The settings found are saved first and given back on every way
//    out; all of them are set in one place.
// 4. A key is one byte, or 00h and the PC's scan code for the cursor,
//    editing and function keys, decoded from their escape sequences in one
//    table; a lone ESC is 1Bh and Backspace (7Fh) is 08h. A sequence that
//    is not in the table is dropped whole.
// 5. A text is shown character by character: in a UTF-8 locale, bytes that
//    form a valid UTF-8 character of display width 1 or 2 are that
//    character; every other byte is its code page 437 glyph. So no byte of
//    a text reaches the terminal as a control byte, and a character that
//    is a control or takes no cell (C1 controls, bidirectional marks) is
//    shown byte by byte as glyphs.
// 6. The locale is told by setlocale and nl_langinfo; where the C library
//    cannot load it, LC_ALL, LC_CTYPE and LANG are read as text, the first
//    that is set and not empty counting. Widths come from a table of our
//    own, not from the C library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal_restore.h"

namespace peldra::platform {

bool IsTerminal(int fd);
// The controlling terminal opened for reading keys; -1 when there is none.
int OpenControllingTerminal();
// Whether `fd` was opened for reading, so a terminal's answer can come
// back through it.
bool OpenForReading(int fd);
// Whether two descriptors are the same terminal; one opened through
// /dev/tty is the controlling terminal.
bool SameTerminal(int fd, int other);

struct ScreenSize {
    int width = 80;
    int height = 25;
};
ScreenSize TerminalSize(int fd);

// What a terminal is taken for: the console's screen alone, the console's
// keyboard (and its screen where they are one terminal), or a file of the
// run read from or written to.
enum class TerminalUse { Screen, Keyboard, DataIn, DataOut };
// Saves the settings of the terminal on `fd` and sets those of `use`; -1,
// with nothing changed, where `fd` is no terminal or its settings cannot
// be kept. With `again`, a terminal given back by a stop is taken again.
TerminalHandle TakeTerminal(int fd, TerminalUse use, TerminalHandle again = -1) noexcept;
// Sets the settings of `use` on a terminal already taken; what was saved
// when it was taken is what goes back.
void SetTerminalUse(int fd, TerminalUse use) noexcept;
// The byte that ends the data typed at the terminal on `fd` (Ctrl-D as a
// rule) as its settings stand; -1 for none.
int EndOfDataKey(int fd) noexcept;

struct CursorPosition {
    int row = 0;  // 0: the terminal did not answer
    int column = 0;
};
// Asks the terminal on `out` where its cursor is and reads the answer from
// `in`; bytes that come with it are appended to `typed`.
CursorPosition QueryCursor(int out, int in, std::string& typed, int timeout_ms);

// Waits until `fd` has bytes to read, at most `timeout_ms` (-1: no limit).
bool WaitForInput(int fd, int timeout_ms);
// Waits without limit until `fd` has bytes or a signal came; true for bytes.
bool WaitForInputOrSignal(int fd);
enum class ReadResult { Read, Nothing, End };
// Appends what `fd` holds without waiting.
ReadResult ReadWaiting(int fd, std::string& bytes);
// Reads one byte, waiting for it.
ReadResult ReadOneByte(int fd, char& byte);

// Hands all of `bytes` over in as few writes as the system allows; a failed
// write is ignored. Only write is called, so a signal handler may use it.
void WriteAll(int fd, std::string_view bytes) noexcept;

struct DecodedKey {
    std::size_t length = 0;  // bytes taken; 0: the bytes begin a sequence not yet complete
    std::string key;         // empty for a sequence that names no key
};
// The first key in `bytes` (not empty). With `complete`, a sequence cut
// short is taken as a lone ESC.
DecodedKey DecodeKey(std::string_view bytes, bool complete);

// Whether the user's locale writes UTF-8.
bool Utf8Locale();
// Whether TERM names a terminal that takes escape sequences: not unset,
// empty or "dumb".
bool CapableTerminal();

// One character as shown: its code point, its cells (1 or 2) and the
// bytes of the text it takes.
struct ShownCharacter {
    char32_t code = 0;
    int width = 1;
    std::size_t length = 1;
};
// The character that `text`, not empty, begins with.
ShownCharacter NextShown(std::string_view text, bool utf8);
// The cells `text` takes on a terminal.
long ShownWidth(std::string_view text, bool utf8);
// The cells a code point takes: 0, 1 or 2.
int CharacterWidth(char32_t code);

// A name for a line on standard error, whatever that is: each control
// character (C0, DEL, C1, alone or in UTF-8) and each bidirectional
// control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// becomes "?"; every other byte stays as it is.
std::string ControlsAsQuestionMarks(std::string_view text);

// Terminal bytes.
void AppendCodePoint(std::string& out, char32_t code);
void AppendCursorTo(std::string& out, int row, int column);
void AppendScrollRegion(std::string& out, int top, int bottom);
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view AutowrapOff = "\x1b[?7l";
inline constexpr std::string_view AutowrapOn = "\x1b[?7h";
// Resets the scroll region and keeps the cursor where it was.
inline constexpr std::string_view ResetScrollRegion = "\x1b" "7\x1b[r\x1b" "8";

}  // namespace peldra::platform
