#include "platform/windows/win32_console.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/console_keys.h"
#include "platform/windows/utf16.h"

namespace peldra::platform {

namespace {

// The open console, for the control handler; what a signal handler needs.
std::atomic<Win32Console*> OpenConsole{nullptr};

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return TRUE;  // keys, not interruptions
    default:
        // The window closes, the user logs off, the system shuts down: the
        // console gets its modes back before the process ends.
        if (Win32Console* console = OpenConsole.load()) console->Restore();
        return FALSE;
    }
}

// Wine's console accepts virtual-terminal processing but takes few of the
// sequences (no scrolling region, no erasing), and what it does take it
// passes on to the terminal it draws on beside its own drawing: there the
// console's own calls are what works.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool IsConsole(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void Win32Console::TakeKeyboard(void* handle) {
    DWORD mode = 0;
    if (!IsConsole(handle, mode)) return;
    Input = handle;
    InputMode = mode;
    InputConsole = true;
    ::SetConsoleMode(Input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
}

bool Win32Console::Open(bool screen, bool keyboard, bool sequences, void* output) {
    if (!Saved) {
        Saved = true;
        OpenConsole.store(this);
        ::SetConsoleCtrlHandler(OnControl, TRUE);
    }
    if (keyboard && !InputConsole) TakeKeyboard(::GetStdHandle(STD_INPUT_HANDLE));
    if (screen && !OutputConsole) {
        Output = output != nullptr ? output : ::GetStdHandle(STD_OUTPUT_HANDLE);
        OutputConsole = IsConsole(Output, OutputMode);
        if (OutputConsole) {
            CONSOLE_CURSOR_INFO cursor{};
            if (::GetConsoleCursorInfo(Output, &cursor)) {
                CursorSize = cursor.dwSize;
                CursorShown = cursor.bVisible != 0;
            }
            // Without ENABLE_WRAP_AT_EOL_OUTPUT: the model wraps its rows
            // itself, and a glyph in the last cell must not scroll the screen.
            if (sequences && !UnderWine())
                Vt = ::SetConsoleMode(Output, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                                  DISABLE_NEWLINE_AUTO_RETURN) != 0;
            if (!Vt) ::SetConsoleMode(Output, ENABLE_PROCESSED_OUTPUT);
        }
    }
    return OutputConsole;
}

bool Win32Console::OpenKeyboard() {
    if (InputConsole) return true;
    const HANDLE keyboard = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
    if (keyboard == INVALID_HANDLE_VALUE) return false;
    if (!Saved) {
        Saved = true;
        OpenConsole.store(this);
        ::SetConsoleCtrlHandler(OnControl, TRUE);
    }
    TakeKeyboard(keyboard);
    if (!InputConsole) {
        ::CloseHandle(keyboard);
        return false;
    }
    InputOwned = true;
    return true;
}

void Win32Console::Restore() noexcept {
    if (!Saved) return;
    Saved = false;
    Frame.clear();
    if (OutputConsole) {
        // Shown again by the sequence too: a console that draws on a
        // terminal may pass the cursor's look on only with its next text.
        if (Vt && CursorShown) {
            DWORD written = 0;
            ::WriteConsoleW(Output, L"\x1B[?25h", 6, &written, nullptr);
        }
        ::SetConsoleMode(Output, OutputMode);
        const CONSOLE_CURSOR_INFO cursor{CursorSize, CursorShown ? TRUE : FALSE};
        ::SetConsoleCursorInfo(Output, &cursor);
    }
    if (InputConsole) ::SetConsoleMode(Input, InputMode);
    if (InputOwned) ::CloseHandle(Input);
    InputConsole = OutputConsole = InputOwned = Vt = false;
    Win32Console* self = this;
    if (OpenConsole.compare_exchange_strong(self, nullptr)) ::SetConsoleCtrlHandler(OnControl, FALSE);
}

ConsoleSize Win32Console::Size() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Output, &info)) return {};
    return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

std::optional<ConsolePlace> Win32Console::Cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Output, &info)) return std::nullopt;
    return ConsolePlace{info.dwCursorPosition.Y - info.srWindow.Top + 1, info.dwCursorPosition.X - info.srWindow.Left + 1};
}

void Win32Console::Put(std::string_view text) {
    if (Vt) {
        Frame += text;
        return;
    }
    Write(text);
}

void Win32Console::MoveCursor(int row, int column) {
    if (Vt) {
        Frame += "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Output, &info)) return;
    const COORD place{static_cast<SHORT>(info.srWindow.Left + column - 1), static_cast<SHORT>(info.srWindow.Top + row - 1)};
    ::SetConsoleCursorPosition(Output, place);
}

void Win32Console::ScrollUp(int top, int bottom) {
    if (Vt) {
        // The rows as the scrolling region, scrolled up once, the whole
        // screen as the region again; the cursor stays where it was.
        Frame += "\x1B" "7\x1B[" + std::to_string(top) + ";" + std::to_string(bottom) + "r\x1B[1S\x1B[r\x1B" "8";
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Output, &info)) return;
    const SHORT first = static_cast<SHORT>(info.srWindow.Top + top - 1);
    const SHORT last = static_cast<SHORT>(info.srWindow.Top + bottom - 1);
    // The rows below the first move onto it; the last is left blank.
    const SMALL_RECT moved{info.srWindow.Left, static_cast<SHORT>(first + 1), info.srWindow.Right, last};
    const SMALL_RECT area{info.srWindow.Left, first, info.srWindow.Right, last};
    const COORD to{info.srWindow.Left, first};
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = info.wAttributes;
    ::ScrollConsoleScreenBufferW(Output, &moved, &area, to, &blank);
}

void Win32Console::ClearToEndOfRow() {
    if (Vt) {
        Frame += "\x1B[K";
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Output, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.srWindow.Right - info.dwCursorPosition.X + 1);
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(Output, L' ', cells, info.dwCursorPosition, &done);
    ::FillConsoleOutputAttribute(Output, info.wAttributes, cells, info.dwCursorPosition, &done);
}

void Win32Console::ShowCursor(bool shown) {
    if (Vt) {
        Frame += shown ? "\x1B[?25h" : "\x1B[?25l";
        return;
    }
    CONSOLE_CURSOR_INFO cursor{};
    if (!::GetConsoleCursorInfo(Output, &cursor)) return;
    cursor.bVisible = shown ? TRUE : FALSE;
    ::SetConsoleCursorInfo(Output, &cursor);
}

bool Win32Console::Flush() {
    if (Frame.empty()) return true;
    const bool written = Write(Frame);
    Frame.clear();
    return written;
}

bool Win32Console::Write(std::string_view frame) const {
    const std::u16string wide = Utf16FromUtf8(frame);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        if (!::WriteConsoleW(Output, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

bool Win32Console::TakeInput(std::string& keys) {
    bool resized = false;
    DWORD pending = 0;
    while (InputConsole && ::GetNumberOfConsoleInputEvents(Input, &pending) && pending > 0) {
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!::ReadConsoleInputW(Input, records, 64, &count) || count == 0) break;
        for (DWORD i = 0; i < count; ++i) {
            if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
            if (records[i].EventType != KEY_EVENT) continue;
            const KEY_EVENT_RECORD& record = records[i].Event.KeyEvent;
            ConsoleKey key;
            key.Down = record.bKeyDown != 0;
            key.Repeat = record.wRepeatCount;
            key.VirtualKey = record.wVirtualKeyCode;
            key.ScanCode = record.wVirtualScanCode;
            key.Character = static_cast<char16_t>(record.uChar.UnicodeChar);
            key.Alt = (record.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
            key.Ctrl = (record.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
            keys += KeyBytes(key);
        }
    }
    return resized;
}

void Win32Console::WaitForInput(unsigned long milliseconds) {
    if (InputConsole) ::WaitForSingleObject(Input, milliseconds);
}

}  // namespace peldra::platform
