#include "console/console.h"

#include <time.h>

#include <algorithm>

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
    platform::AppendCursorTo(Frame, row, column);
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
// row 0 where it did not tell.
platform::CursorPosition ConsoleState::AskCursor(const platform::ScreenSize& size) {
    if (AnswerFd >= 0) {
        std::string typed;
        const platform::CursorPosition at =
            platform::QueryCursor(Out.Fd, AnswerFd, typed, CursorReportWaitMs);
        if (AnswerFd == InputFd) Typed += typed;
        if (at.Row > 0) return {std::min(at.Row, size.Height), std::min(at.Column, size.Width)};
    }
    return {};
}

// Too few rows for a text area and a reserved row: the screen is given
// back and the rest of the run is written as a stream.
void ConsoleState::BecomeStream() {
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
    BarWaiting = false;
    Anchor.clear();
    AnchorHoldsBar = false;
    ParkedOnBar = false;
    SetUpScreen(80, 25, 1, 1);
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
            platform::SetTerminalUse(fd, use);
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
        for (int r = 1; r <= Height; ++r)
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
    for (const std::string& item : Anchor) ComposeScreenItem(item, false);
    if (!Anchor.empty()) NewLine();
}

// Acts on a resize, a stop or a continue since the last console operation.
void ConsoleState::FollowTerminal() {
    if (FrameDepth > 0) return;
    const bool stopped = platform::StoppedSinceLastAsked();
    const bool continued = platform::ContinuedSinceLastAsked();
    const bool resized = platform::ResizedSinceLastAsked();
    if (!stopped && !continued && !resized) return;
    if (stopped || continued) TakeTerminalsAgain();
    if (!OnScreen() || ScreenTerminal < 0) return;

    const platform::ScreenSize size = platform::TerminalSize(Out.Fd);
    if (size.Height < 3) {
        BecomeStream();
        Flush();
        return;
    }
    platform::CursorPosition at = AskCursor(size);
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
        if (same_size) {
            // Something else wrote on the screen.
            StartAgainAt(size, at.Row, at.Column, true);
        } else if (in_place && end <= size.Width && Row < size.Height && Column <= size.Width + 1) {
            KeepModel(size);
        } else if (ParkedOnBar) {
            // The bar's line moved or was re-wrapped: its pieces are the
            // run's own, cleared before it is written again where it starts.
            const int first = FirstRowOfBarLine(at, end, size.Width);
            SetUpScreen(size.Width, size.Height, first, 1);
            for (int row = first; row <= std::min(at.Row, Height); ++row) ClearRow(row);
            TouchScreen();
            for (const std::string& item : Anchor) ComposeScreenItem(item, false);
            NewLine();
        } else {
            StartAgainAt(size, at.Row, at.Column, false);
        }
    }
    if (BarField > 0) BarWaiting = true;
    DrawWaitingBar();
    Flush();
}

void ConsoleState::DrawWaitingBar() {
    if (!BarWaiting) return;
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

// Before anything else reaches the terminal: what changed outside, then
// the bar's latest state.
void ConsoleState::Prepare() {
    FollowTerminal();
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
    platform::CursorPosition at = console.AskCursor(size);
    if (at.Row == 0) at = {size.Height, 1};  // counts as on the last row
    console.SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    return console;
}

ConsoleState ConsoleState::Open(ConsoleTarget target) {
    return target == ConsoleTarget::StandardError ? Open(0, 2, 2) : Open();
}

void ConsoleState::Close() {
    FrameDepth = 0;
    Prepare();
    Flush();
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
        if (BarWaiting) {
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
}

void ConsoleState::StartCopy() { Copying = true; }

void ConsoleState::StopCopy() { Copying = false; }

std::optional<std::string> ConsoleState::PollKey() {
    if (InputRedirected) {
        char byte = 0;
        if (platform::ReadOneByte(InputFd, byte) != platform::ReadResult::Read) return std::nullopt;
        return std::string(1, byte);
    }
    Prepare();
    Flush();
    if (platform::ReadWaiting(InputFd, Typed) == platform::ReadResult::End && Typed.empty())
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
        platform::SetTerminalUse(terminal, platform::TerminalUse::Keyboard);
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
        if (Typed.empty()) platform::WaitForInputOrSignal(InputFd, held);
    }
}

void ConsoleState::PromptForKey(std::string_view prompt) {
    if (!OnScreen() || InputRedirected) return;
    WriteLine(prompt);
    // A keyboard that went away ends the wait as a key does.
    (void)NextKey();
}

std::optional<platform::FileIdentity> ConsoleState::KeysFromFile() const {
    if (!InputRedirected || InputFd < 0) return std::nullopt;
    return platform::IdentityOfDescriptor(InputFd);
}

}  // namespace peldra
