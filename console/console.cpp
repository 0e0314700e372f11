#include "console/console.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/common.h"
#include "platform/file_call.h"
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

// The first row of the bar's line after a resize, where the cursor was
// left on the line's last cell, `end`, and now stands at `at`: a terminal
// that re-wraps the line keeps the cursor on that cell, one that cuts it
// leaves it on the row, at the edge.
int FirstRowOfBarLine(const platform::CursorPosition& at, int end, int width) {
    if (end <= width) return at.Row;
    const bool rewrapped = at.Column == (end - 1) % width + 1;
    return std::max(1, rewrapped ? at.Row - (end - 1) / width : at.Row);
}

}  // namespace

// One item on a stream that keeps `column`; `shown` for a terminal, where
// every byte is shown as a character.
void ConsoleState::ComposeStream(std::string_view text, bool end_line, bool shown, int& column, std::string& out) const {
    const long length = shown ? platform::ShownWidth(text, Utf8) : static_cast<long>(text.size());
    const long room = Width - column + 1;
    if (column != 1 && length > room) {
        out += "\r\n";
        column = 1;
    }
    if (shown) {
        while (!text.empty()) {
            const platform::ShownCharacter character = platform::NextShown(text, Utf8);
            platform::AppendShown(out, text, character);
            column += character.Width;
            text.remove_prefix(character.Length);
        }
    } else {
        for (const char byte : text) PutStreamByte(byte, column, out);
    }
    if (end_line) PutStreamByte('\r', column, out);
}

char32_t& ConsoleState::Cell(int row, int column) {
    return Cells[static_cast<std::size_t>((row - 1) * Width + (column - 1))];
}

void ConsoleState::PlaceTerminalCursor(int row, int column) {
    if (TerminalRow == row && TerminalColumn == column) return;
    // Within the text area the cursor moves from where it stands: a frame
    // that reaches a terminal whose rows moved with a resize it has not told
    // yet still draws on the line it was meant for.
    const int bottom = Height - 1;
    if (TerminalRow >= 1 && TerminalRow <= bottom && row >= 1 && row <= bottom) {
        platform::AppendCursorMove(Frame, row - TerminalRow, column);
    } else {
        platform::AppendCursorTo(Frame, row, column);
    }
    TerminalRow = row;
    TerminalColumn = column;
}

// Rows 2 to Height - 1 move up one row, the bottom row of the text area
// becomes blank, the last row stays. A line feed at the bottom of the
// scroll region does it on every terminal.
void ConsoleState::ScrollTextArea() {
    const int bottom = Height - 1;
    if (TerminalRow != bottom) PlaceTerminalCursor(bottom, 1);
    Frame += "\r\n";
    TerminalColumn = 1;
    const auto width = static_cast<std::ptrdiff_t>(Width);
    const auto first = Cells.begin();
    std::copy(first + width, first + width * bottom, first);
    std::fill(first + width * (bottom - 1), first + width * bottom, U' ');
}

// Blanks a row on the terminal and in the model.
void ConsoleState::ClearRow(int row) {
    PlaceTerminalCursor(row, 1);
    Frame += "\x1b[2K";
    const auto width = static_cast<std::ptrdiff_t>(Width);
    const auto first = Cells.begin() + width * (row - 1);
    std::fill(first, first + width, U' ');
}

// The last column of `row` known to show something other than a blank; 0
// for none. A terminal that re-wraps a line takes it as that long.
int ConsoleState::LastShown(int row) const {
    for (int column = Width; column >= 1; --column) {
        const char32_t cell = Cells[static_cast<std::size_t>((row - 1) * Width + (column - 1))];
        if (cell != U' ' && cell != UnknownCell) return column;
    }
    return 0;
}

void ConsoleState::TouchScreen() {
    if (ScreenTouched) return;
    ScreenTouched = true;
    if (!OnScreen()) {
        ScrollPending = false;
        return;
    }
    Frame += platform::HideCursor;
    Frame += platform::AutowrapOff;
    platform::AppendScrollRegion(Frame, 1, Height - 1);
    TerminalRow = 1;  // setting the region homes the cursor
    TerminalColumn = 1;
    if (ScrollPending) {
        ScrollPending = false;
        ScrollTextArea();
    }
}

void ConsoleState::NewLine() {
    TouchScreen();
    Column = 1;
    const int bottom = Height - 1;
    if (Row == Height) Row = bottom;
    if (Row == bottom) {
        ScrollTextArea();
    } else {
        ++Row;
    }
}

// `text` begins with `shown`.
void ConsoleState::PutCharacter(std::string_view text, const platform::ShownCharacter& shown) {
    const char32_t code = shown.Attached > 0 ? Sequence : shown.Code;
    const int width = shown.Width;
    TouchScreen();
    if (width > Width) return;  // no room for it on any row
    if (Column + width > Width + 1) NewLine();
    const int row = Row;
    const int column = Column;
    char32_t& cell = Cell(row, column);
    const bool same = code != Sequence && cell == code && (width == 1 || Cell(row, column + 1) == WideTail);
    if (!same) {
        // A wide character written over in part is gone from the terminal.
        if (cell == WideTail && column > 1) Cell(row, column - 1) = UnknownCell;
        const int after = column + width;
        if (after <= Width && Cell(row, after) == WideTail) Cell(row, after) = UnknownCell;
        PlaceTerminalCursor(row, column);
        platform::AppendShown(Frame, text, shown);
        cell = code;
        if (width == 2) Cell(row, column + 1) = WideTail;
        // Without autowrap the terminal's cursor stays in the last column.
        TerminalColumn = std::min(after, Width);
    }
    Column += width;
}

void ConsoleState::ComposeScreenItem(std::string_view text, bool end_line) {
    const long room = Width - Column + 1;
    if (Column != 1 && platform::ShownWidth(text, Utf8) > room) NewLine();
    while (!text.empty()) {
        const platform::ShownCharacter character = platform::NextShown(text, Utf8);
        PutCharacter(text, character);
        text.remove_prefix(character.Length);
    }
    if (end_line) NewLine();
}

void ConsoleState::ComposeItem(std::string_view text, bool end_line) {
    if (Copying && Output == ConsoleOutput::PlainStream && ErrorTerminal)
        ComposeStream(text, end_line, true, CopyColumn, CopyFrame);
    if (!OnScreen()) {
        ComposeStreamItem(text, end_line, Frame);
    } else {
        ComposeScreenItem(text, end_line);
    }
}

// What the terminal gets back on every way out: autowrap, the whole screen
// as scroll region, the cursor shown where the model left it.
void ConsoleState::KeepRestoreCurrent() {
    if (ScreenTerminal < 0 || !ScreenTouched || !OnScreen()) return;
    if (!RestoreArmed) {
        std::string before(platform::ResetScrollRegion);
        before += platform::AutowrapOn;
        platform::SetRestoreText(ScreenTerminal, before, platform::ShowCursor);
        RestoreArmed = true;
    }
    platform::SetRestoreCursor(ScreenTerminal, Row, std::min(Column, Width));
}

// The terminal's cursor goes where it tells, after a resize, what the
// terminal did: on the last cell shown on the bar's line while there is
// one, else at the model's cursor.
void ConsoleState::Park() {
    ParkedOnBar = false;
    if (!OnScreen() || !ScreenTouched) return;
    if (AnchorHoldsBar) {
        const int row = CursorRow() - 1;
        const int last = row >= 1 ? LastShown(row) : 0;
        if (last > 0) {
            PlaceTerminalCursor(row, last);
            ParkedOnBar = true;
            return;
        }
    }
    PlaceTerminalCursor(Row, std::min(Column, Width));
}

void ConsoleState::Flush() {
    if (FrameDepth > 0) return;
    Park();
    KeepRestoreCurrent();
    if (!CopyFrame.empty()) {
        ErrorOut.Send(CopyFrame);
        CopyFrame.clear();
    }
    if (Frame.empty()) return;
    Out.Send(Frame);
    Frame.clear();
}

// Where the terminal's cursor stands, asked where the answer can be read;
// row 0 where it did not tell. With `shown`, the size the terminal shows
// replaces `size` where it tells it.
platform::CursorPosition ConsoleState::AskCursor(platform::ScreenSize& size, bool shown) {
    if (AnswerFd >= 0) {
        std::string typed;
        platform::ScreenSize grid{0, 0};
        const platform::CursorPosition at =
            platform::QueryCursor(Out.Fd, AnswerFd, typed, CursorReportWaitMs, shown ? &grid : nullptr);
        if (grid.Height > 0) size = grid;
        if (AnswerFd == InputFd) Typed += typed;
        if (at.Row > 0) return {std::min(at.Row, size.Height), std::min(at.Column, size.Width)};
    }
    return {};
}

// Too few rows for a text area and a reserved row, or the screen taken by
// the records: the screen is given back and the run is written as a
// stream; `for_now`: until the screen has rows enough again.
void ConsoleState::BecomeStream(bool for_now) {
    if (ScreenTouched) {
        Frame += platform::ResetScrollRegion;
        Frame += platform::AutowrapOn;
        Frame += platform::ShowCursor;
        // The stream starts on a row of its own, below what the run drew:
        // the cursor stands on the bar's line or at the model's.
        if (ParkedOnBar || Column > 1) Frame += "\r\n";
        platform::SetRestoreText(ScreenTerminal, "", "");
        platform::SetRestoreCursor(ScreenTerminal, 0, 0);
    }
    Output = ConsoleOutput::TerminalStream;
    ScreenWhenTall = for_now;
    RestoreArmed = false;
    BarWaiting = false;
    ParkedOnBar = false;
    SetUpScreen(80, 25, 1, 1);
    StreamColumn = 1;
}

// Rows enough again: the screen is taken back on a fresh row, the line
// the bar stands on is written again there, and the bar goes on.
void ConsoleState::BecomeScreen(const platform::ScreenSize& size, platform::CursorPosition at) {
    const bool fresh_row = StreamColumn != 1;
    Output = ConsoleOutput::Screen;
    ScreenWhenTall = false;
    if (at.Row == 0) at = {size.Height, 1};
    SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    TouchScreen();
    if (fresh_row || Column != 1) NewLine();
    WriteAnchor();
    if (BarField > 0) BarWaiting = true;
}

// The anchor's items from the cursor on, then the line's end.
void ConsoleState::WriteAnchor() {
    if (Anchor.empty()) return;
    for (const std::string& item : Anchor) ComposeScreenItem(item, false);
    NewLine();
    AnchorRows = RowsTaken(Anchor, Width);
}

// The rows `items` take from column 1 by the fit rule on `width` columns.
int ConsoleState::RowsTaken(const std::vector<std::string>& items, int width) const {
    int rows = 1;
    long column = 1;
    for (const std::string& item : items) {
        long length = platform::ShownWidth(item, Utf8);
        if (column != 1 && length > width - column + 1) {
            ++rows;
            column = 1;
        }
        while (length > width - column + 1) {
            length -= width - column + 1;
            ++rows;
            column = 1;
        }
        column += length;
    }
    return rows;
}

// The screen's terminal is the keyboard too where they are one.
platform::TerminalUse ConsoleState::ScreenUse() const {
    return KeyboardShared ? platform::TerminalUse::Keyboard : platform::TerminalUse::Screen;
}

// The terminals again after a continue: taken anew where a stop gave them
// back (with the settings the shell left saved for the end), set again
// where the shell may have changed them during a stop it alone saw.
void ConsoleState::TakeTerminalsAgain() {
    const auto again = [](int fd, platform::TerminalUse use, platform::TerminalHandle handle) {
        if (handle < 0) return;
        if (platform::TerminalHeld(handle)) {
            platform::SetTerminalUse(handle, fd, use);
        } else {
            platform::TakeTerminal(fd, use, handle);
        }
    };
    again(InputFd, platform::TerminalUse::Keyboard, KeyboardTerminal);
    again(Out.Fd, ScreenUse(), ScreenTerminal);
}

// The model goes on as it was on a screen of the new size, with what it
// knows of the cells that are still there.
void ConsoleState::KeepModel(const platform::ScreenSize& size) {
    const int row = Row;
    const int column = Column;
    const std::vector<char32_t> cells = std::move(Cells);
    const int width = Width;
    const int height = Height;
    SetUpScreen(size.Width, size.Height, row, 1);
    for (int r = 1; r <= std::min(height, Height); ++r)
        for (int c = 1; c <= std::min(width, Width); ++c)
            Cell(r, c) = cells[static_cast<std::size_t>((r - 1) * width + (c - 1))];
    // A wide character cut at the new edge is gone.
    if (Width < width)
        for (int r = 1; r <= std::min(height, Height); ++r)
            if (Width + 1 <= width && cells[static_cast<std::size_t>((r - 1) * width + Width)] == WideTail)
                Cell(r, Width) = UnknownCell;
    Column = column;
    ScrollPending = false;
    TouchScreen();
}

// The model starts again at the terminal's cursor; the anchor, where there
// is one, is written again on a fresh row.
void ConsoleState::StartAgainAt(const platform::ScreenSize& size, int row, int column, bool rewrite) {
    SetUpScreen(size.Width, size.Height, row, column);
    TouchScreen();
    if (!rewrite) return;
    if (Column != 1) NewLine();
    WriteAnchor();
}

// Whether the terminal the console writes to (or reads keys from, where
// its text goes to a file) has the process group in its foreground.
bool ConsoleState::Foreground() const {
    const int fd = Output != ConsoleOutput::PlainStream ? Out.Fd : !InputRedirected ? InputFd : -1;
    return fd < 0 || platform::InForeground(fd);
}

// How long a resize still has to hold before the terminal is asked; 0
// when none is waiting.
long long ConsoleState::SettleLeftNs() const {
    if (!ResizePending) return 0;
    return std::max(0LL, ResizeSeenNs + DisplayIntervalNs - MonotonicNs());
}

// Acts on a resize, a stop or a continue since the last console operation:
// only in the foreground, and a resize once the size has held for a
// display interval, so that no cursor report of an earlier size is taken.
void ConsoleState::FollowTerminal() {
    if (FrameDepth > 0) return;
    StopPending = platform::StoppedSinceLastAsked() || StopPending;
    ContinuePending = platform::ContinuedSinceLastAsked() || ContinuePending;
    if (platform::ResizedSinceLastAsked()) {
        if (!ResizePending) ResizeStartNs = MonotonicNs();
        ResizePending = true;
        ResizeSeenNs = MonotonicNs();
    }
    if (!StopPending && !ContinuePending && !ResizePending) return;
    if (!Foreground() || SettleLeftNs() > 0) return;
    const bool stopped = StopPending;
    if (StopPending || ContinuePending) TakeTerminalsAgain();
    if (!(OnScreen() || ScreenWhenTall) || ScreenTerminal < 0) {
        StopPending = ContinuePending = ResizePending = false;
        return;
    }

    const int resizes = platform::ResizeCount();
    // The size the terminal shows counts: it may tell the system a new
    // size only some time after it has taken it.
    const platform::ScreenSize told = platform::TerminalSize(Out.Fd);
    platform::ScreenSize size = told;
    platform::CursorPosition at = AskCursor(size, true);
    // A resize that came after the question may have moved what the answer
    // tells of; a terminal that shows another size than it has told is
    // still being resized (a window edge dragged). Asked again once the
    // size has held, and taken as shown after a second.
    // The size shown must also have held since the question before: a
    // terminal may take many sizes before it tells one.
    const bool in_time = MonotonicNs() - ResizeStartNs < 1'000'000'000LL;
    const bool behind = (size.Width != told.Width || size.Height != told.Height) && in_time;
    const bool moving = (size.Width != ShownBefore.Width || size.Height != ShownBefore.Height) && in_time;
    ShownBefore = size;
    if (platform::ResizeCount() != resizes || (ResizePending && (behind || moving))) {
        ResizePending = true;
        ResizeSeenNs = MonotonicNs();
        return;
    }
    if (size.Height < 3) {
        StopPending = ContinuePending = ResizePending = false;
        if (OnScreen()) {
            BecomeStream(true);
            Flush();
        }
        return;
    }
    StopPending = ContinuePending = ResizePending = false;
    if (!OnScreen()) {
        BecomeScreen(size, at);
        DrawWaitingBar();
        Flush();
        return;
    }
    const bool same_size = size.Width == Width && size.Height == Height;
    // A terminal that tells nothing of its cursor has changed nothing known.
    if (at.Row == 0 && same_size && !stopped) return;
    if (at.Row == 0) at = {size.Height, 1};
    if (!ScreenTouched) {
        // Nothing drawn since the model last started: it starts again.
        StartAgainAt(size, at.Row, at.Column, false);
    } else if (stopped) {
        // The stop gave the screen back with the cursor at the model's.
        const bool untouched = same_size && at.Row == Row && at.Column == std::min(Column, Width);
        if (untouched) {
            KeepModel(size);
        } else {
            StartAgainAt(size, at.Row, at.Column, true);
        }
    } else {
        const bool in_place = at.Row == TerminalRow && at.Column == TerminalColumn;
        if (same_size && in_place) return;  // nothing changed on the screen
        const int end = ParkedOnBar ? TerminalColumn : 0;
        // The rows of the bar's line above the one the cursor was left on,
        // as the terminal shows them now: each of them one row, or more
        // where the terminal re-wrapped it at a narrower width.
        int rows_above = 0;
        if (ParkedOnBar) {
            const int bar_row = CursorRow() - 1;
            for (int row = bar_row - 1; row > bar_row - AnchorRows && row >= 1; --row) {
                const int shown = LastShown(row);
                rows_above += shown > size.Width ? (shown + size.Width - 1) / size.Width : 1;
            }
        }
        // A line that the width split, and that now takes fewer rows, is
        // written whole again.
        const bool mends = ParkedOnBar && AnchorRows > 1 && size.Width > Width && RowsTaken(Anchor, size.Width) < AnchorRows;
        if (same_size) {
            // Something else wrote on the screen.
            StartAgainAt(size, at.Row, at.Column, true);
        } else if (in_place && !mends && end <= size.Width && Row < size.Height && Column <= size.Width + 1) {
            KeepModel(size);
        } else if (ParkedOnBar) {
            // The bar's line moved or was re-wrapped: its pieces are the
            // run's own, cleared before it is written again where it starts.
            const int last = at.Row;
            const int first = std::max(1, FirstRowOfBarLine(at, end, size.Width) - rows_above);
            SetUpScreen(size.Width, size.Height, first, 1);
            for (int row = first; row <= std::min(last, Height); ++row) ClearRow(row);
            TouchScreen();
            WriteAnchor();
        } else {
            StartAgainAt(size, at.Row, at.Column, false);
        }
    }
    if (BarField > 0) BarWaiting = true;
    DrawWaitingBar();
    Flush();
}

void ConsoleState::DrawWaitingBar() {
    if (!BarWaiting || ResizePending || !Foreground()) return;
    BarWaiting = false;
    const long column = BarColumn;
    const int row = CursorRow() - 1;
    if (!OnScreen() || row < 1 || column > Width) return;
    const long room = Width - column + 1;
    const long filled = std::min<long>(BarFilled, room);
    const long blanks = std::min<long>(BarField - BarFilled, room - filled);
    ++FrameDepth;
    TouchScreen();
    Row = row;
    Column = static_cast<int>(column);
    ComposeScreenItem(std::string(static_cast<std::size_t>(filled), FilledCell), false);
    ComposeScreenItem(std::string(static_cast<std::size_t>(blanks), ' '), true);
    --FrameDepth;
}

// Before anything else reaches the terminal: the foreground, waited for;
// a resize, waited for until it holds; what changed outside; then the
// bar's latest state.
void ConsoleState::Prepare() {
    if (Output != ConsoleOutput::PlainStream && !Foreground()) platform::WaitForForeground(Out.Fd);
    const platform::WakeSignalsHeld held;
    for (;;) {
        FollowTerminal();
        const long long left = SettleLeftNs();
        if (left <= 0 || !Foreground()) break;
        platform::WaitForInputOrSignal(-1, held, left);
    }
    DrawWaitingBar();
}

void ConsoleState::ComposeStreamItem(std::string_view text, bool end_line, std::string& out) {
    ComposeStream(text, end_line, Output != ConsoleOutput::PlainStream, StreamColumn, out);
}

long ConsoleState::ShownLength(std::string_view text) const {
    if (Output == ConsoleOutput::PlainStream) return static_cast<long>(text.size());
    return platform::ShownWidth(text, Utf8);
}

void ConsoleState::SetUpScreen(int width, int height, int row, int column) {
    Width = std::clamp(width, 1, 255);
    Height = std::clamp(height, 3, 255);
    Row = std::clamp(row, 1, Height);
    Column = std::clamp(column, 1, Width);
    ScrollPending = Row == Height;
    if (ScrollPending) Row = Height - 1;
    ScreenTouched = false;
    StreamColumn = 1;
    TerminalRow = 0;
    TerminalColumn = 0;
    Cells.clear();
    if (OnScreen())
        Cells.assign(static_cast<std::size_t>(Width * Height), UnknownCell);
}

ConsoleState::ConsoleState(const ConsoleSetup& setup)
    : Output(setup.Output),
      Out(setup.Out),
      ErrorOut(setup.ErrorOut),
      ErrorTerminal(setup.ErrorTerminal),
      Utf8(setup.Utf8),
      InputFd(setup.KeysFd),
      InputRedirected(!setup.Keyboard),
      FrameIntervalNs(setup.FrameIntervalNs) {
    SetUpScreen(setup.Width, setup.Height, setup.Row, setup.Column);
}

ConsoleState ConsoleState::Open(int input, int output, int error) {
    ConsoleSetup setup;
    setup.Out = {output};
    setup.ErrorOut = {error};
    setup.KeysFd = input;
    const bool terminal = platform::IsTerminal(output);
    setup.Keyboard = platform::IsTerminal(input);
    // What is shown on a plain stream is copied to standard error where
    // that is a terminal.
    setup.ErrorTerminal = !terminal && platform::IsTerminal(error);
    setup.Utf8 = (terminal || setup.ErrorTerminal) && platform::Utf8Locale();

    platform::ScreenSize size;
    bool screen = terminal && platform::CapableTerminal();
    if (screen) {
        size = platform::TerminalSize(output);
        screen = size.Height >= 3;
    }
    if (!screen) {
        // A file, a pipe, a dumb or tiny terminal: a stream; the keys still
        // come without echo.
        setup.Output = terminal ? ConsoleOutput::TerminalStream : ConsoleOutput::PlainStream;
        ConsoleState console(setup);
        if (setup.Keyboard)
            console.KeyboardTerminal = platform::TakeTerminal(console.InputFd, platform::TerminalUse::Keyboard);
        return console;
    }
    setup.Output = ConsoleOutput::Screen;
    setup.FrameIntervalNs = DisplayIntervalNs;
    ConsoleState console(setup);
    console.KeyboardShared = setup.Keyboard && platform::SameTerminal(console.Out.Fd, console.InputFd);
    console.ScreenTerminal = platform::TakeTerminal(console.Out.Fd, console.ScreenUse());
    if (setup.Keyboard && !console.KeyboardShared)
        console.KeyboardTerminal = platform::TakeTerminal(console.InputFd, platform::TerminalUse::Keyboard);
    // The answer is read from the screen's own terminal: through the
    // keyboard where that is the same terminal, or through standard output
    // where it was opened for reading too. Elsewhere nobody would read it.
    if (console.KeyboardShared) {
        console.AnswerFd = console.InputFd;
    } else if (platform::OpenForReading(console.Out.Fd)) {
        console.AnswerFd = console.Out.Fd;
    }
    // In the background nothing is asked: the terminal is the shell's.
    // The first output waits for the foreground and starts there.
    platform::CursorPosition at{};
    if (console.Foreground()) {
        at = console.AskCursor(size);
    } else {
        console.StopPending = true;
    }
    if (at.Row == 0) at = {size.Height, 1};  // counts as on the last row
    console.SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    console.ShownBefore = size;
    return console;
}

void ConsoleState::Close() {
    FrameDepth = 0;
    // In the background the run ends without a word to the terminal.
    if (Foreground()) {
        Prepare();
        Flush();
    }
    // The newest first, as at every other way out.
    if (KeyboardTerminal >= 0) {
        platform::RestoreTerminal(KeyboardTerminal);
        KeyboardTerminal = -1;
    }
    if (ScreenTerminal >= 0) {
        platform::RestoreTerminal(ScreenTerminal);
        ScreenTerminal = -1;
    }
}

void ConsoleState::WriteText(std::string_view text) {
    Prepare();
    ComposeItem(text, false);
    Flush();
}

void ConsoleState::WriteLine(std::string_view text) {
    Prepare();
    ComposeItem(text, true);
    Flush();
}

int ConsoleState::CursorRow() const {
    if (Column <= Width) return Row;
    const int bottom = Height - 1;
    return Row >= bottom ? bottom : Row + 1;
}

void ConsoleState::MoveCursor(int row, int column) {
    Prepare();
    // Width and Height are at most 255, so this also refuses what lies
    // outside 0 to 255.
    if (row < 1 || row > Height || column < 1 || column > Width)
        Raise(ErrorCode::IllegalFunctionCall, FileCall::MoveCursor, "");
    TouchScreen();
    Row = row;
    Column = column;
    Flush();
}

void ConsoleState::ShowBar(long column, int filled, int field) {
    if (!OnScreen()) return;
    FollowTerminal();
    BarColumn = column;
    BarFilled = filled;
    BarField = field;
    BarWaiting = true;
    // Drawn once the run is in the foreground and a resize has held.
    if (ResizePending || !Foreground()) return;
    if (FrameIntervalNs > 0) {
        const long long now = MonotonicNs();
        if (BarDrawnNs != 0 && now - BarDrawnNs < FrameIntervalNs) return;
        BarDrawnNs = now;
    }
    DrawWaitingBar();
    Flush();
}

// Until `fd` has bytes: what changed outside is followed, and the bar's
// latest state drawn as soon as the display interval lets it.
void ConsoleState::WaitForSource(void* context, int fd) { static_cast<ConsoleState*>(context)->WaitForSourceBytes(fd); }

void ConsoleState::WaitForSourceBytes(int fd) {
    const platform::WakeSignalsHeld held;
    for (;;) {
        FollowTerminal();
        long long wait_ns = -1;
        const bool foreground = Foreground();
        if (!foreground && (StopPending || ContinuePending || ResizePending || BarWaiting)) {
            // A job brought back to the foreground while it runs gets no
            // signal: it looks again each display interval.
            wait_ns = DisplayIntervalNs;
        } else if (ResizePending && foreground) {
            wait_ns = std::max(1LL, SettleLeftNs());
        } else if (BarWaiting && foreground) {
            const long long now = MonotonicNs();
            const long long left = BarDrawnNs + FrameIntervalNs - now;
            if (left > 0) {
                wait_ns = left;
            } else {
                BarDrawnNs = now;
                DrawWaitingBar();
                Flush();
            }
        }
        if (platform::WaitForInputOrSignal(fd, held, wait_ns)) return;
    }
}

void ConsoleState::WatchSource(platform::FileHandle& source) {
    source.SetReadWait({&WaitForSource, this});
}

void ConsoleState::SetAnchor(std::vector<std::string> items, bool bar) {
    Anchor = std::move(items);
    AnchorHoldsBar = bar && !Anchor.empty();
    AnchorRows = Anchor.empty() || !OnScreen() ? 0 : RowsTaken(Anchor, Width);
}

void ConsoleState::WatchDestination(const platform::FileHandle& destination) {
    // The records are the screen's content from here on: no bar over them,
    // and the cursor stays where the last of them leaves it.
    if (Output != ConsoleOutput::PlainStream && destination.SameTerminalAs(Out.Fd)) {
        if (OnScreen()) {
            Prepare();
            BecomeStream(false);
            Flush();
        }
        ScreenWhenTall = false;
    }
}

void ConsoleState::StartCopy() { Copying = true; }

void ConsoleState::StopCopy() { Copying = false; }

// A read of the keys that failed otherwise than by their end.
void ConsoleState::KeysFailed(int error) const {
    RaiseFromSystem(ErrorCode::DeviceIoError, FileCall::ReadKeys, InputRedirected ? "standard input" : "the keyboard",
                    error);
}

std::optional<std::string> ConsoleState::PollKey() {
    if (InputRedirected) {
        if (InputFd < 0) return std::nullopt;
        char byte = 0;
        switch (platform::ReadOneByte(InputFd, byte)) {
        case platform::ReadResult::Read: return std::string(1, byte);
        case platform::ReadResult::Failed: KeysFailed(errno);
        case platform::ReadResult::Nothing:
        case platform::ReadResult::End: break;
        }
        return std::nullopt;
    }
    Prepare();
    Flush();
    // Keys are read in the foreground only: until then the run stops as a
    // job does that reads in the background.
    if (!platform::InForeground(InputFd)) {
        platform::WaitForForeground(InputFd, true);
        return std::string();
    }
    const platform::ReadResult read = platform::ReadWaiting(InputFd, Typed);
    if (read == platform::ReadResult::Failed) KeysFailed(errno);
    if (read == platform::ReadResult::End && Typed.empty())
        return std::nullopt;  // the keyboard's terminal is gone
    if (Typed.empty()) return std::string();
    platform::DecodedKey key = platform::DecodeKey(Typed, false);
    // An escape sequence arrives whole within moments; a lone ESC does not
    // go on.
    while (key.Length == 0 && platform::WaitForInput(InputFd, SequenceWaitMs) &&
           platform::ReadWaiting(InputFd, Typed) == platform::ReadResult::Read)
        key = platform::DecodeKey(Typed, false);
    if (key.Length == 0) key = platform::DecodeKey(Typed, true);
    Typed.erase(0, key.Length);
    return key.Key;
}

void ConsoleState::TakeKeysFromTerminal() {
    if (!InputRedirected) return;
    const int terminal = platform::OpenControllingTerminal();
    InputFd = terminal;
    if (terminal < 0) return;
    InputRedirected = false;
    // The screen's terminal keeps the one set of saved settings, so that
    // they are given back as they were found.
    if (ScreenTerminal >= 0 && platform::SameTerminal(Out.Fd, terminal)) {
        platform::SetTerminalUse(ScreenTerminal, terminal, platform::TerminalUse::Keyboard);
        // One terminal again: taken back as the keyboard after a stop, and
        // what comes with a cursor report is kept as typed.
        KeyboardShared = true;
        AnswerFd = terminal;
    } else {
        KeyboardTerminal = platform::TakeTerminal(terminal, platform::TerminalUse::Keyboard);
    }
}

std::optional<std::string> ConsoleState::NextKey() {
    // A resize or a continue that lands after the poll has looked at them
    // waits for the wait and ends it, so the next poll acts on it.
    const platform::WakeSignalsHeld held;
    for (;;) {
        std::optional<std::string> key = PollKey();
        if (!key || !key->empty()) return key;
        if (Typed.empty()) platform::WaitForInputOrSignal(InputFd, held, ResizePending ? std::max(1LL, SettleLeftNs()) : -1);
    }
}

void ConsoleState::PromptForKey(std::string_view prompt) {
    if (!OnScreen() || InputRedirected) return;
    WriteLine(prompt);
    // A keyboard that went away or fails ends the wait as a key does.
    try {
        (void)NextKey();
    } catch (const Failure&) {
    }
}

std::optional<platform::FileIdentity> ConsoleState::KeysFromFile() const {
    if (!InputRedirected || InputFd < 0) return std::nullopt;
    return platform::IdentityOfDescriptor(InputFd);
}

}  // namespace peldra
