#include "console/console.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/terminal.h"
#include "run/run_state.h"

namespace peldra {

namespace {

constexpr short UnknownCell = -1;
// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int SequenceWaitMs = 50;
// How long the terminal may take to tell where its cursor is.
constexpr int CursorReportWaitMs = 300;

void PutStreamByte(ConsoleState& console, char byte, std::string& out) {
    switch (byte) {
    case '\r':
    case '\n':
        out += "\r\n";
        console.StreamColumn = 1;
        break;
    case '\v':
    case '\f':
        out += byte;
        console.StreamColumn = 1;
        break;
    case '\t':
        out += byte;
        console.StreamColumn = (console.StreamColumn + 8) / 8 * 8 + 1;
        break;
    default:
        out += byte;
        ++console.StreamColumn;
        break;
    }
}

short& Cell(ConsoleState& console, int row, int column) {
    return console.cells[static_cast<std::size_t>((row - 1) * console.Width + (column - 1))];
}

void PlaceTerminalCursor(ConsoleState& console, int row, int column) {
    if (console.terminal_row == row && console.terminal_column == column) return;
    platform::AppendCursorTo(console.frame, row, column);
    console.terminal_row = row;
    console.terminal_column = column;
}

// Rows 2 to Height - 1 move up one row, the bottom row of the text area
// becomes blank, the last row stays. A line feed at the bottom of the
// scroll region does it on every terminal.
void ScrollTextArea(ConsoleState& console) {
    const int bottom = console.Height - 1;
    if (console.terminal_row != bottom) PlaceTerminalCursor(console, bottom, 1);
    console.frame += "\r\n";
    console.terminal_column = 1;
    const auto width = static_cast<std::ptrdiff_t>(console.Width);
    const auto first = console.cells.begin();
    std::copy(first + width, first + width * bottom, first);
    std::fill(first + width * (bottom - 1), first + width * bottom, static_cast<short>(' '));
}

void TouchScreen(ConsoleState& console) {
    if (console.ScreenTouched) return;
    console.ScreenTouched = true;
    if (console.OutputRedirected) {
        console.ScrollPending = false;
        return;
    }
    console.frame += platform::HideCursor;
    console.frame += platform::AutowrapOff;
    platform::AppendScrollRegion(console.frame, 1, console.Height - 1);
    console.terminal_row = 1;  // setting the region homes the cursor
    console.terminal_column = 1;
    if (console.ScrollPending) {
        console.ScrollPending = false;
        ScrollTextArea(console);
    }
}

void NewLine(ConsoleState& console) {
    TouchScreen(console);
    console.Column = 1;
    const int bottom = console.Height - 1;
    if (console.Row == console.Height) console.Row = bottom;
    if (console.Row == bottom) {
        ScrollTextArea(console);
    } else {
        ++console.Row;
    }
}

void PutCharacter(ConsoleState& console, unsigned char byte) {
    TouchScreen(console);
    if (console.Column == console.Width + 1) NewLine(console);
    short& cell = Cell(console, console.Row, console.Column);
    if (cell != byte) {
        PlaceTerminalCursor(console, console.Row, console.Column);
        platform::AppendGlyph(console.frame, byte);
        cell = byte;
        // Without autowrap the terminal's cursor stays in the last column.
        console.terminal_column = std::min(console.Column + 1, console.Width);
    }
    ++console.Column;
}

void PutScreenByte(ConsoleState& console, unsigned char byte) {
    const int bottom = console.Height - 1;
    switch (byte) {
    case 0x07:
        TouchScreen(console);
        console.frame += platform::Bell;
        break;
    case 0x09:
        do {
            PutCharacter(console, ' ');
        } while ((console.Column - 1) % 8 != 0);
        break;
    case 0x0A:
    case 0x0D:
        NewLine(console);
        break;
    case 0x0B:
        TouchScreen(console);
        console.Row = 1;
        console.Column = 1;
        break;
    case 0x0C:
        TouchScreen(console);
        console.frame += platform::ClearScreen;
        std::fill(console.cells.begin(), console.cells.end(), static_cast<short>(' '));
        console.Row = 1;
        console.Column = 1;
        break;
    case 0x1C:
        TouchScreen(console);
        if (console.Column < console.Width) {
            ++console.Column;
        } else if (console.Row < bottom) {
            ++console.Row;
            console.Column = 1;
        }
        break;
    case 0x1D:
        TouchScreen(console);
        if (console.Column > 1) {
            console.Column = std::min(console.Column - 1, console.Width);
        } else if (console.Row > 1 && console.Row < console.Height) {
            --console.Row;
            console.Column = console.Width;
        }
        break;
    case 0x1E:
        TouchScreen(console);
        if (console.Row > 1 && console.Row < console.Height) --console.Row;
        break;
    case 0x1F:
        TouchScreen(console);
        if (console.Row < bottom) ++console.Row;
        break;
    default:
        PutCharacter(console, byte);
        break;
    }
}

void ComposeScreenItem(ConsoleState& console, std::string_view text, bool end_line) {
    const long room = console.Width - console.Column + 1;
    if (console.Column != 1 && static_cast<long>(text.size()) > room) NewLine(console);
    for (const char byte : text) PutScreenByte(console, static_cast<unsigned char>(byte));
    if (end_line) NewLine(console);
}

void ComposeItem(ConsoleState& console, std::string_view text, bool end_line) {
    if (console.OutputRedirected) {
        ComposeStreamItem(console, text, end_line, console.frame);
    } else {
        ComposeScreenItem(console, text, end_line);
    }
}

// What the terminal gets back on every way out: autowrap, the whole screen
// as scroll region, the cursor shown where the model left it.
void KeepRestoreCurrent(ConsoleState& console) {
    if (console.screen_terminal < 0 || !console.ScreenTouched) return;
    if (!console.restore_armed) {
        std::string before(platform::ResetScrollRegion);
        before += platform::AutowrapOn;
        platform::SetRestoreText(console.screen_terminal, before, platform::ShowCursor);
        console.restore_armed = true;
    }
    platform::SetRestoreCursor(console.screen_terminal, console.Row, std::min(console.Column, console.Width));
}

void Flush(ConsoleState& console) {
    if (console.frame_depth > 0) return;
    KeepRestoreCurrent(console);
    if (console.frame.empty()) return;
    platform::WriteAll(console.output_fd, console.frame);
    console.frame.clear();
}

}  // namespace

void ComposeStreamItem(ConsoleState& console, std::string_view text, bool end_line, std::string& out) {
    const int room = console.Width - console.StreamColumn + 1;
    if (console.StreamColumn != 1 && static_cast<long>(text.size()) > room) {
        out += "\r\n";
        console.StreamColumn = 1;
    }
    for (const char byte : text) PutStreamByte(console, byte, out);
    if (end_line) PutStreamByte(console, '\r', out);
}

void SetUpScreen(ConsoleState& console, int width, int height, int row, int column) {
    console.Width = std::clamp(width, 1, 255);
    console.Height = std::clamp(height, 3, 255);
    console.Row = std::clamp(row, 1, console.Height);
    console.Column = std::clamp(column, 1, console.Width);
    console.ScrollPending = console.Row == console.Height;
    if (console.ScrollPending) console.Row = console.Height - 1;
    console.ScreenTouched = false;
    console.StreamColumn = 1;
    console.terminal_row = 0;
    console.terminal_column = 0;
    console.cells.clear();
    if (!console.OutputRedirected)
        console.cells.assign(static_cast<std::size_t>(console.Width * console.Height), UnknownCell);
}

void OpenConsole(ConsoleState& console) {
    console.OutputRedirected = !platform::IsTerminal(console.output_fd);
    console.InputRedirected = !platform::IsTerminal(console.input_fd);
    // Ignored signals first: the restoring handlers leave those alone.
    if (console.InputRedirected && platform::HasControllingTerminal())
        console.interrupt_ignored = platform::IgnoreInterrupt();
    platform::InstallRestoringSignalHandlers();

    const bool keyboard = !console.InputRedirected;
    if (console.OutputRedirected) {
        if (keyboard) console.keyboard_terminal = platform::EnterRunMode(console.input_fd, true);
        SetUpScreen(console, 80, 25, 1, 1);
        return;
    }
    const bool shared = keyboard && platform::SameTerminal(console.output_fd, console.input_fd);
    console.screen_terminal = platform::EnterRunMode(console.output_fd, shared);
    if (keyboard && !shared) console.keyboard_terminal = platform::EnterRunMode(console.input_fd, true);
    const platform::ScreenSize size = platform::TerminalSize(console.output_fd);
    // The answer comes from the screen's own terminal; what is typed there
    // is only kept when that terminal is also the keyboard.
    std::string typed;
    const platform::CursorPosition at = platform::QueryCursor(
        console.output_fd, shared ? console.input_fd : console.output_fd, typed, CursorReportWaitMs);
    if (shared) console.typed = typed;
    if (at.row > 0) {
        SetUpScreen(console, size.width, size.height, at.row, at.column);
    } else {
        SetUpScreen(console, size.width, size.height, size.height, 1);
    }
}

void CloseConsole(ConsoleState& console) {
    console.frame_depth = 0;
    Flush(console);
    if (console.screen_terminal >= 0) {
        platform::RestoreTerminal(console.screen_terminal);
        console.screen_terminal = -1;
    }
    if (console.keyboard_terminal >= 0) {
        platform::RestoreTerminal(console.keyboard_terminal);
        console.keyboard_terminal = -1;
    }
    if (console.interrupt_ignored) {
        platform::DefaultInterrupt();
        console.interrupt_ignored = false;
    }
}

void WriteText(ConsoleState& console, std::string_view text) {
    ComposeItem(console, text, false);
    Flush(console);
}

void WriteLine(ConsoleState& console, std::string_view text) {
    ComposeItem(console, text, true);
    Flush(console);
}

int CursorRow(const ConsoleState& console) {
    if (console.Column <= console.Width) return console.Row;
    const int bottom = console.Height - 1;
    return console.Row >= bottom ? bottom : console.Row + 1;
}

void MoveCursor(ConsoleState& console, int row, int column) {
    // Width and Height are at most 255, so this also refuses what lies
    // outside 0 to 255.
    if (row < 1 || row > console.Height || column < 1 || column > console.Width)
        Raise(ErrorCode::IllegalFunctionCall, "moving the cursor");
    TouchScreen(console);
    console.Row = row;
    console.Column = column;
    Flush(console);
}

std::string PollKey(ConsoleState& console) {
    if (console.InputRedirected) {
        char byte = 0;
        if (platform::ReadOneByte(console.input_fd, byte) != platform::ReadResult::Read) throw EndOfRun{0};
        return std::string(1, byte);
    }
    if (platform::ReadWaiting(console.input_fd, console.typed) == platform::ReadResult::End && console.typed.empty())
        throw EndOfRun{0};  // the keyboard's terminal is gone
    if (console.typed.empty()) return {};
    platform::DecodedKey key = platform::DecodeKey(console.typed, false);
    // An escape sequence arrives whole within moments; a lone ESC does not
    // go on.
    while (key.length == 0 && platform::WaitForInput(console.input_fd, SequenceWaitMs) &&
           platform::ReadWaiting(console.input_fd, console.typed) == platform::ReadResult::Read)
        key = platform::DecodeKey(console.typed, false);
    if (key.length == 0) key = platform::DecodeKey(console.typed, true);
    console.typed.erase(0, key.length);
    return key.key;
}

void TakeKeysFromTerminal(ConsoleState& console) {
    if (!console.InputRedirected) return;
    const int terminal = platform::OpenControllingTerminal();
    console.input_fd = terminal;
    if (terminal < 0) return;
    console.InputRedirected = false;
    // The screen's terminal keeps the one set of saved settings, so that
    // they are given back as they were found.
    if (console.screen_terminal >= 0 && platform::IsControllingTerminal(console.output_fd))
        platform::AddKeyboardMode(terminal);
    else
        console.keyboard_terminal = platform::EnterRunMode(terminal, true);
}

void WaitForKey(ConsoleState& console) {
    if (console.InputRedirected || !console.typed.empty()) return;
    platform::WaitForInput(console.input_fd, -1);
}

void BeginFrame(ConsoleState& console) { ++console.frame_depth; }

void EndFrame(ConsoleState& console) {
    if (console.frame_depth > 0) --console.frame_depth;
    Flush(console);
}

}  // namespace peldra
