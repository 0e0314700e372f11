#include "console/console.h"

#include <time.h>

#include <algorithm>

#include "platform/common.h"
#include "platform/glyphs.h"
#include "platform/keys.h"
#include "platform/terminal.h"

namespace peldra {

namespace {

constexpr char32_t UnknownCell = 0xFFFFFFFF;
// The right half of a character two cells wide.
constexpr char32_t WideTail = 0xFFFFFFFE;
// A character followed by marks or joiners: never taken for the same.
constexpr char32_t Sequence = 0xFFFFFFFD;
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
            platform::AppendShown(out, text, character);
            column += character.width;
            text.remove_prefix(character.length);
        }
    } else {
        for (const char byte : text) PutStreamByte(byte, column, out);
    }
    if (end_line) PutStreamByte('\r', column, out);
}

char32_t& Cell(ConsoleState& console, int row, int column) {
    return console.Cells[static_cast<std::size_t>((row - 1) * console.Width + (column - 1))];
}

void PlaceTerminalCursor(ConsoleState& console, int row, int column) {
    if (console.TerminalRow == row && console.TerminalColumn == column) return;
    platform::AppendCursorTo(console.Frame, row, column);
    console.TerminalRow = row;
    console.TerminalColumn = column;
}

// Rows 2 to Height - 1 move up one row, the bottom row of the text area
// becomes blank, the last row stays. A line feed at the bottom of the
// scroll region does it on every terminal.
void ScrollTextArea(ConsoleState& console) {
    const int bottom = console.Height - 1;
    if (console.TerminalRow != bottom) PlaceTerminalCursor(console, bottom, 1);
    console.Frame += "\r\n";
    console.TerminalColumn = 1;
    const auto width = static_cast<std::ptrdiff_t>(console.Width);
    const auto first = console.Cells.begin();
    std::copy(first + width, first + width * bottom, first);
    std::fill(first + width * (bottom - 1), first + width * bottom, U' ');
}

// Blanks a row on the terminal and in the model.
void ClearRow(ConsoleState& console, int row) {
    PlaceTerminalCursor(console, row, 1);
    console.Frame += "\x1b[2K";
    const auto width = static_cast<std::ptrdiff_t>(console.Width);
    const auto first = console.Cells.begin() + width * (row - 1);
    std::fill(first, first + width, U' ');
}

// The last column of `row` known to show something other than a blank; 0
// for none. A terminal that re-wraps a line takes it as that long.
int LastShown(const ConsoleState& console, int row) {
    for (int column = console.Width; column >= 1; --column) {
        const char32_t cell = console.Cells[static_cast<std::size_t>((row - 1) * console.Width + (column - 1))];
        if (cell != U' ' && cell != UnknownCell) return column;
    }
    return 0;
}

void TouchScreen(ConsoleState& console) {
    if (console.ScreenTouched) return;
    console.ScreenTouched = true;
    if (console.OutputRedirected) {
        console.ScrollPending = false;
        return;
    }
    console.Frame += platform::HideCursor;
    console.Frame += platform::AutowrapOff;
    platform::AppendScrollRegion(console.Frame, 1, console.Height - 1);
    console.TerminalRow = 1;  // setting the region homes the cursor
    console.TerminalColumn = 1;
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

// `text` begins with `shown`.
void PutCharacter(ConsoleState& console, std::string_view text, const platform::ShownCharacter& shown) {
    const char32_t code = shown.attached > 0 ? Sequence : shown.code;
    const int width = shown.width;
    TouchScreen(console);
    if (width > console.Width) return;  // no room for it on any row
    if (console.Column + width > console.Width + 1) NewLine(console);
    const int row = console.Row;
    const int column = console.Column;
    char32_t& cell = Cell(console, row, column);
    const bool same = code != Sequence && cell == code && (width == 1 || Cell(console, row, column + 1) == WideTail);
    if (!same) {
        // A wide character written over in part is gone from the terminal.
        if (cell == WideTail && column > 1) Cell(console, row, column - 1) = UnknownCell;
        const int after = column + width;
        if (after <= console.Width && Cell(console, row, after) == WideTail) Cell(console, row, after) = UnknownCell;
        PlaceTerminalCursor(console, row, column);
        platform::AppendShown(console.Frame, text, shown);
        cell = code;
        if (width == 2) Cell(console, row, column + 1) = WideTail;
        // Without autowrap the terminal's cursor stays in the last column.
        console.TerminalColumn = std::min(after, console.Width);
    }
    console.Column += width;
}

void ComposeScreenItem(ConsoleState& console, std::string_view text, bool end_line) {
    const long room = console.Width - console.Column + 1;
    if (console.Column != 1 && platform::ShownWidth(text, console.Utf8) > room) NewLine(console);
    while (!text.empty()) {
        const platform::ShownCharacter character = platform::NextShown(text, console.Utf8);
        PutCharacter(console, text, character);
        text.remove_prefix(character.length);
    }
    if (end_line) NewLine(console);
}

void ComposeItem(ConsoleState& console, std::string_view text, bool end_line) {
    if (console.Copying && console.CopyToError)
        ComposeStream(console, text, end_line, true, console.CopyColumn, console.CopyFrame);
    if (console.OutputRedirected) {
        ComposeStreamItem(console, text, end_line, console.Frame);
    } else {
        ComposeScreenItem(console, text, end_line);
    }
}

// What the terminal gets back on every way out: autowrap, the whole screen
// as scroll region, the cursor shown where the model left it.
void KeepRestoreCurrent(ConsoleState& console) {
    if (console.ScreenTerminal < 0 || !console.ScreenTouched || console.OutputRedirected) return;
    if (!console.RestoreArmed) {
        std::string before(platform::ResetScrollRegion);
        before += platform::AutowrapOn;
        platform::SetRestoreText(console.ScreenTerminal, before, platform::ShowCursor);
        console.RestoreArmed = true;
    }
    platform::SetRestoreCursor(console.ScreenTerminal, console.Row, std::min(console.Column, console.Width));
}

// The terminal's cursor goes where it tells, after a resize, what the
// terminal did: on the last cell shown on the bar's line while there is
// one, else at the model's cursor.
void Park(ConsoleState& console) {
    console.ParkedOnBar = false;
    if (console.OutputRedirected || !console.ScreenTouched) return;
    if (console.AnchorHoldsBar) {
        const int row = CursorRow(console) - 1;
        const int last = row >= 1 ? LastShown(console, row) : 0;
        if (last > 0) {
            PlaceTerminalCursor(console, row, last);
            console.ParkedOnBar = true;
            return;
        }
    }
    PlaceTerminalCursor(console, console.Row, std::min(console.Column, console.Width));
}

void Flush(ConsoleState& console) {
    if (console.FrameDepth > 0) return;
    Park(console);
    KeepRestoreCurrent(console);
    if (!console.CopyFrame.empty()) {
        platform::WriteAll(console.ErrorFd, console.CopyFrame);
        console.CopyFrame.clear();
    }
    if (console.Frame.empty()) return;
    platform::WriteAll(console.OutputFd, console.Frame);
    console.Frame.clear();
}

// Where the terminal's cursor stands, asked where the answer can be read;
// row 0 where it did not tell.
platform::CursorPosition AskCursor(ConsoleState& console, const platform::ScreenSize& size) {
    if (console.AnswerFd >= 0) {
        std::string typed;
        const platform::CursorPosition at =
            platform::QueryCursor(console.OutputFd, console.AnswerFd, typed, CursorReportWaitMs);
        if (console.AnswerFd == console.InputFd) console.Typed += typed;
        if (at.row > 0) return {std::min(at.row, size.height), std::min(at.column, size.width)};
    }
    return {};
}

// Too few rows for a text area and a reserved row: the screen is given
// back and the rest of the run is written as a stream.
void BecomeStream(ConsoleState& console) {
    if (console.ScreenTouched) {
        console.Frame += platform::ResetScrollRegion;
        console.Frame += platform::AutowrapOn;
        console.Frame += platform::ShowCursor;
        // The stream starts on a row of its own, below what the run drew:
        // the cursor stands on the bar's line or at the model's.
        if (console.ParkedOnBar || console.Column > 1) console.Frame += "\r\n";
        platform::SetRestoreText(console.ScreenTerminal, "", "");
        platform::SetRestoreCursor(console.ScreenTerminal, 0, 0);
    }
    console.OutputRedirected = true;
    console.BarWaiting = false;
    console.Anchor.clear();
    console.AnchorHoldsBar = false;
    console.ParkedOnBar = false;
    SetUpScreen(console, 80, 25, 1, 1);
}

// The screen's terminal is the keyboard too where they are one.
platform::TerminalUse ScreenUse(const ConsoleState& console) {
    return console.KeyboardShared ? platform::TerminalUse::Keyboard : platform::TerminalUse::Screen;
}

void DrawWaitingBar(ConsoleState& console);

// The terminals again after a continue: taken anew where a stop gave them
// back (with the settings the shell left saved for the end), set again
// where the shell may have changed them during a stop it alone saw.
void TakeTerminalsAgain(ConsoleState& console) {
    const auto again = [](int fd, platform::TerminalUse use, platform::TerminalHandle handle) {
        if (handle < 0) return;
        if (platform::TerminalHeld(handle)) {
            platform::SetTerminalUse(fd, use);
        } else {
            platform::TakeTerminal(fd, use, handle);
        }
    };
    again(console.InputFd, platform::TerminalUse::Keyboard, console.KeyboardTerminal);
    again(console.OutputFd, ScreenUse(console), console.ScreenTerminal);
}

// The model goes on as it was on a screen of the new size, with what it
// knows of the cells that are still there.
void KeepModel(ConsoleState& console, const platform::ScreenSize& size) {
    const int row = console.Row;
    const int column = console.Column;
    const std::vector<char32_t> cells = std::move(console.Cells);
    const int width = console.Width;
    const int height = console.Height;
    SetUpScreen(console, size.width, size.height, row, 1);
    for (int r = 1; r <= std::min(height, console.Height); ++r)
        for (int c = 1; c <= std::min(width, console.Width); ++c)
            Cell(console, r, c) = cells[static_cast<std::size_t>((r - 1) * width + (c - 1))];
    // A wide character cut at the new edge is gone.
    if (console.Width < width)
        for (int r = 1; r <= console.Height; ++r)
            if (console.Width + 1 <= width && cells[static_cast<std::size_t>((r - 1) * width + console.Width)] == WideTail)
                Cell(console, r, console.Width) = UnknownCell;
    console.Column = column;
    console.ScrollPending = false;
    TouchScreen(console);
}

// The model starts again at the terminal's cursor; the anchor, where there
// is one, is written again on a fresh row.
void StartAgainAt(ConsoleState& console, const platform::ScreenSize& size, int row, int column, bool rewrite) {
    SetUpScreen(console, size.width, size.height, row, column);
    TouchScreen(console);
    if (!rewrite) return;
    if (console.Column != 1) NewLine(console);
    for (const std::string& item : console.Anchor) ComposeScreenItem(console, item, false);
    if (!console.Anchor.empty()) NewLine(console);
}

// The first row of the bar's line after a resize, where the cursor was
// left on the line's last cell, `end`, and now stands at `at`: a terminal
// that re-wraps the line keeps the cursor on that cell, one that cuts it
// leaves it on the row, at the edge.
int FirstRowOfBarLine(const platform::CursorPosition& at, int end, int width) {
    if (end <= width) return at.row;
    const bool rewrapped = at.column == (end - 1) % width + 1;
    return std::max(1, rewrapped ? at.row - (end - 1) / width : at.row);
}

// Acts on a resize, a stop or a continue since the last console operation.
void FollowTerminal(ConsoleState& console) {
    if (console.FrameDepth > 0) return;
    const bool stopped = platform::StoppedSinceLastAsked();
    const bool continued = platform::ContinuedSinceLastAsked();
    const bool resized = platform::ResizedSinceLastAsked();
    if (!stopped && !continued && !resized) return;
    if (stopped || continued) TakeTerminalsAgain(console);
    if (console.OutputRedirected || console.ScreenTerminal < 0) return;

    const platform::ScreenSize size = platform::TerminalSize(console.OutputFd);
    if (size.height < 3) {
        BecomeStream(console);
        Flush(console);
        return;
    }
    platform::CursorPosition at = AskCursor(console, size);
    const bool same_size = size.width == console.Width && size.height == console.Height;
    // A terminal that tells nothing of its cursor has changed nothing known.
    if (at.row == 0 && same_size && !stopped) return;
    if (at.row == 0) at = {size.height, 1};
    if (!console.ScreenTouched) {
        // Nothing drawn since the model last started: it starts again.
        StartAgainAt(console, size, at.row, at.column, false);
    } else if (stopped) {
        // The stop gave the screen back with the cursor at the model's.
        const bool untouched = same_size && at.row == console.Row && at.column == std::min(console.Column, console.Width);
        if (untouched) {
            KeepModel(console, size);
        } else {
            StartAgainAt(console, size, at.row, at.column, true);
        }
    } else {
        const bool in_place = at.row == console.TerminalRow && at.column == console.TerminalColumn;
        if (same_size && in_place) return;  // nothing changed on the screen
        const int end = console.ParkedOnBar ? console.TerminalColumn : 0;
        if (same_size) {
            // Something else wrote on the screen.
            StartAgainAt(console, size, at.row, at.column, true);
        } else if (in_place && end <= size.width && console.Row < size.height && console.Column <= size.width + 1) {
            KeepModel(console, size);
        } else if (console.ParkedOnBar) {
            // The bar's line moved or was re-wrapped: its pieces are the
            // run's own, cleared before it is written again where it starts.
            const int first = FirstRowOfBarLine(at, end, size.width);
            SetUpScreen(console, size.width, size.height, first, 1);
            for (int row = first; row <= std::min(at.row, console.Height); ++row) ClearRow(console, row);
            TouchScreen(console);
            for (const std::string& item : console.Anchor) ComposeScreenItem(console, item, false);
            NewLine(console);
        } else {
            StartAgainAt(console, size, at.row, at.column, false);
        }
    }
    if (console.BarField > 0) console.BarWaiting = true;
    DrawWaitingBar(console);
    Flush(console);
}

void DrawWaitingBar(ConsoleState& console) {
    if (!console.BarWaiting) return;
    console.BarWaiting = false;
    const long column = console.BarColumn;
    const int row = CursorRow(console) - 1;
    if (console.OutputRedirected || row < 1 || column > console.Width) return;
    const long room = console.Width - column + 1;
    const long filled = std::min<long>(console.BarFilled, room);
    const long blanks = std::min<long>(console.BarField - console.BarFilled, room - filled);
    ++console.FrameDepth;
    TouchScreen(console);
    console.Row = row;
    console.Column = static_cast<int>(column);
    ComposeScreenItem(console, std::string(static_cast<std::size_t>(filled), FilledCell), false);
    ComposeScreenItem(console, std::string(static_cast<std::size_t>(blanks), ' '), true);
    --console.FrameDepth;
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
    console.TerminalRow = 0;
    console.TerminalColumn = 0;
    console.Cells.clear();
    if (!console.OutputRedirected)
        console.Cells.assign(static_cast<std::size_t>(console.Width * console.Height), UnknownCell);
}

void OpenConsole(ConsoleState& console) {
    console.OutputTerminal = platform::IsTerminal(console.OutputFd);
    console.InputRedirected = !platform::IsTerminal(console.InputFd);
    console.CopyToError = !console.OutputTerminal && platform::IsTerminal(console.ErrorFd);
    if (console.OutputTerminal || console.CopyToError) console.Utf8 = platform::Utf8Locale();

    const bool keyboard = !console.InputRedirected;
    platform::ScreenSize size;
    bool screen = console.OutputTerminal && platform::CapableTerminal();
    if (screen) {
        size = platform::TerminalSize(console.OutputFd);
        screen = size.height >= 3;
    }
    console.OutputRedirected = !screen;
    if (!screen) {
        // A file, a pipe, a dumb or tiny terminal: a stream; the keys still
        // come without echo.
        if (keyboard) console.KeyboardTerminal = platform::TakeTerminal(console.InputFd, platform::TerminalUse::Keyboard);
        SetUpScreen(console, 80, 25, 1, 1);
        return;
    }
    console.KeyboardShared = keyboard && platform::SameTerminal(console.OutputFd, console.InputFd);
    console.ScreenTerminal = platform::TakeTerminal(console.OutputFd, ScreenUse(console));
    if (keyboard && !console.KeyboardShared)
        console.KeyboardTerminal = platform::TakeTerminal(console.InputFd, platform::TerminalUse::Keyboard);
    // The answer is read from the screen's own terminal: through the
    // keyboard where that is the same terminal, or through standard output
    // where it was opened for reading too. Elsewhere nobody would read it.
    if (console.KeyboardShared) {
        console.AnswerFd = console.InputFd;
    } else if (platform::OpenForReading(console.OutputFd)) {
        console.AnswerFd = console.OutputFd;
    }
    platform::CursorPosition at = AskCursor(console, size);
    if (at.row == 0) at = {size.height, 1};  // counts as on the last row
    SetUpScreen(console, size.width, size.height, at.row, at.column);
    console.FrameIntervalNs = DisplayIntervalNs;
}

void CloseConsole(ConsoleState& console) {
    console.FrameDepth = 0;
    Prepare(console);
    Flush(console);
    // The newest first, as at every other way out.
    if (console.KeyboardTerminal >= 0) {
        platform::RestoreTerminal(console.KeyboardTerminal);
        console.KeyboardTerminal = -1;
    }
    if (console.ScreenTerminal >= 0) {
        platform::RestoreTerminal(console.ScreenTerminal);
        console.ScreenTerminal = -1;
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
    console.BarColumn = column;
    console.BarFilled = filled;
    console.BarField = field;
    console.BarWaiting = true;
    if (console.FrameIntervalNs > 0) {
        const long long now = MonotonicNs();
        if (console.BarDrawnNs != 0 && now - console.BarDrawnNs < console.FrameIntervalNs) return;
        console.BarDrawnNs = now;
    }
    DrawWaitingBar(console);
    Flush(console);
}

namespace {

// Until `fd` has bytes: what changed outside is followed, and the bar's
// latest state drawn as soon as the display interval lets it.
void WaitForSource(void* context, int fd) {
    ConsoleState& console = *static_cast<ConsoleState*>(context);
    const platform::WakeSignalsHeld held;
    for (;;) {
        FollowTerminal(console);
        long long wait_ns = -1;
        if (console.BarWaiting) {
            const long long now = MonotonicNs();
            const long long left = console.BarDrawnNs + console.FrameIntervalNs - now;
            if (left > 0) {
                wait_ns = left;
            } else {
                console.BarDrawnNs = now;
                DrawWaitingBar(console);
                Flush(console);
            }
        }
        if (platform::WaitForInputOrSignal(fd, held, wait_ns)) return;
    }
}

}  // namespace

void WatchSource(ConsoleState& console, platform::FileHandle& source) {
    source.SetReadWait({&WaitForSource, &console});
}

void SetAnchor(ConsoleState& console, std::vector<std::string> items, bool bar) {
    console.Anchor = std::move(items);
    console.AnchorHoldsBar = bar && !console.Anchor.empty();
}

void StartCopy(ConsoleState& console) { console.Copying = true; }

void StopCopy(ConsoleState& console) { console.Copying = false; }

std::optional<std::string> PollKey(ConsoleState& console) {
    if (console.InputRedirected) {
        char byte = 0;
        if (platform::ReadOneByte(console.InputFd, byte) != platform::ReadResult::Read) return std::nullopt;
        return std::string(1, byte);
    }
    Prepare(console);
    Flush(console);
    if (platform::ReadWaiting(console.InputFd, console.Typed) == platform::ReadResult::End && console.Typed.empty())
        return std::nullopt;  // the keyboard's terminal is gone
    if (console.Typed.empty()) return std::string();
    platform::DecodedKey key = platform::DecodeKey(console.Typed, false);
    // An escape sequence arrives whole within moments; a lone ESC does not
    // go on.
    while (key.length == 0 && platform::WaitForInput(console.InputFd, SequenceWaitMs) &&
           platform::ReadWaiting(console.InputFd, console.Typed) == platform::ReadResult::Read)
        key = platform::DecodeKey(console.Typed, false);
    if (key.length == 0) key = platform::DecodeKey(console.Typed, true);
    console.Typed.erase(0, key.length);
    return key.key;
}

void TakeKeysFromTerminal(ConsoleState& console) {
    if (!console.InputRedirected) return;
    const int terminal = platform::OpenControllingTerminal();
    console.InputFd = terminal;
    if (terminal < 0) return;
    console.InputRedirected = false;
    // The screen's terminal keeps the one set of saved settings, so that
    // they are given back as they were found.
    if (console.ScreenTerminal >= 0 && platform::SameTerminal(console.OutputFd, terminal)) {
        platform::SetTerminalUse(terminal, platform::TerminalUse::Keyboard);
        // One terminal again: taken back as the keyboard after a stop, and
        // what comes with a cursor report is kept as typed.
        console.KeyboardShared = true;
        console.AnswerFd = terminal;
    } else {
        console.KeyboardTerminal = platform::TakeTerminal(terminal, platform::TerminalUse::Keyboard);
    }
}

std::optional<std::string> NextKey(ConsoleState& console) {
    // A resize or a continue that lands after the poll has looked at them
    // waits for the wait and ends it, so the next poll acts on it.
    const platform::WakeSignalsHeld held;
    for (;;) {
        std::optional<std::string> key = PollKey(console);
        if (!key || !key->empty()) return key;
        if (console.Typed.empty()) platform::WaitForInputOrSignal(console.InputFd, held);
    }
}

void PromptForKey(ConsoleState& console, std::string_view prompt) {
    if (console.OutputRedirected || console.InputRedirected) return;
    WriteLine(console, prompt);
    // A keyboard that went away ends the wait as a key does.
    (void)NextKey(console);
}

std::optional<platform::FileIdentity> KeysFromFile(const ConsoleState& console) {
    if (!console.InputRedirected || console.InputFd < 0) return std::nullopt;
    return platform::IdentityOfDescriptor(console.InputFd);
}

void BeginFrame(ConsoleState& console) { ++console.FrameDepth; }

void EndFrame(ConsoleState& console) {
    if (console.FrameDepth > 0) --console.FrameDepth;
    Flush(console);
}

}  // namespace peldra
