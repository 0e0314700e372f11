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

bool IsConsole(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool Win32Console::Open() {
    Input = ::GetStdHandle(STD_INPUT_HANDLE);
    Output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    InputConsole = IsConsole(Input, InputMode);
    OutputConsole = IsConsole(Output, OutputMode);
    if (OutputConsole) {
        CONSOLE_CURSOR_INFO cursor{};
        if (::GetConsoleCursorInfo(Output, &cursor)) {
            CursorSize = cursor.dwSize;
            CursorShown = cursor.bVisible != 0;
        }
    }
    Saved = InputConsole || OutputConsole;
    if (Saved) {
        OpenConsole.store(this);
        ::SetConsoleCtrlHandler(OnControl, TRUE);
    }
    if (InputConsole) ::SetConsoleMode(Input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    if (OutputConsole)
        Vt = ::SetConsoleMode(Output, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                          DISABLE_NEWLINE_AUTO_RETURN) != 0 ||
             ::SetConsoleMode(Output, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return OutputConsole;
}

void Win32Console::Restore() noexcept {
    if (!Saved) return;
    Saved = false;
    if (OutputConsole) {
        ::SetConsoleMode(Output, OutputMode);
        const CONSOLE_CURSOR_INFO cursor{CursorSize, CursorShown ? TRUE : FALSE};
        ::SetConsoleCursorInfo(Output, &cursor);
    }
    if (InputConsole) ::SetConsoleMode(Input, InputMode);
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

ConsoleEvent Win32Console::Wait(int milliseconds, std::string& keys) {
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        DWORD left = INFINITE;
        if (milliseconds >= 0) {
            const ULONGLONG passed = ::GetTickCount64() - start;
            if (passed >= static_cast<ULONGLONG>(milliseconds)) return ConsoleEvent::Interval;
            left = static_cast<DWORD>(milliseconds - passed);
        }
        if (!InputConsole) {
            ::Sleep(left == INFINITE ? 1000 : left);
            if (milliseconds >= 0) return ConsoleEvent::Interval;
            continue;
        }
        if (::WaitForSingleObject(Input, left) != WAIT_OBJECT_0) continue;
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!::ReadConsoleInputW(Input, records, 64, &count)) return ConsoleEvent::Interval;
        bool resized = false;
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
        if (resized) return ConsoleEvent::Resize;
        if (!keys.empty()) return ConsoleEvent::Key;
    }
}

}  // namespace peldra::platform
