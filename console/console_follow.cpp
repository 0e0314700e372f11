// The console acting on what its terminal did: resizes, stops and
// continues (console/follow.h decides; this carries it out), and the text
// kept in the background.
#include <algorithm>
#include <utility>

#include "console/console.h"

namespace peldra {

// Acts on a resize, a stop or a continue since the last console operation.
void Console::FollowTerminal() {
    if (FrameDepth > 0) return;
    NoteWaiting();
    Act();
}

void Console::NoteWaiting() {
    for (;;) {
        const platform::ScreenEvent event = Driver->Wait({});
        if (event.Kind != platform::ScreenEventKind::Resized && event.Kind != platform::ScreenEventKind::Continued)
            return;
        Events.Note(event, Driver->NowNs());
    }
}

void Console::Follow(const platform::ScreenEvent& event) {
    Events.Note(event, Driver->NowNs());
    if (FrameDepth == 0) Act();
}

// Only in the foreground, and a resize once the size has held for a
// display interval, so that no cursor report of an earlier size is taken.
// The text kept in the background follows, from where the model stands
// then, and the bar's latest state after it.
void Console::Act() {
    if (!Events.Any() && Held.Empty()) return;
    if (!Foreground() || SettleLeftNs() > 0) return;
    const Followed followed = LookAtTerminal();
    if (followed == Followed::Unsettled) return;
    const bool held = WriteHeld();
    if (followed == Followed::Unchanged && !held) return;
    DrawWaitingBar();
    Flush();
}

Console::Followed Console::LookAtTerminal() {
    const bool stopped = Events.StopPending();
    const bool continued = Events.ContinuePending();
    if (Events.TakeRetake()) Driver->TakeAgain();
    if (!(OnScreen() || ScreenWhenTall)) {
        Events.Clear();
        return Followed::Unchanged;
    }
    const platform::ScreenSize told = Driver->Size();
    const platform::ScreenSize size = Driver->ShownSize();
    const platform::CursorPlace at = AskCursor(size);
    // A resize that came after the question may have moved what the answer
    // tells of: asked again once the size has held.
    Events.StartLook();
    NoteWaiting();
    const bool again = Events.ResizedDuringLook();
    if (!Events.Settled(told, size, again, Driver->NowNs())) return Followed::Unsettled;
    const ConsoleNow now{&Screen.Model(), OnScreen(),   Screen.Touched(),   Screen.TerminalRow(),
                         Screen.TerminalColumn(), ParkedOnBar, Anchor.Rows(), Anchor.BlankAbove()};
    return Apply(DecideAfterEvents({size, at, stopped, continued}, now), size);
}

Console::Followed Console::Apply(const FollowDecision& decision, const platform::ScreenSize& size) {
    switch (decision.Action) {
    case FollowAction::Unchanged: return Followed::Unchanged;
    case FollowAction::BecomeStream: BecomeStream(true); return Followed::Changed;
    case FollowAction::BecomeScreen: BecomeScreen(size, decision.At); return Followed::Changed;
    case FollowAction::StartAgain: StartAgainAt(size, decision.At, false); break;
    case FollowAction::StartAgainAndRewrite: StartAgainAt(size, decision.At, true); break;
    case FollowAction::KeepModel: KeepModel(size); break;
    case FollowAction::RedrawBarLine: RedrawBarLine(size, decision); break;
    }
    if (BarField > 0) BarWaiting = true;
    return Followed::Changed;
}

// Too few rows for a text area and a reserved row, or the screen taken by
// the records: the screen is given back and the run is written as a
// stream; `for_now`: until the screen has rows enough again.
void Console::BecomeStream(bool for_now) {
    if (Screen.Touched()) {
        Driver->Release();
        // The stream starts on a row of its own, below what the run drew:
        // the cursor stands on the bar's line or at the model's.
        if (ParkedOnBar || Screen.Model().Column() > 1) Driver->Send("\r\n");
    }
    Output = ConsoleOutput::TerminalStream;
    ScreenWhenTall = for_now;
    BarWaiting = false;
    ParkedOnBar = false;
    SetUpScreen(80, 25, 1, 1);
}

// Rows enough again: the screen is taken back on a fresh row, the line
// the bar stands on is written again there, and the bar goes on.
void Console::BecomeScreen(const platform::ScreenSize& size, platform::CursorPlace at) {
    const bool fresh_row = StreamColumn != 1;
    Output = ConsoleOutput::Screen;
    ScreenWhenTall = false;
    if (at.Row == 0) at = {size.Height, 1};
    SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    Screen.Touch();
    if (fresh_row || Screen.Model().Column() != 1) Screen.NewLine();
    WriteAnchor();
    Anchor.NoBlankAbove();
    if (BarField > 0) BarWaiting = true;
}

// The model goes on as it was on a screen of the new size, with what it
// knows of the cells that are still there.
void Console::KeepModel(const platform::ScreenSize& size) {
    StreamColumn = 1;
    Screen.KeepOver(size.Width, size.Height);
}

// The model starts again at the terminal's cursor; the anchor, where there
// is one, is written again on a fresh row.
void Console::StartAgainAt(const platform::ScreenSize& size, platform::CursorPlace at, bool rewrite) {
    SetUpScreen(size.Width, size.Height, at.Row, at.Column);
    Screen.Touch();
    if (!rewrite) return;
    if (Screen.Model().Column() != 1) Screen.NewLine();
    // An anchor set in the background comes with the text kept there.
    if (Anchor.HeldAt() > 0) return;
    WriteAnchor();
    Anchor.NoBlankAbove();  // the row above is the shell's
}

// The bar's line, cleared where its pieces stand and written again whole
// where it starts, on as few rows as the width lets it take.
void Console::RedrawBarLine(const platform::ScreenSize& size, const FollowDecision& decision) {
    SetUpScreen(size.Width, size.Height, decision.FirstRow, 1);
    for (int row = decision.ClearFrom; row <= decision.ClearTo; ++row) Screen.ClearRow(row);
    Screen.Touch();
    WriteAnchor();
}

// The text kept in the background, as the run wrote it, from where the
// model stands; the anchor set among it is measured where it lands.
bool Console::WriteHeld() {
    if (Held.Empty()) return false;
    const std::vector<HeldItem> held = Held.Take();
    const std::size_t anchor_at = Anchor.TakeHeldAt();
    for (std::size_t item = 0; item < held.size(); ++item) {
        ComposeItem(held[item].Text, held[item].EndLine);
        if (item + 1 == anchor_at) MeasureAnchor();
    }
    if (anchor_at > 0 && OnScreen() && BarField > 0) BarWaiting = true;
    return true;
}

// Before anything else reaches the terminal: the foreground, waited for;
// a resize, waited for until it holds; what changed outside; then the
// bar's latest state.
void Console::Prepare() {
    if (Output != ConsoleOutput::PlainStream && !Foreground()) Driver->WaitForForeground(false);
    for (;;) {
        FollowTerminal();
        const long long left = SettleLeftNs();
        if (left <= 0 || !Foreground() || FrameDepth > 0) break;
        Events.Note(Driver->Wait({false, nullptr, left}), Driver->NowNs());
    }
    DrawWaitingBar();
}

}  // namespace peldra
