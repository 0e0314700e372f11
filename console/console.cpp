#include "console/console.h"

#include <time.h>

#include <algorithm>

#include "platform/common.h"
#include "platform/terminal.h"

namespace peldra {

namespace {

constexpr char32_t UnknownCell = 0xFFFFFFFF;
// The right half of a character two cells wide.
constexpr char32_t WideTail = 0xFFFFFFFE;
// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int SequenceWaitMs = 50;
// How long the terminal may take to tell where its cursor is.
constexpr int CursorReportWaitMs = 300;
constexpr long long DisplayIntervalNs = 1'000'000'000LL / 30;
constexpr char FilledCell = '\xFE';

long long MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void PutStreamByte(char byte, int& column, std::string& out) {
    switch (byte) {
    case '\r':
    case '\n':
        out += "\r\n";
        column = 1;
        break;
    case '\v':
    case '\f':
        out += byte;
        column = 1;
        break;
    case '\t':
        out += byte;
        column = (column + 8) / 8 * 8 + 1;
        break;
    default:
        out += byte;
        ++column;
        break;
    }
}

// One item on a stream that keeps `column`; `shown` for a terminal, where
// every byte is shown as a character.
void ComposeStream(const ConsoleState& console, std::string_view text, bool end_line, bool shown, int& column,
                   std::string& out) {
    const long length = shown ? platform::ShownWidth(text, console.Utf8) : static_cast<long>(text.size());
    const long room = console.Width - column + 1;
    if (column != 1 && length > room) {
        out += "\r\n";
        column = 1;
    }
    if (shown) {
        while (!text.empty()) {
            const platform::ShownCharacter character = platform::NextShown(text, console.Utf8);
            platform::AppendCodePoint(out, character.code);
            column += character.width;
            text.remove_prefix(character.length);
        }
    } else {
        for (const char byte : text) PutStreamByte(byte, column, out);
    }
    if (end_line) PutStreamByte('\r', column, out);
}

char32_t& Cell(ConsoleState& console, int row, int column) {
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
    std::fill(first + width * (bottom - 1), first + width * bottom, U' ');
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

void PutCharacter(ConsoleState& console, char32_t code, int width) {
    TouchScreen(console);
    if (width > console.Width) return;  // no room for it on any row
    if (console.Column + width > console.Width + 1) NewLine(console);
    const int row = console.Row;
    const int column = console.Column;
    char32_t& cell = Cell(console, row, column);
    const bool same = cell == code && (width == 1 || Cell(console, row, column + 1) == WideTail);
    if (!same) {
        // A wide character written over in part is gone from the terminal.
        if (cell == WideTail && column > 1) Cell(console, row, column - 1) = UnknownCell;
        const int after = column + width;
        if (after <= console.Width && Cell(console, row, after) == WideTail) Cell(console, row, after) = UnknownCell;
        PlaceTerminalCursor(console, row, column);
        platform::AppendCodePoint(console.frame, code);
        cell = code;
        if (width == 2) Cell(console, row, column + 1) = WideTail;
        // Without autowrap the terminal's cursor stays in the last column.
        console.terminal_column = std::min(after, console.Width);
    }
    console.Column += width;
}

void ComposeScreenItem(ConsoleState& console, std::string_view text, bool end_line) {
    const long room = console.Width - console.Column + 1;
    if (console.Column != 1 && platform::ShownWidth(text, console.Utf8) > room) NewLine(console);
    while (!text.empty()) {
        const platform::ShownCharacter character = platform::NextShown(text, console.Utf8);
        PutCharacter(console, character.code, character.width);
        text.remove_prefix(character.length);
    }
    if (end_line) NewLine(console);
}

void ComposeItem(ConsoleState& console, std::string_view text, bool end_line) {
    if (console.copying && console.copy_to_error)
        ComposeStream(console, text, end_line, true, console.CopyColumn, console.copy_frame);
    if (console.OutputRedirected) {
        ComposeStreamItem(console, text, end_line, console.frame);
    } else {
        ComposeScreenItem(console, text, end_line);
    }
}

// What the terminal gets back on every way out: autowrap, the whole screen
// as scroll region, the cursor shown where the model left it.
void KeepRestoreCurrent(ConsoleState& console) {
    if (console.screen_terminal < 0 || !console.ScreenTouched || console.OutputRedirected) return;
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
    if (!console.copy_frame.empty()) {
        platform::WriteAll(console.error_fd, console.copy_frame);
        console.copy_frame.clear();
    }
    if (console.frame.empty()) return;
    platform::WriteAll(console.output_fd, console.frame);
    console.frame.clear();
}

// Where the terminal's cursor stands, asked where the answer can be read.
platform::CursorPosition AskCursor(ConsoleState& console, const platform::ScreenSize& size) {
    if (console.answer_fd >= 0) {
        std::string typed;
        const platform::CursorPosition at =
            platform::QueryCursor(console.output_fd, console.answer_fd, typed, CursorReportWaitMs);
        if (console.answer_fd == console.input_fd) console.typed += typed;
        if (at.row > 0) return at;
    }
    return {size.height, 1};
}

// Too few rows for a text area and a reserved row: the screen is given
// back and the rest of the run is written as a stream.
void BecomeStream(ConsoleState& console) {
    if (console.ScreenTouched) {
        console.frame += platform::ResetScrollRegion;
        console.frame += platform::AutowrapOn;
        console.frame += platform::ShowCursor;
        platform::SetRestoreText(console.screen_terminal, "", "");
        platform::SetRestoreCursor(console.screen_terminal, 0, 0);
    }
    console.OutputRedirected = true;
    console.bar_waiting = false;
    console.anchor.clear();
    SetUpScreen(console, 80, 25, 1, 1);
    console.OutputRedirected = true;
}

// The screen's terminal is the keyboard too where they are one.
platform::TerminalUse ScreenUse(const ConsoleState& console) {
    return console.keyboard_shared ? platform::TerminalUse::Keyboard : platform::TerminalUse::Screen;
}

void DrawWaitingBar(ConsoleState& console);

// Acts on a resize or a continue since the last console operation.
void FollowTerminal(ConsoleState& console) {
    if (console.frame_depth > 0) return;
    const bool continued = platform::ContinuedSinceLastAsked();
    const bool resized = platform::ResizedSinceLastAsked();
    if (!continued && !resized) return;
    if (continued) {
        // A stop gave the terminals back; they are taken again, with the
        // settings the shell left them in saved for the end.
        if (console.keyboard_terminal >= 0 && !platform::TerminalHeld(console.keyboard_terminal))
            platform::TakeTerminal(console.input_fd, platform::TerminalUse::Keyboard, console.keyboard_terminal);
        if (console.screen_terminal >= 0 && !platform::TerminalHeld(console.screen_terminal))
            platform::TakeTerminal(console.output_fd, ScreenUse(console), console.screen_terminal);
    }
    if (console.OutputRedirected || console.screen_terminal < 0) return;

    const platform::ScreenSize size = platform::TerminalSize(console.output_fd);
    if (size.height < 3) {
        BecomeStream(console);
        Flush(console);
        return;
    }
    const platform::CursorPosition at = AskCursor(console, size);
    // After a continue the shell has written on the screen; after a resize
    // the terminal may have moved or re-wrapped the rows.
    const bool in_place = !continued && console.ScreenTouched && at.row == console.terminal_row &&
                          at.column == console.terminal_column && console.Row < size.height &&
                          console.Column <= size.width + 1;
    if (in_place) {
        const int row = console.Row;
        const int column = console.Column;
        SetUpScreen(console, size.width, size.height, row, 1);
        console.Column = column;
        console.ScrollPending = false;
    } else {
        SetUpScreen(console, size.width, size.height, at.row, at.column);
        if (!console.anchor.empty()) {
            if (console.Column != 1) NewLine(console);
            ComposeScreenItem(console, console.anchor, true);
        }
    }
    if (console.bar_field > 0) console.bar_waiting = true;
    DrawWaitingBar(console);
    Flush(console);
}

void DrawWaitingBar(ConsoleState& console) {
    if (!console.bar_waiting) return;
    console.bar_waiting = false;
    const long column = console.bar_column;
    const int row = CursorRow(console) - 1;
    if (console.OutputRedirected || row < 1 || column > console.Width) return;
    const long room = console.Width - column + 1;
    const long filled = std::min<long>(console.bar_filled, room);
    const long blanks = std::min<long>(console.bar_field - console.bar_filled, room - filled);
    ++console.frame_depth;
    TouchScreen(console);
    console.Row = row;
    console.Column = static_cast<int>(column);
    ComposeScreenItem(console, std::string(static_cast<std::size_t>(filled), FilledCell), false);
    ComposeScreenItem(console, std::string(static_cast<std::size_t>(blanks), ' '), true);
    --console.frame_depth;
}

// Before anything else reaches the terminal: what changed outside, then
// the bar's latest state.
void Prepare(ConsoleState& console) {
    FollowTerminal(console);
    DrawWaitingBar(console);
}

}  // namespace

void ComposeStreamItem(ConsoleState& console, std::string_view text, bool end_line, std::string& out) {
    ComposeStream(console, text, end_line, console.OutputTerminal, console.StreamColumn, out);
}

long ShownLength(const ConsoleState& console, std::string_view text) {
    if (console.OutputRedirected && !console.OutputTerminal) return static_cast<long>(text.size());
    return platform::ShownWidth(text, console.Utf8);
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
    console.OutputTerminal = platform::IsTerminal(console.output_fd);
    console.InputRedirected = !platform::IsTerminal(console.input_fd);
    console.copy_to_error = !console.OutputTerminal && platform::IsTerminal(console.error_fd);
    if (console.OutputTerminal || console.copy_to_error) console.Utf8 = platform::Utf8Locale();

    const bool keyboard = !console.InputRedirected;
    platform::ScreenSize size;
    bool screen = console.OutputTerminal && platform::CapableTerminal();
    if (screen) {
        size = platform::TerminalSize(console.output_fd);
        screen = size.height >= 3;
    }
    console.OutputRedirected = !screen;
    if (!screen) {
        // A file, a pipe, a dumb or tiny terminal: a stream; the keys still
        // come without echo.
        if (keyboard) console.keyboard_terminal = platform::TakeTerminal(console.input_fd, platform::TerminalUse::Keyboard);
        SetUpScreen(console, 80, 25, 1, 1);
        return;
    }
    console.keyboard_shared = keyboard && platform::SameTerminal(console.output_fd, console.input_fd);
    console.screen_terminal = platform::TakeTerminal(console.output_fd, ScreenUse(console));
    if (keyboard && !console.keyboard_shared)
        console.keyboard_terminal = platform::TakeTerminal(console.input_fd, platform::TerminalUse::Keyboard);
    // The answer is read from the screen's own terminal: through the
    // keyboard where that is the same terminal, or through standard output
    // where it was opened for reading too. Elsewhere nobody would read it.
    if (console.keyboard_shared) {
        console.answer_fd = console.input_fd;
    } else if (platform::OpenForReading(console.output_fd)) {
        console.answer_fd = console.output_fd;
    }
    const platform::CursorPosition at = AskCursor(console, size);
    SetUpScreen(console, size.width, size.height, at.row, at.column);
    console.frame_interval_ns = DisplayIntervalNs;
}

void CloseConsole(ConsoleState& console) {
    console.frame_depth = 0;
    Prepare(console);
    Flush(console);
    // The newest first, as at every other way out.
    if (console.keyboard_terminal >= 0) {
        platform::RestoreTerminal(console.keyboard_terminal);
        console.keyboard_terminal = -1;
    }
    if (console.screen_terminal >= 0) {
        platform::RestoreTerminal(console.screen_terminal);
        console.screen_terminal = -1;
    }
}

void WriteText(ConsoleState& console, std::string_view text) {
    Prepare(console);
    ComposeItem(console, text, false);
    Flush(console);
}

void WriteLine(ConsoleState& console, std::string_view text) {
    Prepare(console);
    ComposeItem(console, text, true);
    Flush(console);
}

int CursorRow(const ConsoleState& console) {
    if (console.Column <= console.Width) return console.Row;
    const int bottom = console.Height - 1;
    return console.Row >= bottom ? bottom : console.Row + 1;
}

void MoveCursor(ConsoleState& console, int row, int column) {
    Prepare(console);
    // Width and Height are at most 255, so this also refuses what lies
    // outside 0 to 255.
    if (row < 1 || row > console.Height || column < 1 || column > console.Width)
        Raise(ErrorCode::IllegalFunctionCall, "moving the cursor");
    TouchScreen(console);
    console.Row = row;
    console.Column = column;
    Flush(console);
}

void ShowBar(ConsoleState& console, long column, int filled, int field) {
    if (console.OutputRedirected) return;
    FollowTerminal(console);
    console.bar_column = column;
    console.bar_filled = filled;
    console.bar_field = field;
    console.bar_waiting = true;
    if (console.frame_interval_ns > 0) {
        const long long now = MonotonicNs();
        if (console.bar_drawn_ns != 0 && now - console.bar_drawn_ns < console.frame_interval_ns) return;
        console.bar_drawn_ns = now;
    }
    DrawWaitingBar(console);
    Flush(console);
}

void SetAnchor(ConsoleState& console, std::string text) { console.anchor = std::move(text); }

void StartCopy(ConsoleState& console) { console.copying = true; }

void StopCopy(ConsoleState& console) { console.copying = false; }

std::string PollKey(ConsoleState& console) {
    if (console.InputRedirected) {
        char byte = 0;
        if (platform::ReadOneByte(console.input_fd, byte) != platform::ReadResult::Read) throw EndOfRun{0};
        return std::string(1, byte);
    }
    Prepare(console);
    Flush(console);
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
    if (console.screen_terminal >= 0 && platform::SameTerminal(console.output_fd, terminal)) {
        platform::SetTerminalUse(terminal, platform::TerminalUse::Keyboard);
        // One terminal again: taken back as the keyboard after a stop, and
        // what comes with a cursor report is kept as typed.
        console.keyboard_shared = true;
        console.answer_fd = terminal;
    } else {
        console.keyboard_terminal = platform::TakeTerminal(terminal, platform::TerminalUse::Keyboard);
    }
}

std::string NextKey(ConsoleState& console) {
    for (;;) {
        std::string key = PollKey(console);
        if (!key.empty()) return key;
        // A signal (a resize, a continue) wakes the wait, so the next poll
        // acts on it.
        if (console.typed.empty()) platform::WaitForInputOrSignal(console.input_fd);
    }
}

void PromptForKey(ConsoleState& console, std::string_view prompt) {
    if (console.OutputRedirected || console.InputRedirected) return;
    WriteLine(console, prompt);
    try {
        NextKey(console);
    } catch (const EndOfRun&) {
        // the keyboard went away: nothing is left to wait for
    }
}

std::optional<platform::FileIdentity> KeysFromFile(const ConsoleState& console) {
    if (!console.InputRedirected || console.input_fd < 0) return std::nullopt;
    return platform::IdentityOfDescriptor(console.input_fd);
}

void BeginFrame(ConsoleState& console) { ++console.frame_depth; }

void EndFrame(ConsoleState& console) {
    if (console.frame_depth > 0) --console.frame_depth;
    Flush(console);
}

}  // namespace peldra
