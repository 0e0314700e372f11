// Following the terminal: resizes, stops and continues, noted as they come
// and acted on together, in the foreground.
//
// 1. Nothing is acted on while the run is in the background: the events
//    wait for the foreground and are acted on there once.
// 2. A resize is acted on once the size has held for a display interval
//    since it was last noted. The terminal is then asked its cursor and the
//    size it shows; the answer is not taken where another resize came after
//    the question, or (for a second at most from the first resize of the
//    series) where the size shown is not the size told or not the size
//    shown at the question before: the terminal is still being resized.
// 3. What the console does then is decided from what the terminal told and
//    where the model stands (DecideAfterEvents):
//    - under 3 rows a screen becomes a stream until it has 3 or more, and
//      then a screen again from a fresh row;
//    - a continue that finds the cursor where it was left changes nothing;
//    - after a stop, or where something else wrote on the screen, the
//      model starts again where the cursor stands and the line it keeps
//      (the question, the bar's line) is written again on a fresh row;
//    - the bar's line is written again whole after every resize, moved or
//      not: the run may not have seen every size the terminal took, at
//      which the terminal re-wrapped or cut it. Its pieces are cleared
//      first, found from the cursor (a terminal that re-wraps leaves it on
//      the last piece), and the line is written where the first piece
//      stands;
//    - elsewhere the model goes on as it was on the new size, or starts
//      again where the cursor stands.
#pragma once

#include "console/screen_model.h"
#include "platform/screen.h"

namespace peldra {

inline constexpr long long DisplayIntervalNs = 1'000'000'000LL / 30;

// What was noted and not yet acted on, and the settling of a series of
// resizes. Times come from the caller's clock, in nanoseconds.
class TerminalEvents {
public:
    void Note(const platform::ScreenEvent& event, long long now_ns);
    // A run that starts in the background starts as after a stop.
    void StartInBackground();
    // The terminals are to be taken again once in the foreground.
    void RetakeLater() { Retake = true; }
    bool Any() const { return Stop || Continue || Resize || Retake; }
    bool ResizePending() const { return Resize; }
    bool StopPending() const { return Stop; }
    bool ContinuePending() const { return Continue; }
    // How long the resize still has to hold; 0 where none is waiting.
    long long SettleLeftNs(long long now_ns) const;
    // Whether the terminals are to be taken again; asked once.
    bool TakeRetake();
    // Around the look at the terminal: a resize noted between the two
    // came after the question.
    void StartLook();
    bool ResizedDuringLook();
    // Whether what the terminal showed is to be taken: false while it is
    // still being resized (rule 2), and the series goes on; true, and all
    // is acted on, where it is. `again`: a resize came after the question.
    bool Settled(const platform::ScreenSize& told, const platform::ScreenSize& shown, bool again, long long now_ns);
    // The size the terminal showed at the question before.
    void SetShown(const platform::ScreenSize& shown) { ShownBefore = shown; }
    // All acted on, or nothing to act on.
    void Clear() { Stop = Continue = Resize = false; }

private:
    bool Stop = false;
    bool Continue = false;
    bool Resize = false;
    bool Retake = false;
    bool ResizeBefore = false;
    long long SeenNs = 0;
    long long StartNs = 0;
    platform::ScreenSize ShownBefore{0, 0};
};

// What the terminal told after the events, and what they were.
struct TerminalNow {
    platform::ScreenSize Size;
    platform::CursorPlace At;  // row 0: it did not tell
    bool Stopped = false;
    bool Continued = false;
};

// Where the console stands when it acts.
struct ConsoleNow {
    const ScreenModel* Model = nullptr;
    bool OnScreen = false;
    bool Touched = false;
    int TerminalRow = 0;
    int TerminalColumn = 0;
    bool ParkedOnBar = false;  // the terminal's cursor was left on the bar's line
    int AnchorRows = 0;        // the rows the line kept took
    bool BlankAboveAnchor = false;
};

enum class FollowAction {
    Unchanged,            // nothing changed that the model knows of
    BecomeStream,         // too few rows: a stream until there are 3
    BecomeScreen,         // rows enough again
    StartAgain,           // the model starts again at the cursor
    StartAgainAndRewrite, // ... and the line kept is written again on a fresh row
    KeepModel,            // the model goes on over the new size
    RedrawBarLine,        // the bar's line cleared and written again where it starts
};

struct FollowDecision {
    FollowAction Action = FollowAction::Unchanged;
    platform::CursorPlace At;  // where the terminal's cursor stands (the last row where it did not tell)
    // With RedrawBarLine: the line's first row, and the rows to clear.
    int FirstRow = 0;
    int ClearFrom = 0;
    int ClearTo = 0;
};

FollowDecision DecideAfterEvents(const TerminalNow& terminal, const ConsoleNow& console);

}  // namespace peldra
