#include "console/console.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/common.h"
#include "platform/raise.h"
#include "platform/glyphs.h"

namespace peldra {

namespace {

constexpr char32_t UnknownCell = 0xFFFFFFFF;
// The right half of a character two cells wide.
constexpr char32_t WideTail = 0xFFFFFFFE;
// A character followed by marks or joiners: never taken for the same.
constexpr char32_t Sequence = 0xFFFFFFFD;
constexpr long long DisplayIntervalNs = 1'000'000'000LL / 30;
constexpr char FilledCell = '\xFE';

// Where a console that was never opened writes: nowhere.
class Nowhere final : public platform::ScreenDriver {
public:
    platform::ConsoleStreams Streams() const override { return {}; }
    void Take(bool) override {}
    void Close() override {}
    platform::ScreenSize Size() override { return {}; }
    platform::CursorPlace AskCursor() override { return {}; }
    void Put(std::string_view, int) override {}
    void MoveCursor(int, int) override {}
    void SetTextArea(int, int) override {}
    void Scroll() override {}
    void ClearToEndOfRow() override {}
    void ShowCursor(bool) override {}
    void LeaveCursorAt(int, int) override {}
    void Release() override {}
    void Send(std::string_view) override {}
    void SendToError(std::string_view) override {}
    void Flush() override {}
    platform::ScreenEvent Wait(const platform::WaitFor& what) override {
        if (what.Keys) return {platform::ScreenEventKind::InputEnded, {}, false};
        if (what.Source != nullptr) return {platform::ScreenEventKind::SourceReady, {}, false};
        return {};
    }
    long long NowNs() override { return 0; }
    std::optional<platform::FileIdentity> KeysFromFile() const override { return std::nullopt; }
    bool TakeKeysFromTerminal() override { return false; }
};

platform::ScreenDriver& NowhereDriver() {
    static Nowhere nowhere;
    return nowhere;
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
int FirstRowOfBarLine(const platform::CursorPlace& at, int end, int width) {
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
        Driver->MoveCursorFrom(TerminalRow, row, column);
    } else {
        Driver->MoveCursor(row, column);
    }
    TerminalRow = row;
    TerminalColumn = column;
}

// Rows 2 to Height - 1 move up one row, the bottom row of the text area
// becomes blank, the last row stays.
void ConsoleState::ScrollTextArea() {
    const int bottom = Height - 1;
    if (TerminalRow != bottom) PlaceTerminalCursor(bottom, 1);
    Driver->Scroll();
    TerminalColumn = 1;
    const auto width = static_cast<std::ptrdiff_t>(Width);
    const auto first = Cells.begin();
    std::copy(first + width, first + width * bottom, first);
    std::fill(first + width * (bottom - 1), first + width * bottom, U' ');
}

// Blanks a row on the terminal and in the model.
void ConsoleState::ClearRow(int row) {
    PlaceTerminalCursor(row, 1);
    Driver->ClearToEndOfRow();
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
    Driver->ShowCursor(false);
    Driver->SetTextArea(1, Height - 1);
    TerminalRow = 1;  // setting the text area homes the cursor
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
        std::string glyph;
        platform::AppendShown(glyph, text, shown);
        Driver->Put(glyph, width);
        cell = code;
        if (width == 2) Cell(row, column + 1) = WideTail;
        // Nothing wraps by itself: the terminal's cursor stays in the last
        // column.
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
    if (Copying && Output == ConsoleOutput::PlainStream && ErrorTerminal) {
        std::string copy;
        ComposeStream(text, end_line, true, CopyColumn, copy);
        Driver->SendToError(copy);
    }
    if (!OnScreen()) {
        std::string bytes;
        ComposeStream(text, end_line, Output != ConsoleOutput::PlainStream, StreamColumn, bytes);
        Driver->Send(bytes);
    } else {
        ComposeScreenItem(text, end_line);
    }
}

// The terminal's cursor goes where it tells, after a resize, what the
// terminal did: on the last cell shown on the bar's line while there is
// one, else at the model's cursor.
void ConsoleState::Park() {
    ParkedOnBar = false;
    if (!OnScreen() || !ScreenTouched) return;
    // A bar's line still kept in the background is not on the screen yet.
    if (AnchorHoldsBar && AnchorHeldAt == 0) {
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

// The terminal gets back on every way out the cursor where the model left
// it; what else it gets back is the driver's.
void ConsoleState::Flush() {
    if (FrameDepth > 0) return;
    Park();
    if (ScreenTouched && OnScreen()) Driver->LeaveCursorAt(Row, std::min(Column, Width));
    Driver->Flush();
}

// Where the terminal's cursor stands, within the screen; row 0 where it
// did not tell.
platform::CursorPlace ConsoleState::AskCursor(const platform::ScreenSize& size) {
    const platform::CursorPlace at = Driver->AskCursor();
    if (at.Row > 0) return {std::min(at.Row, size.Height), std::min(at.Column, size.Width)};
    return {};
}

// Too few rows for a text area and a reserved row, or the screen taken by
// the records: the screen is given back and the run is written as a
// stream; `for_now`: until the screen has rows enough again.
void ConsoleState::BecomeStream(bool for_now) {
    if (ScreenTouched) {
        Driver->Release();
        // The stream starts on a row of its own, below what the run drew:
        // the cursor stands on the bar's line or at the model's.
        if (ParkedOnBar || Column > 1) Driver->Send("\r\n");
    }
    Output = ConsoleOutput::TerminalStream;
    ScreenWhenTall = for_now;
    BarWaiting = false;
    ParkedOnBar = false;
    SetUpScreen(80, 25, 1, 1);
}

// Rows enough again: the screen is taken back on a fresh row, the line
// the bar stands on is written again there, and the bar goes on.
void ConsoleState::BecomeScreen(const platform::ScreenSize& size, platform::CursorPlace at) {
    const bool fresh_row = StreamColumn != 1;
    Output = ConsoleOutput::Screen;
    ScreenWhenTall = false;
    if (at.Row == 0) at = {size.Height, 1};
    SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    TouchScreen();
    if (fresh_row || Column != 1) NewLine();
    WriteAnchor();
    BlankAboveAnchor = false;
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
    // An anchor set in the background comes with the text kept there.
    if (AnchorHeldAt > 0) return;
    WriteAnchor();
    BlankAboveAnchor = false;  // the row above is the shell's
}

// Whether the run is in the foreground of the console's terminal.
bool ConsoleState::Foreground() const { return Driver->InForeground(); }

// How long a resize still has to hold before the terminal is asked; 0
// when none is waiting.
long long ConsoleState::SettleLeftNs() const {
    if (!ResizePending) return 0;
    return std::max(0LL, ResizeSeenNs + DisplayIntervalNs - Driver->NowNs());
}

// Acts on a resize, a stop or a continue since the last console operation.
void ConsoleState::FollowTerminal() {
    if (FrameDepth > 0) return;
    NoteWaiting();
    Act();
}

void ConsoleState::NoteWaiting() {
    for (;;) {
        const platform::ScreenEvent event = Driver->Wait({});
        if (event.Kind != platform::ScreenEventKind::Resized && event.Kind != platform::ScreenEventKind::Continued)
            return;
        Note(event);
    }
}

void ConsoleState::Note(const platform::ScreenEvent& event) {
    if (event.Kind == platform::ScreenEventKind::Resized) {
        if (!ResizePending) ResizeStartNs = Driver->NowNs();
        ResizePending = true;
        ResizeSeenNs = Driver->NowNs();
    } else if (event.Kind == platform::ScreenEventKind::Continued) {
        ContinuePending = true;
        RetakeDue = true;
        StopPending = StopPending || event.AfterStop;
    }
}

void ConsoleState::Follow(const platform::ScreenEvent& event) {
    Note(event);
    if (FrameDepth == 0) Act();
}

// Only in the foreground, and a resize once the size has held for a
// display interval, so that no cursor report of an earlier size is taken.
// The text kept in the background follows, from where the model stands
// then, and the bar's latest state after it.
void ConsoleState::Act() {
    if (!StopPending && !ContinuePending && !ResizePending && !RetakeDue && Held.empty()) return;
    if (!Foreground() || SettleLeftNs() > 0) return;
    const Followed followed = FollowScreen();
    if (followed == Followed::Unsettled) return;
    const bool held = WriteHeld();
    if (followed == Followed::Unchanged && !held) return;
    DrawWaitingBar();
    Flush();
}

ConsoleState::Followed ConsoleState::FollowScreen() {
    const bool stopped = StopPending;
    const bool continued = ContinuePending;
    if (RetakeDue) Driver->TakeAgain();
    RetakeDue = false;
    if (!(OnScreen() || ScreenWhenTall)) {
        StopPending = ContinuePending = ResizePending = false;
        return Followed::Unchanged;
    }
    const platform::ScreenSize told = Driver->Size();
    platform::ScreenSize size = Driver->ShownSize();
    platform::CursorPlace at = AskCursor(size);
    // A resize that came after the question may have moved what the answer
    // tells of; a terminal that shows another size than it has told, or
    // than it showed at the question before, is still being resized (a
    // window edge dragged). Asked again once the size has held, and taken
    // as shown after a second.
    const bool resized_again = [&] {
        const bool before = ResizePending;
        ResizePending = false;
        NoteWaiting();
        const bool again = ResizePending;
        ResizePending = before || again;
        return again;
    }();
    const bool in_time = Driver->NowNs() - ResizeStartNs < 1'000'000'000LL;
    const bool behind = (size.Width != told.Width || size.Height != told.Height) && in_time;
    const bool moving = (size.Width != ShownBefore.Width || size.Height != ShownBefore.Height) && in_time;
    ShownBefore = size;
    if (resized_again || (ResizePending && (behind || moving))) {
        ResizePending = true;
        ResizeSeenNs = Driver->NowNs();
        return Followed::Unsettled;
    }
    StopPending = ContinuePending = ResizePending = false;
    if (size.Height < 3) {
        if (!OnScreen()) return Followed::Unchanged;
        BecomeStream(true);
        return Followed::Changed;
    }
    if (!OnScreen()) {
        BecomeScreen(size, at);
        return Followed::Changed;
    }
    const bool same_size = size.Width == Width && size.Height == Height;
    // A terminal that tells nothing of its cursor has changed nothing known.
    if (at.Row == 0 && same_size && !stopped) return Followed::Unchanged;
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
        // After a resize the bar's line is written again where it stands,
        // even where the cursor tells nothing moved: the size acted on may
        // have come after others the run never got to see (a size that came
        // back to the model's among them), at which the terminal re-wrapped
        // or cut the line, or took a frame meant for another width.
        const bool redraw_bar = ParkedOnBar && !(same_size && continued);
        if (same_size && in_place && !redraw_bar) return Followed::Unchanged;  // nothing changed on the screen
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
        if (same_size && continued) {
            // Something else wrote on the screen.
            StartAgainAt(size, at.Row, at.Column, true);
        } else if (in_place && !ParkedOnBar && Row < size.Height && Column <= size.Width + 1) {
            KeepModel(size);
        } else if (ParkedOnBar) {
            // The bar's line, moved, re-wrapped or not: its pieces are the
            // run's own, cleared before it is written again where it starts,
            // whole on as few rows as the width lets it take.
            const int last = at.Row;
            const int first = std::max(1, FirstRowOfBarLine(at, end, size.Width) - rows_above);
            SetUpScreen(size.Width, size.Height, first, 1);
            // The run's own empty row above the line is cleared too: a frame
            // that reached the terminal while its rows moved may have left a
            // piece of the line there.
            const int top = BlankAboveAnchor && first > 1 ? first - 1 : first;
            for (int row = top; row <= std::min(last, Height); ++row) ClearRow(row);
            TouchScreen();
            WriteAnchor();
        } else {
            StartAgainAt(size, at.Row, at.Column, false);
        }
    }
    if (BarField > 0) BarWaiting = true;
    return Followed::Changed;
}

// The text kept in the background, as the run wrote it, from where the
// model stands; the anchor set among it is measured where it lands.
bool ConsoleState::WriteHeld() {
    if (Held.empty()) return false;
    const std::vector<HeldItem> held = std::move(Held);
    Held.clear();
    const std::size_t anchor_at = std::exchange(AnchorHeldAt, 0);
    for (std::size_t item = 0; item < held.size(); ++item) {
        ComposeItem(held[item].Text, held[item].EndLine);
        if (item + 1 == anchor_at) MeasureAnchor();
    }
    if (anchor_at > 0 && OnScreen() && BarField > 0) BarWaiting = true;
    return true;
}

void ConsoleState::DrawWaitingBar() {
    // The bar's line may still be among the text kept in the background.
    if (!BarWaiting || ResizePending || !Held.empty() || !Foreground()) return;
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
    if (Output != ConsoleOutput::PlainStream && !Foreground()) Driver->WaitForForeground(false);
    for (;;) {
        FollowTerminal();
        const long long left = SettleLeftNs();
        if (left <= 0 || !Foreground() || FrameDepth > 0) break;
        Note(Driver->Wait({false, nullptr, left}));
    }
    DrawWaitingBar();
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

ConsoleState::ConsoleState() : Driver(&NowhereDriver()) { SetUpScreen(80, 25, 1, 1); }

ConsoleState::ConsoleState(const ConsoleSetup& setup, platform::ScreenDriver& driver)
    : Driver(&driver),
      Output(setup.Output),
      ErrorTerminal(setup.ErrorTerminal),
      ErrorSharesOutput(setup.ErrorSharesOutput),
      Utf8(setup.Utf8),
      InputRedirected(!setup.Keyboard),
      FrameIntervalNs(setup.FrameIntervalNs) {
    SetUpScreen(setup.Width, setup.Height, setup.Row, setup.Column);
    ShownBefore = {Width, Height};
}

ConsoleState::ConsoleState(ConsoleState&&) noexcept = default;
ConsoleState& ConsoleState::operator=(ConsoleState&&) noexcept = default;
ConsoleState::~ConsoleState() = default;

ConsoleState ConsoleState::Open() { return Open(platform::OpenScreenDriver()); }

ConsoleState ConsoleState::Open(std::unique_ptr<platform::ScreenDriver> driver) {
    const platform::ConsoleStreams streams = driver->Streams();
    ConsoleSetup setup;
    setup.Keyboard = streams.Keyboard;
    // What is shown on a plain stream is copied to standard error where
    // that is a terminal.
    setup.ErrorTerminal = !streams.OutputTerminal && streams.ErrorTerminal;
    setup.ErrorSharesOutput = streams.ErrorSharesOutput;
    setup.Utf8 = streams.Utf8;

    platform::ScreenSize size;
    bool screen = streams.TakesScreen;
    if (screen) {
        size = driver->Size();
        screen = size.Height >= 3;
    }
    platform::ScreenDriver& kept = *driver;
    if (!screen) {
        // A file, a pipe, a dumb or tiny terminal: a stream; the keys still
        // come without echo.
        setup.Output = streams.OutputTerminal ? ConsoleOutput::TerminalStream : ConsoleOutput::PlainStream;
        ConsoleState console(setup, kept);
        console.OwnDriver = std::move(driver);
        kept.Take(false);
        // Started in the background: the keyboard is taken once the run is
        // in the foreground.
        if (setup.Output == ConsoleOutput::TerminalStream && !console.Foreground()) console.RetakeDue = true;
        return console;
    }
    setup.Output = ConsoleOutput::Screen;
    setup.FrameIntervalNs = DisplayIntervalNs;
    ConsoleState console(setup, kept);
    console.OwnDriver = std::move(driver);
    kept.Take(true);
    // In the background nothing is asked: the terminal is the shell's. The
    // run starts there as after a stop: the terminals are taken and the
    // model starts where the cursor stands once it is in the foreground.
    platform::CursorPlace at{};
    if (console.Foreground()) {
        at = console.AskCursor(size);
    } else {
        console.StopPending = true;
        console.RetakeDue = true;
    }
    if (at.Row == 0) at = {size.Height, 1};  // counts as on the last row
    console.SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    console.ShownBefore = size;
    return console;
}

ConsoleState ConsoleState::Open(ConsoleTarget target) { return Open(platform::OpenScreenDriver(target)); }

void ConsoleState::Close() {
    FrameDepth = 0;
    // In the background the run ends without a word to the terminal: what
    // it kept there is dropped.
    if (Foreground()) {
        Prepare();
        Flush();
    }
    Held.clear();
    AnchorHeldAt = 0;
    Driver->Close();
}

void ConsoleState::WriteItem(std::string_view text, bool end_line) {
    // In the background only the question and a failure's message wait for
    // the foreground; the rest is kept for it.
    if (Output != ConsoleOutput::PlainStream && !Copying && !Foreground()) {
        Held.push_back({std::string(text), end_line});
        return;
    }
    Prepare();
    ComposeItem(text, end_line);
    Flush();
}

void ConsoleState::WriteText(std::string_view text) { WriteItem(text, false); }

void ConsoleState::WriteLine(std::string_view text) { WriteItem(text, true); }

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
        Raise(ErrorCode::IllegalFunctionCall, Operation::MoveCursor, "");
    TouchScreen();
    Row = row;
    Column = column;
    Flush();
}

void ConsoleState::ShowBar(long column, int filled, int field) {
    if (!OnScreen()) {
        // A stream shows the text kept in the background as soon as the run
        // is in the foreground again.
        if (!Held.empty()) FollowTerminal();
        return;
    }
    FollowTerminal();
    BarColumn = column;
    BarFilled = filled;
    BarField = field;
    BarWaiting = true;
    if (ResizePending) return;  // drawn once the resize has held
    if (!Held.empty()) return;  // drawn after its line, in the foreground
    if (FrameIntervalNs > 0) {
        const long long now = Driver->NowNs();
        if (BarDrawnNs != 0 && now - BarDrawnNs < FrameIntervalNs) return;
        // Drawn once the run is in the foreground again.
        if (!Foreground()) return;
        BarDrawnNs = now;
    }
    DrawWaitingBar();
    Flush();
}

// Until `source` has bytes: what changed outside is followed, and the
// bar's latest state drawn as soon as the display interval lets it.
void ConsoleState::WaitForSource(const platform::FileHandle& source) {
    for (;;) {
        FollowTerminal();
        long long wait_ns = -1;
        const bool foreground = Foreground();
        if (!foreground && (StopPending || ContinuePending || ResizePending || BarWaiting || !Held.empty())) {
            // A job brought back to the foreground while it runs gets no
            // signal: it looks again each display interval.
            wait_ns = DisplayIntervalNs;
        } else if (ResizePending) {
            wait_ns = std::max(1LL, SettleLeftNs());
        } else if (BarWaiting) {
            const long long now = Driver->NowNs();
            const long long left = BarDrawnNs + FrameIntervalNs - now;
            if (left > 0) {
                wait_ns = left;
            } else {
                BarDrawnNs = now;
                DrawWaitingBar();
                Flush();
            }
        }
        const platform::ScreenEvent event = Driver->Wait({false, &source, wait_ns});
        switch (event.Kind) {
        case platform::ScreenEventKind::SourceReady: return;
        case platform::ScreenEventKind::Resized:
        case platform::ScreenEventKind::Continued: Follow(event); break;
        default: break;
        }
    }
}

void ConsoleState::SetAnchor(std::vector<std::string> items, bool bar) {
    Anchor = std::move(items);
    AnchorHoldsBar = bar && !Anchor.empty();
    // Set after text kept in the background: measured where that lands.
    AnchorHeldAt = Held.size();
    AnchorRows = 0;
    BlankAboveAnchor = false;
    if (AnchorHeldAt == 0) MeasureAnchor();
}

void ConsoleState::MeasureAnchor() {
    AnchorRows = Anchor.empty() || !OnScreen() ? 0 : RowsTaken(Anchor, Width);
    // Whether the row above the line is the empty one the run left before
    // it (nothing the run drew shows there).
    BlankAboveAnchor = false;
    const int above = CursorRow() - AnchorRows - 1;
    if (AnchorRows > 0 && above >= 1 && ScreenTouched) {
        BlankAboveAnchor = true;
        for (int column = 1; column <= Width; ++column)
            if (Cell(above, column) != U' ' && Cell(above, column) != UnknownCell) BlankAboveAnchor = false;
    }
}

void ConsoleState::WatchDestination(const platform::FileHandle& destination) {
    // The records are the screen's content from here on: no bar over them,
    // and the cursor stays where the last of them leaves it.
    if (Output == ConsoleOutput::PlainStream || !Driver->Shows(destination)) return;
    if (OnScreen()) {
        Prepare();
        BecomeStream(false);
        Flush();
    }
    ScreenWhenTall = false;
}

void ConsoleState::StartCopy() { Copying = true; }

void ConsoleState::StopCopy() { Copying = false; }

void ConsoleState::WriteToError(std::string_view text) {
    Driver->SendToError(text);
    Flush();
}

// A read of the keys that failed otherwise than by their end.
void ConsoleState::KeysFailed(const platform::ScreenEvent& event) const {
    RaiseFromSystem(ErrorCode::DeviceIoError,
                    InputRedirected ? Operation::ReadStandardInput : Operation::ReadKeyboard, "", event.Error);
}

// Keys are read in the foreground only: until then the run stops as a job
// does that reads in the background.
void ConsoleState::WaitForKeysForeground() {
    if (!InputRedirected && !Foreground()) Driver->WaitForForeground(true);
}

std::optional<std::string> ConsoleState::PollKey() {
    if (!InputRedirected) {
        Prepare();
        Flush();
        WaitForKeysForeground();
    }
    // Redirected input is read one byte a key, waited for; a keyboard is
    // only looked at.
    const long long wait_ns = InputRedirected ? -1 : 0;
    for (;;) {
        const platform::ScreenEvent event = Driver->Wait({true, nullptr, wait_ns});
        if (event.Kind == platform::ScreenEventKind::IntervalEnded) return std::string();  // none waiting
        std::optional<std::string> key;
        if (KeyFrom(event, key)) return key;
    }
}

void ConsoleState::TakeKeysFromTerminal() {
    if (!InputRedirected) return;
    InputRedirected = !Driver->TakeKeysFromTerminal();
}

std::optional<std::string> ConsoleState::NextKey() {
    Prepare();
    Flush();
    for (;;) {
        WaitForKeysForeground();
        // A resize waits for its size to hold: the wait ends when it has.
        const long long wait_ns = ResizePending ? std::max(1LL, SettleLeftNs()) : -1;
        std::optional<std::string> key;
        if (KeyFrom(Driver->Wait({true, nullptr, wait_ns}), key)) return key;
    }
}

// What a wait for keys told: true where it is a key or the input's end,
// which `key` then holds (none for the end). A read that failed raises; a
// resize, a continue or the end of a wait for a size to hold is followed.
bool ConsoleState::KeyFrom(const platform::ScreenEvent& event, std::optional<std::string>& key) {
    switch (event.Kind) {
    case platform::ScreenEventKind::Key: key = event.Key; return true;
    case platform::ScreenEventKind::InputEnded: key.reset(); return true;
    case platform::ScreenEventKind::InputFailed: KeysFailed(event);
    case platform::ScreenEventKind::IntervalEnded: Act(); break;
    case platform::ScreenEventKind::Resized:
    case platform::ScreenEventKind::Continued: Follow(event); break;
    default: return false;
    }
    DrawWaitingBar();
    Flush();
    return false;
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
    if (!InputRedirected) return std::nullopt;
    return Driver->KeysFromFile();
}

}  // namespace peldra
