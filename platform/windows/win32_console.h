// The Windows console as a screen and a keyboard, in the console model's
// terms.
//
// 1. Opening takes standard output as the screen and standard input as the
//    keyboard, each where it is the console (a character device whose mode
//    can be read). It saves their modes and the cursor's look, then turns
//    on virtual-terminal processing for the screen (without wrapping at a
//    row's end: the model wraps its rows itself) and, for the keyboard,
//    turns off processed input, line input and echo, so Ctrl-C and
//    Ctrl-Break are keys.
// 2. The saved modes and cursor go back from one idempotent place
//    (Restore), at the closing and on every way out: a console control
//    handler does it when the window is closed, the user logs off or the
//    system shuts down. Ctrl-C and Ctrl-Break that still arrive as control
//    events (with processed input on elsewhere) are ignored.
// 3. The screen is driven with virtual-terminal sequences where the console
//    accepts them (Windows 10 and later), with the console's own calls
//    where it does not, and under wine, whose console accepts them but
//    takes too few; the size and the cursor's place come from the console
//    itself, never from a cursor report. With sequences, what is drawn is
//    held as one frame until Flush, which writes it as UTF-16 in one
//    WriteConsoleW; the console's calls act at once.
// 4. Input is taken from the console's input records without waiting: the
//    keys as console_keys.h decodes them, and whether the window's buffer
//    was resized (WINDOW_BUFFER_SIZE_EVENT).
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

class Win32Console {
public:
    Win32Console() = default;
    Win32Console(const Win32Console&) = delete;
    Win32Console& operator=(const Win32Console&) = delete;
    ~Win32Console() { Restore(); }

    // Rule 1, for the screen and for the keyboard as asked; without
    // `sequences` the console's own calls draw even where it takes
    // sequences, so that they are tried there too. True where standard
    // output is the console.
    // The screen is standard output's console, or that of `output` (a
    // Win32 HANDLE) where one is given.
    bool Open(bool screen = true, bool keyboard = true, bool sequences = true, void* output = nullptr);
    // The console's keyboard (CONIN$) as the keyboard, whatever standard
    // input is; false where there is no console.
    bool OpenKeyboard();
    bool ScreenOpen() const { return OutputConsole; }
    bool KeyboardOpen() const { return InputConsole; }
    // Whether the screen is drawn with virtual-terminal sequences.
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

    // Rule 4: appends the keys typed to `keys`; true when the window was
    // resized meanwhile. Waits for nothing.
    bool TakeInput(std::string& keys);
    // Waits up to `milliseconds` (INFINITE: without end) for input.
    void WaitForInput(unsigned long milliseconds);

    // Rule 2: the modes and the cursor as they were; once.
    void Restore() noexcept;

private:
    bool Write(std::string_view frame) const;
    void TakeKeyboard(void* handle);

    void* Input = nullptr;
    void* Output = nullptr;
    bool InputConsole = false;
    bool OutputConsole = false;
    bool InputOwned = false;  // CONIN$ opened here, closed at Restore
    bool Vt = false;
    bool Saved = false;
    std::string Frame;  // with sequences: drawn, not yet written
    unsigned long InputMode = 0;
    unsigned long OutputMode = 0;
    unsigned long CursorSize = 25;
    bool CursorShown = true;
};

}  // namespace peldra::platform
