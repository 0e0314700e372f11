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
//    out; all of them are set in one place. Whether a file of the run is
//    switched is its opener's choice (platform/file.h).
// 4. Whether the terminal takes escape sequences is told by TERM. How keys
//    are decoded is platform/keys.h, how a text is shown platform/glyphs.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/signals.h"
#include "platform/posix/terminal_restore.h"
#include "platform/screen.h"

namespace peldra::platform {

bool IsTerminal(int fd);
// Whether `fd` is a pipe or a socket: the other end is another program,
// of the same job where the shell made a pipeline.
bool IsPipe(int fd);
// The controlling terminal opened for reading keys; -1 when there is none.
int OpenControllingTerminal();
// Whether `fd` was opened for reading, so a terminal's answer can come
// back through it.
bool IsOpenForReading(int fd);
// Whether two descriptors are the same terminal; one opened through
// /dev/tty is the controlling terminal.
bool SameTerminal(int fd, int other);

ScreenSize TerminalSize(int fd);

// The byte that ends the data typed at the terminal on `fd` (Ctrl-D as a
// rule) as its settings stand; -1 for none.
int EndOfDataKey(int fd) noexcept;

struct CursorPosition {
    int Row = 0;  // 0: the terminal did not answer
    int Column = 0;
};
// Asks the terminal on `out` where its cursor is and reads the answer from
// `in`; bytes that come with it are appended to `typed`. With `shown`, the
// terminal is asked the size it shows too (it may show a new size before
// it tells the system): set where it answers. A terminal answers in order:
// `owed` counts the answers to earlier questions that did not come in
// time; they are the first ones read and are dropped, and the answers this
// question does not get in time are added to it.
CursorPosition QueryCursor(int out, int in, std::string& typed, int timeout_ms, int& owed,
                           ScreenSize* shown = nullptr);
// Drops from `bytes` the late answers that `owed` counts, as far as they
// have come; counts them off.
void DropLateAnswers(std::string& bytes, int& owed);

// Waits until `fd` has bytes to read, at most `timeout_ms` (-1: no limit).
bool WaitForInput(int fd, int timeout_ms);
// Waits until one of the `count` (at most 4) descriptors `fds` has bytes
// (or has ended) or a resize or continue held by `held` came, at most
// `timeout_ns` (-1: no limit); bit i is set for fds[i] ready. A signal that
// landed while held ends the wait at once.
unsigned WaitForInputOrSignal(const int* fds, int count, const WakeSignalsHeld& held, long long timeout_ns = -1);
// Failed: a read error other than EINTR and EAGAIN, its errno left in
// errno.
enum class ReadResult { Read, Nothing, End, Failed };
// Appends what `fd` holds without waiting; a descriptor set not to block
// that has nothing is Nothing.
ReadResult ReadAvailable(int fd, std::string& bytes);
// Reads one byte, waiting for it, also on a descriptor set not to block;
// an interrupted read is made again.
ReadResult ReadOneByte(int fd, char& byte);

// Hands all of `bytes` over in as few writes as the system allows; a failed
// write is ignored. Only write is called, so a signal handler may use it.
void WriteQuietly(int fd, std::string_view bytes) noexcept;

// Whether TERM names a terminal that takes escape sequences: not unset,
// empty or "dumb".
bool CapableTerminal();

// Terminal bytes.
void AppendCursorTo(std::string& out, int row, int column);
// From where the cursor stands: `rows` down (up where negative), then to
// `column` of that row; a terminal whose rows moved with its content still
// gets the bytes on the row they were meant for.
void AppendCursorMove(std::string& out, int rows, int column);
void AppendScrollRegion(std::string& out, int top, int bottom);
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view AutowrapOff = "\x1b[?7l";
inline constexpr std::string_view AutowrapOn = "\x1b[?7h";
// Resets the scroll region and keeps the cursor where it was.
inline constexpr std::string_view ResetScrollRegion = "\x1b" "7\x1b[r\x1b" "8";

}  // namespace peldra::platform
