// The screen driver on the Windows console (platform/windows/win32_console.h
// draws and reads it).
//
// 1. What is drawn goes out at Flush, as one write where the console takes
//    sequences; bytes sent to a file or a pipe go out at Flush in one write
//    each, to the console as text.
// 2. The text area is kept here and scrolled by the console layer; the
//    console never wraps by itself. On every way out the console's modes
//    go back and the cursor is shown where the console last left it.
// 3. The cursor's place is the console's own answer; a console always has
//    one.
// 4. Keys come from the console's input records, decoded one at a time,
//    and are kept in their order until asked for; a key read while none
//    was asked for waits for its question. Ctrl-\ ends the run at once with
//    status 131, the console given back first, as the quit key does on a
//    terminal. Redirected input gives one byte a key, and waits for it.
// 5. A resize is the console's WINDOW_BUFFER_SIZE_EVENT; a continue never
//    comes (Windows stops no process from outside).
// 6. A source is ready when a read would not wait (platform/windows/
//    win32_file.h); a pipe cannot be waited on, so it is looked at every
//    10 ms while the wait lasts.
#include "platform/screen.h"

#include <windows.h>

#include <chrono>

#include "platform/windows/native.h"
#include "platform/windows/utf16.h"
#include "platform/windows/win32_console.h"
#include "platform/windows/win32_standard.h"

namespace peldra::platform {

namespace {

constexpr char QuitKey = 0x1C;  // Ctrl-backslash
constexpr int QuitStatus = 128 + 3;
constexpr DWORD SourceLookMs = 10;

long long MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes to a handle: text on the console, the bytes themselves elsewhere.
void WriteTo(Standard which, bool console, std::string_view bytes) {
    if (bytes.empty()) return;
    if (!console) {
        WriteAll(which, bytes);
        return;
    }
    const std::u16string wide = Utf16FromUtf8(bytes);
    const HANDLE handle = StandardHandle(which);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        if (!::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

class ConsoleScreen final : public ScreenDriver {
public:
    explicit ConsoleScreen(Standard screen) : ScreenOut(screen) {
        Found.OutputTerminal = IsConsole(ScreenOut);
        Found.Keyboard = IsConsole(Standard::Input);
        Found.ErrorTerminal = IsConsole(Standard::Error);
        // A process has one console: standard error on it is on standard
        // output's too.
        Found.ErrorSharesOutput = Found.OutputTerminal && Found.ErrorTerminal;
        Found.TakesScreen = Found.OutputTerminal;
        // The console shows every character: names are shown as UTF-8.
        Found.Utf8 = Found.OutputTerminal || Found.ErrorTerminal;
        InputRedirected = !Found.Keyboard;
    }
    ~ConsoleScreen() override { Close(); }

    ConsoleStreams Streams() const override { return Found; }

    void Take(bool screen) override {
        Screen = screen;
        Console.Open(screen, !InputRedirected, true, StandardHandle(ScreenOut));
    }

    void Close() override {
        Flush();
        if (Screen && Leave.Row > 0) {
            Console.MoveCursor(Leave.Row, Leave.Column);
            Console.ShowCursor(true);
            Console.Flush();
        }
        Console.Restore();
    }

    ScreenSize Size() override {
        const ConsoleSize size = Console.Size();
        return {size.Columns, size.Rows};
    }

    CursorPlace AskCursor() override {
        Console.Flush();
        const std::optional<ConsolePlace> place = Console.Cursor();
        if (!place) return {};
        return {place->Row, place->Column};
    }

    void Put(std::string_view glyphs, int) override { Console.Put(glyphs); }
    void MoveCursor(int row, int column) override { Console.MoveCursor(row, column); }
    void SetTextArea(int top, int bottom) override {
        TextTop = top;
        TextBottom = bottom;
        Console.MoveCursor(1, 1);
    }
    void Scroll() override {
        Console.ScrollUp(TextTop, TextBottom);
        Console.MoveCursor(TextBottom, 1);
    }
    void ClearToEndOfRow() override { Console.ClearToEndOfRow(); }
    void ShowCursor(bool shown) override {
        Console.ShowCursor(shown);
    }
    void LeaveCursorAt(int row, int column) override { Leave = {row, column}; }
    void Release() override {
        Console.ShowCursor(true);
        Console.Flush();
        Screen = false;
        Leave = {};
    }

    void Send(std::string_view bytes) override {
        // After Release the console takes the stream as text, in its order
        // with what was drawn.
        if (Found.OutputTerminal) {
            Console.Put(bytes);
            return;
        }
        Frame += bytes;
    }
    void SendToError(std::string_view bytes) override { ErrorFrame += bytes; }
    void Flush() override {
        Console.Flush();
        WriteTo(ScreenOut, false, Frame);
        Frame.clear();
        WriteTo(Standard::Error, Found.ErrorTerminal, ErrorFrame);
        ErrorFrame.clear();
    }

    ScreenEvent Wait(const WaitFor& what) override {
        Flush();
        const long long deadline = what.TimeoutNs > 0 ? MonotonicNs() + what.TimeoutNs : 0;
        const NativeFile* source = what.Source != nullptr ? what.Source->Native() : nullptr;
        for (;;) {
            if (std::optional<ScreenEvent> event = Pending(what.Keys)) return *event;
            if (what.Keys && InputRedirected) return ByteKey();
            if (source != nullptr && source->File.Ready()) return {ScreenEventKind::SourceReady, {}, false};
            DWORD left = INFINITE;
            if (what.TimeoutNs == 0) return {};
            if (what.TimeoutNs > 0) {
                const long long rest = deadline - MonotonicNs();
                if (rest <= 0) return {};
                left = static_cast<DWORD>((rest + 999'999) / 1'000'000);
            }
            if (source != nullptr && left > SourceLookMs) left = SourceLookMs;
            if (Console.KeyboardOpen()) {
                Console.WaitForInput(left);
            } else {
                ::Sleep(left == INFINITE ? SourceLookMs : left);
            }
        }
    }

    long long NowNs() override { return MonotonicNs(); }

    std::optional<FileIdentity> KeysFromFile() const override {
        if (!InputRedirected) return std::nullopt;
        const std::optional<Win32Identity> identity = IdentityOfStandard(Standard::Input);
        if (!identity) return std::nullopt;
        return IdentityFrom(*identity);
    }

    bool TakeKeysFromTerminal() override {
        if (!InputRedirected) return true;
        if (!Console.OpenKeyboard()) return false;
        InputRedirected = false;
        return true;
    }

private:
    // A resize, or a key where keys are asked for, among what the console
    // has; the keys that come are kept in their order.
    std::optional<ScreenEvent> Pending(bool keys) {
        bool resized = false;
        if (Console.KeyboardOpen()) {
            std::string typed;
            resized = Console.TakeInput(typed);
            for (const char key : typed) {
                if (key == QuitKey) Quit();
            }
            Typed += typed;
        }
        if (resized) return ScreenEvent{ScreenEventKind::Resized, {}, false};
        if (keys && !Typed.empty()) {
            // 00h and a scan code make one key.
            const std::size_t length = Typed[0] == '\0' && Typed.size() >= 2 ? 2 : 1;
            ScreenEvent event{ScreenEventKind::Key, Typed.substr(0, length), false};
            Typed.erase(0, length);
            return event;
        }
        return std::nullopt;
    }

    ScreenEvent ByteKey() {
        char byte = 0;
        DWORD got = 0;
        if (!::ReadFile(StandardHandle(Standard::Input), &byte, 1, &got, nullptr) || got == 0)
            return {ScreenEventKind::InputEnded, {}, false};
        return {ScreenEventKind::Key, std::string(1, byte), false};
    }

    [[noreturn]] void Quit() {
        Close();
        ::ExitProcess(QuitStatus);
    }

    Standard ScreenOut;  // standard output, or standard error where output carries the records
    ConsoleStreams Found;
    Win32Console Console;
    bool InputRedirected = true;
    bool Screen = false;
    int TextTop = 1;
    int TextBottom = 24;
    CursorPlace Leave;
    std::string Frame;
    std::string ErrorFrame;
    std::string Typed;  // keys read and not yet asked for
};

}  // namespace

std::unique_ptr<ScreenDriver> OpenScreenDriver(ScreenStream stream) {
    return std::make_unique<ConsoleScreen>(stream == ScreenStream::StandardError ? Standard::Error : Standard::Output);
}

}  // namespace peldra::platform
