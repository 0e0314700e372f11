#include "console/console.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "console/stream_text.h"
#include "platform/glyphs.h"
#include "platform/null_screen.h"

namespace peldra {

void Console::SetUpScreen(int width, int height, int row, int column) {
    Screen.SetUp(width, height, row, column, OnScreen());
    StreamColumn = 1;
}

Console::Console() : Driver(&platform::NullScreenDriver()), Screen(platform::ScreenDrawing(*Driver), false) {
    SetUpScreen(80, 25, 1, 1);
}

Console::Console(const ConsoleSetup& setup, platform::ScreenDriver& driver)
    : Driver(&driver),
      Output(setup.Output),
      CopyToError(setup.CopyToError),
      ErrorSharesOutput(setup.ErrorSharesOutput),
      Utf8(setup.Utf8),
      Screen(platform::ScreenDrawing(driver), setup.Utf8),
      InputRedirected(!setup.Keyboard),
      Throttle(setup.FrameIntervalNs) {
    SetUpScreen(setup.Width, setup.Height, setup.Row, setup.Column);
    Events.SetShown({Screen.Model().Width(), Screen.Model().Height()});
}

Console::Console(Console&&) noexcept = default;
Console& Console::operator=(Console&&) noexcept = default;
Console::~Console() = default;

Console Console::Open() { return Open(platform::OpenScreenDriver()); }

Console Console::Open(ConsoleTarget target) { return Open(platform::OpenScreenDriver(target)); }

Console Console::Open(std::unique_ptr<platform::ScreenDriver> driver) {
    const platform::ConsoleStreams streams = driver->Streams();
    ConsoleSetup setup;
    setup.Keyboard = streams.Keyboard;
    // What is shown on a plain stream is copied to standard error where
    // that is a terminal.
    setup.CopyToError = !streams.OutputTerminal && streams.ErrorTerminal;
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
        Console console(setup, kept);
        console.OwnDriver = std::move(driver);
        kept.Take(false);
        // Started in the background: the keyboard is taken once the run is
        // in the foreground.
        if (setup.Output == ConsoleOutput::TerminalStream && !console.Foreground()) console.Events.RetakeLater();
        return console;
    }
    setup.Output = ConsoleOutput::Screen;
    setup.FrameIntervalNs = DisplayIntervalNs;
    Console console(setup, kept);
    console.OwnDriver = std::move(driver);
    kept.Take(true);
    // In the background nothing is asked: the terminal is the shell's. The
    // run starts there as after a stop: the terminals are taken and the
    // model starts where the cursor stands once it is in the foreground.
    platform::CursorPlace at{};
    if (console.Foreground()) {
        at = console.AskCursor(size);
    } else {
        console.Events.StartInBackground();
    }
    if (at.Row == 0) at = {size.Height, 1};  // counts as on the last row
    console.SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    console.Events.SetShown(size);
    return console;
}

void Console::Close() {
    FrameDepth = 0;
    // In the background the run ends without a word to the terminal: what
    // it kept there is dropped.
    if (Foreground()) {
        Prepare();
        Flush();
    }
    Held.Drop();
    Anchor.DropHeld();
    Driver->Close();
}

void Console::ComposeItem(std::string_view text, bool end_line) {
    const int width = Screen.Model().Width();
    if (Copying && Output == ConsoleOutput::PlainStream && CopyToError) {
        std::string copy;
        ComposeStream(text, end_line, true, Utf8, width, CopyColumn, copy);
        Driver->SendToError(copy);
    }
    if (!OnScreen()) {
        std::string bytes;
        ComposeStream(text, end_line, Output != ConsoleOutput::PlainStream, Utf8, width, StreamColumn, bytes);
        Driver->Send(bytes);
    } else {
        Screen.PutItem(text, end_line);
    }
}

// The terminal gets back on every way out the cursor where the model left
// it; what else it gets back is the driver's.
void Console::Flush() {
    if (FrameDepth > 0) return;
    // A bar's line still kept in the background is not on the screen yet.
    ParkedOnBar = Screen.Park(Anchor.BarShown());
    Screen.LeaveCursor();
    Driver->Flush();
}

// Where the terminal's cursor stands, within the screen; row 0 where it
// did not tell.
platform::CursorPlace Console::AskCursor(const platform::ScreenSize& size) {
    const platform::CursorPlace at = Driver->AskCursor();
    if (at.Row > 0) return {std::min(at.Row, size.Height), std::min(at.Column, size.Width)};
    return {};
}

void Console::WriteItem(std::string_view text, bool end_line) {
    // In the background only the question and a failure's message wait for
    // the foreground; the rest is kept for it.
    if (Output != ConsoleOutput::PlainStream && !Copying && !Foreground()) {
        Held.Keep(text, end_line);
        return;
    }
    Prepare();
    ComposeItem(text, end_line);
    Flush();
}

void Console::WriteText(std::string_view text) { WriteItem(text, false); }

void Console::WriteLine(std::string_view text) { WriteItem(text, true); }

long Console::ShownLength(std::string_view text) const {
    if (Output == ConsoleOutput::PlainStream) return static_cast<long>(text.size());
    return platform::ShownWidth(text, Utf8);
}

void Console::SetAnchor(std::vector<std::string> items, bool bar) {
    // Set after text kept in the background: measured where that lands.
    Anchor.Set(std::move(items), bar, Held.Count());
    if (Anchor.HeldAt() == 0) MeasureAnchor();
}

// The anchor's items from the cursor on, then the line's end.
void Console::WriteAnchor() {
    if (Anchor.Empty()) return;
    for (const std::string& item : Anchor.Line()) Screen.PutItem(item, false);
    Screen.NewLine();
    Anchor.Written(Screen.Model().Width(), Utf8);
}

void Console::ShowBar(long column, int filled, int field) {
    if (!OnScreen()) {
        // A stream shows the text kept in the background as soon as the run
        // is in the foreground again.
        if (!Held.Empty()) FollowTerminal();
        return;
    }
    FollowTerminal();
    BarColumn = column;
    BarFilled = filled;
    BarField = field;
    BarWaiting = true;
    if (Events.ResizePending()) return;  // drawn once the resize has held
    if (!Held.Empty()) return;           // drawn after its line, in the foreground
    if (Throttle.Throttled()) {
        const long long now = Driver->NowNs();
        if (!Throttle.Allows(now)) return;
        // Drawn once the run is in the foreground again.
        if (!Foreground()) return;
        Throttle.Drawn(now);
    }
    DrawWaitingBar();
    Flush();
}

void Console::DrawWaitingBar() {
    // The bar's line may still be among the text kept in the background.
    if (!BarWaiting || Events.ResizePending() || !Held.Empty() || !Foreground()) return;
    BarWaiting = false;
    const ScreenModel& model = Screen.Model();
    const long column = BarColumn;
    const int row = model.CursorRow() - 1;
    if (!OnScreen() || row < 1 || column > model.Width()) return;
    const long room = model.Width() - column + 1;
    const long filled = std::min<long>(BarFilled, room);
    const long blanks = std::min<long>(BarField - BarFilled, room - filled);
    ++FrameDepth;
    Screen.MoveTo(row, static_cast<int>(column));
    Screen.PutItem(std::string(static_cast<std::size_t>(filled), FilledCell), false);
    Screen.PutItem(std::string(static_cast<std::size_t>(blanks), ' '), true);
    --FrameDepth;
}

// Until `source` has bytes: what changed outside is followed, and the
// bar's latest state drawn as soon as the display interval lets it.
void Console::WaitForSource(const platform::FileHandle& source) {
    for (;;) {
        FollowTerminal();
        long long wait_ns = -1;
        const bool foreground = Foreground();
        if (!foreground && (Events.StopPending() || Events.ContinuePending() || Events.ResizePending() ||
                            BarWaiting || !Held.Empty())) {
            // A job brought back to the foreground while it runs gets no
            // signal: it looks again each display interval.
            wait_ns = DisplayIntervalNs;
        } else if (Events.ResizePending()) {
            wait_ns = std::max(1LL, SettleLeftNs());
        } else if (BarWaiting) {
            const long long now = Driver->NowNs();
            const long long left = Throttle.LeftNs(now);
            if (left > 0) {
                wait_ns = left;
            } else {
                Throttle.Drawn(now);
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

void Console::WatchDestination(const platform::FileHandle& destination) {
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

void Console::WriteToError(std::string_view text) {
    Driver->SendToError(text);
    Flush();
}

}  // namespace peldra
