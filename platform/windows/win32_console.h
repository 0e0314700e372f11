// The Windows console as a screen and a keyboard, in the console model's
// terms.
//
// 1. Opening finds whether standard output and standard input are the
//    console (a character device whose mode can be read); a file, a pipe or
//    NUL is redirected. It saves both modes and the cursor's look, then
//    turns on virtual-terminal processing for the screen and, for the
//    keyboard, turns off processed input, line input and echo, so Ctrl-C
//    and Ctrl-Break are keys.
// 2. The saved modes and cursor go back from one idempotent place
//    (Restore), at the closing and on every way out: a console control
//    handler does it when the window is closed, the user logs off or the
//    system shuts down. Ctrl-C and Ctrl-Break that still arrive as control
//    events (with processed input on elsewhere) are ignored.
// 3. The screen is driven with virtual-terminal sequences where the console
//    accepts them (Windows 10 and later), with the console's own calls
//    where it does not; the size and the cursor's place come from the
//    console itself, never from a cursor report. With sequences, what is
//    drawn is held as one frame until Flush, which writes it as UTF-16 in
//    one WriteConsoleW; the console's calls act at once.
// 4. The next event is waited for on the console's input handle: a key
//    (decoded by console_keys.h), a resize (WINDOW_BUFFER_SIZE_EVENT), or
//    the end of the interval.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace peldra::platform {

struct ConsoleSize {
    int Columns = 80;
    int Rows = 25;
};

struct ConsolePlace {
    int Row = 1;  // counted from 1 in the visible window
    int Column = 1;
};

enum class ConsoleEvent { Key, Resize, Interval };

class Win32Console {
public:
    Win32Console() = default;
    Win32Console(const Win32Console&) = delete;
    Win32Console& operator=(const Win32Console&) = delete;
    ~Win32Console() { Restore(); }

    // Rule 1; false when standard output is not the console.
    bool Open();
    // As Open, but with the console's own calls even where it takes
    // sequences, so that they are tried where sequences work too.
    bool OpenWithoutSequences();
    bool OutputIsConsole() const { return OutputConsole; }
    bool InputIsConsole() const { return InputConsole; }
    // Whether the console takes virtual-terminal sequences.
    bool Sequences() const { return Vt; }

    ConsoleSize Size() const;
    std::optional<ConsolePlace> Cursor() const;

    // Drawing, in the console's rows and columns counted from 1 in its
    // window. Put writes UTF-8 text at the cursor, which moves behind it.
    void Put(std::string_view text);
    void MoveCursor(int row, int column);
    // Rows `top` to `bottom` move up one; `bottom` becomes blank.
    void ScrollUp(int top, int bottom);
    void ClearToEndOfRow();
    void ShowCursor(bool shown);
    // Writes the frame held so far; false when the console refused it.
    bool Flush();

    // UTF-8 text and sequences written as they stand, in one call.
    bool Write(std::string_view frame) const;

    // Waits up to `milliseconds` (negative: without end) for a key or a
    // resize; the keys read are appended to `keys`.
    ConsoleEvent Wait(int milliseconds, std::string& keys);

    // Rule 2: the modes and the cursor as they were; once.
    void Restore() noexcept;

private:
    void* Input = nullptr;
    void* Output = nullptr;
    bool InputConsole = false;
    bool OutputConsole = false;
    bool Vt = false;
    std::string Frame;  // with sequences: drawn, not yet written
    bool Saved = false;
    unsigned long InputMode = 0;
    unsigned long OutputMode = 0;
    unsigned long CursorSize = 25;
    bool CursorShown = true;
};

}  // namespace peldra::platform
