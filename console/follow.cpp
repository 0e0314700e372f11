#include "console/follow.h"

#include <algorithm>
#include <utility>

namespace peldra {

namespace {

constexpr long long SettleLimitNs = 1'000'000'000LL;

bool SameSize(const platform::ScreenSize& a, const platform::ScreenSize& b) {
    return a.Width == b.Width && a.Height == b.Height;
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

// The rows of the bar's line above the one the cursor was left on, as the
// terminal shows them now at `width`: each of them one row, or more where
// the terminal re-wrapped it at a narrower width.
int RowsAboveBarRow(const ConsoleNow& console, int width) {
    int rows = 0;
    const int bar_row = console.Model->CursorRow() - 1;
    for (int row = bar_row - 1; row > bar_row - console.AnchorRows && row >= 1; --row) {
        const int shown = console.Model->LastShown(row);
        rows += shown > width ? (shown + width - 1) / width : 1;
    }
    return rows;
}

FollowDecision Decided(FollowAction action, platform::CursorPlace at) {
    FollowDecision decision;
    decision.Action = action;
    decision.At = at;
    return decision;
}

// The bar's line, moved, re-wrapped or not: its pieces are the run's own,
// cleared before it is written again where it starts. The run's own empty
// row above the line is cleared too: a frame that reached the terminal
// while its rows moved may have left a piece of the line there.
FollowDecision RedrawBarLine(const TerminalNow& terminal, const ConsoleNow& console, platform::CursorPlace at) {
    FollowDecision decision = Decided(FollowAction::RedrawBarLine, at);
    const int width = terminal.Size.Width;
    const int above = RowsAboveBarRow(console, width);
    decision.FirstRow = std::max(1, FirstRowOfBarLine(at, console.TerminalColumn, width) - above);
    decision.ClearFrom =
        console.BlankAboveAnchor && decision.FirstRow > 1 ? decision.FirstRow - 1 : decision.FirstRow;
    decision.ClearTo = std::min(at.Row, std::clamp(terminal.Size.Height, 3, 255));
    return decision;
}

// A screen that was drawn on, after a resize or a continue without a stop.
FollowDecision AfterResize(const TerminalNow& terminal, const ConsoleNow& console, platform::CursorPlace at) {
    const ScreenModel& model = *console.Model;
    const bool same_size = terminal.Size.Width == model.Width() && terminal.Size.Height == model.Height();
    const bool in_place = at.Row == console.TerminalRow && at.Column == console.TerminalColumn;
    // The bar's line is written again where it stands even where the cursor
    // tells nothing moved: the size acted on may have come after others the
    // run never got to see (one that came back to the model's among them).
    const bool redraw_bar = console.ParkedOnBar && !(same_size && terminal.Continued);
    if (same_size && in_place && !redraw_bar) return Decided(FollowAction::Unchanged, at);
    // Something else wrote on the screen.
    if (same_size && terminal.Continued) return Decided(FollowAction::StartAgainAndRewrite, at);
    if (in_place && !console.ParkedOnBar && model.Row() < terminal.Size.Height &&
        model.Column() <= terminal.Size.Width + 1)
        return Decided(FollowAction::KeepModel, at);
    if (console.ParkedOnBar) return RedrawBarLine(terminal, console, at);
    return Decided(FollowAction::StartAgain, at);
}

}  // namespace

void TerminalEvents::Note(const platform::ScreenEvent& event, long long now_ns) {
    if (event.Kind == platform::ScreenEventKind::Resized) {
        if (!Resize) StartNs = now_ns;
        Resize = true;
        SeenNs = now_ns;
    } else if (event.Kind == platform::ScreenEventKind::Continued) {
        Continue = true;
        Retake = true;
        Stop = Stop || event.AfterStop;
    }
}

void TerminalEvents::StartInBackground() {
    Stop = true;
    Retake = true;
}

long long TerminalEvents::SettleLeftNs(long long now_ns) const {
    if (!Resize) return 0;
    return std::max(0LL, SeenNs + DisplayIntervalNs - now_ns);
}

bool TerminalEvents::TakeRetake() { return std::exchange(Retake, false); }

void TerminalEvents::StartLook() {
    ResizeBefore = Resize;
    Resize = false;
}

bool TerminalEvents::ResizedDuringLook() {
    const bool again = Resize;
    Resize = ResizeBefore || again;
    return again;
}

bool TerminalEvents::Settled(const platform::ScreenSize& told, const platform::ScreenSize& shown, bool again,
                             long long now_ns) {
    const bool in_time = now_ns - StartNs < SettleLimitNs;
    const bool behind = !SameSize(shown, told) && in_time;
    const bool moving = !SameSize(shown, ShownBefore) && in_time;
    ShownBefore = shown;
    if (again || (Resize && (behind || moving))) {
        Resize = true;
        SeenNs = now_ns;
        return false;
    }
    Clear();
    return true;
}

FollowDecision DecideAfterEvents(const TerminalNow& terminal, const ConsoleNow& console) {
    const platform::ScreenSize& size = terminal.Size;
    platform::CursorPlace at = terminal.At;
    if (size.Height < 3) return Decided(console.OnScreen ? FollowAction::BecomeStream : FollowAction::Unchanged, at);
    if (!console.OnScreen) return Decided(FollowAction::BecomeScreen, at);
    const ScreenModel& model = *console.Model;
    const bool same_size = size.Width == model.Width() && size.Height == model.Height();
    // A terminal that tells nothing of its cursor has changed nothing known.
    if (at.Row == 0 && same_size && !terminal.Stopped) return Decided(FollowAction::Unchanged, at);
    if (at.Row == 0) at = {size.Height, 1};
    // Nothing drawn since the model last started: it starts again.
    if (!console.Touched) return Decided(FollowAction::StartAgain, at);
    if (terminal.Stopped) {
        // The stop gave the screen back with the cursor at the model's.
        const bool untouched =
            same_size && at.Row == model.Row() && at.Column == std::min(model.Column(), model.Width());
        return Decided(untouched ? FollowAction::KeepModel : FollowAction::StartAgainAndRewrite, at);
    }
    return AfterResize(terminal, console, at);
}

}  // namespace peldra
