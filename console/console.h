// The console: everything shown and every key read pass through here. It
// is made of rooms of one job each, and this is the one the run sees:
//
//   screen_model  the screen's size, cursor and cells, pure
//   painter       the model's changes drawn through the driver
//   stream_text   the text as a stream, and its copy on standard error
//   follow        resizes, stops and continues, and what they ask for
//   anchor_line   the line written again where the terminal lost its place
//   held_text     the text kept while the run is in the background
//   console_keys  the keys (console_keys.cpp)
//   progress_bar  the bar, its glyph and how often it is drawn
//
// 1. Every WriteText or WriteLine is one item. An item longer than the room
//    left on the current line starts on a new line, unless the cursor is
//    already at column 1. The room is counted against the screen's width,
//    and against 80 columns on a redirected stream.
// 2. A text's bytes are shown, never obeyed: on a terminal each shows as
//    its character (platform/glyphs.h), so a name cannot ring, clear or
//    move anything; cells, not bytes, count for the fit rule. Only the
//    console's own line ends move the cursor.
// 3. The model decides where everything goes and the terminal follows,
//    through its driver (platform/screen.h): it is asked its size and
//    cursor at opening, and again only after a resize, a stop or a
//    continue (console/follow.h), acted on at the next console operation
//    or at once where the run waits for keys or for its source. The
//    terminal's cursor is left where it tells what the terminal did
//    meanwhile: on the last cell of the bar's line while there is one,
//    else at the model's cursor.
//    - In the background nothing is acted on, asked or drawn. The
//      question, a failure's message (what is written between StartCopy
//      and StopCopy) and keys wait for the foreground (the job stops, as on
//      writing or reading in the background). Other text (the banner, the
//      "Adding" line) is kept, in its order, and written once the run is in
//      the foreground, after what changed meanwhile is acted on; a run that
//      ends in the background drops it and ends without a word. The bar is
//      not drawn meanwhile, and a run that waits for its source looks each
//      display interval whether it is in the foreground again (a running
//      job brought back gets no signal).
//    The cursor is hidden from the first change of the screen to the
//    closing, where it is shown again where the model left it. Each
//    operation reaches the terminal at one flush; a frame groups several
//    into one.
// 4. Where the text goes is set once, at opening: a screen; a terminal
//    taken as a stream, where it cannot be driven as a screen or has fewer
//    than 3 rows; or a plain stream (a file, a pipe, another device). The
//    changes afterwards: a screen that shrinks below 3 rows first moves to
//    a fresh row and is a terminal taken as a stream until it has 3 rows or
//    more again, when it is a screen again from a fresh row, the bar's line
//    written there anew; a screen whose terminal is the destination (the
//    records are its content) is a stream from then on. A stream is
//    written as console/stream_text.h says; a failed write to it is
//    ignored.
// 5. Where standard output carries the records, the console is opened on
//    standard error instead, by the same rules.
// 6. When standard output is a plain stream but standard error is a
//    terminal, what is written between StartCopy and StopCopy (the
//    question, a failure's message) goes to standard error as well, as
//    plain text shown as in rule 2.
// 7. Keys (NextKey) are waited for without using the processor and taken
//    as soon as they are typed; with standard input redirected one byte is
//    a key. The end of the input is told to the caller, which ends the run
//    at once, as its normal end does; a read that fails otherwise raises
//    57. Keys are read in the foreground only. Ctrl-C is a key at the
//    keyboard. The cursor's position is only asked where the answer can be
//    read back; elsewhere the cursor counts as on the last row.
// 8. The progress bar reaches the terminal at most once a display interval
//    (console/progress_bar.h); the latest state is drawn before anything
//    else is written, at closing, and while the source keeps the run
//    waiting, as soon as its interval has passed. That wait takes resizes
//    and continues too.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/anchor_line.h"
#include "console/follow.h"
#include "console/held_text.h"
#include "console/painter.h"
#include "console/progress_bar.h"
#include "platform/file.h"
#include "platform/screen.h"

namespace peldra {

// Which standard stream the console writes to (rule 5).
using ConsoleTarget = platform::ScreenStream;

// Where the console's text goes (rule 4).
enum class ConsoleOutput {
    Screen,          // a terminal driven as a screen
    TerminalStream,  // a terminal written as a stream
    PlainStream,     // a file, a pipe or another device
};

// A console set up on a driver of the caller's, as Open sets one up on the
// standard streams after asking them what they are.
struct ConsoleSetup {
    ConsoleOutput Output = ConsoleOutput::PlainStream;
    // What is written between StartCopy and StopCopy is copied to standard
    // error (rule 6).
    bool CopyToError = false;
    // Standard error is the terminal that standard output is.
    bool ErrorSharesOutput = false;
    bool Utf8 = false;  // the terminal shows UTF-8
    // The screen's size, and the cursor's place at the start.
    int Width = 80;
    int Height = 25;
    int Row = 1;
    int Column = 1;
    // Keys come from a keyboard, or from redirected input (one byte a key,
    // waited for).
    bool Keyboard = false;
    // The least time between two frames of the bar; 0 draws every one.
    long long FrameIntervalNs = 0;
};

class Console {
public:
    // A console that writes nowhere, until one is opened.
    Console();
    // A console on `driver`, which outlives it.
    Console(const ConsoleSetup& setup, platform::ScreenDriver& driver);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    Console(Console&&) noexcept;
    Console& operator=(Console&&) noexcept;
    ~Console();

    // The console on the standard streams, its terminals taken for the run.
    static Console Open();
    // The console on `driver`, which it keeps, set up from what the driver
    // found, its terminals taken for the run.
    static Console Open(std::unique_ptr<platform::ScreenDriver> driver);
    // The console on the standard streams, drawn on `target`.
    static Console Open(ConsoleTarget target);
    // Gives the terminals back; the screen keeps what the run wrote.
    void Close();

    void WriteText(std::string_view text);
    void WriteLine(std::string_view text);
    int CursorRow() const { return Screen.Model().CursorRow(); }
    // The next key, waited for; never empty. None where the input has ended
    // (redirected input at its end, a keyboard that went away).
    [[nodiscard]] std::optional<std::string> NextKey();
    // On a screen with a keyboard: `prompt` as a line, then one key is
    // awaited (a keyboard that went away ends the wait). Elsewhere nothing
    // happens.
    void PromptForKey(std::string_view prompt);
    // The file that keys are read from, where standard input is redirected;
    // none where they come from a keyboard.
    std::optional<platform::FileIdentity> KeysFromFile() const;
    // From here on keys come from the controlling terminal, not from
    // standard input, which holds one of the run's own files; without a
    // controlling terminal the input counts as ended.
    void TakeKeysFromTerminal();

    // Returns once `source`, a device, has bytes or its data has ended;
    // meanwhile the bar's latest state is drawn once its display interval
    // has passed, and a resize or a continue is followed at once.
    void WaitForSource(const platform::FileHandle& source);
    // Where `destination` is the console's own terminal, the records are
    // the screen's content: the console writes on as a stream, from the
    // row the cursor stands on, and draws no bar.
    void WatchDestination(const platform::FileHandle& destination);

    // The bar: `filled` cells of FilledCell and blanks up to `field` cells
    // from `column` of the row above the cursor, cut at the screen's edge;
    // the cursor ends at column 1 below it. Nothing on a stream.
    void ShowBar(long column, int filled, int field);
    // The line just written, as its items, that is to be written again
    // where the terminal lost its place; `bar`: the bar stands on it (the
    // row above the cursor). No items: none.
    void SetAnchor(std::vector<std::string> items, bool bar);
    // The cells `text` takes where it is shown.
    long ShownLength(std::string_view text) const;

    // What is written from StartCopy to StopCopy is copied to standard
    // error where rule 6 asks for it.
    void StartCopy() { Copying = true; }
    void StopCopy() { Copying = false; }
    // Whether standard error is the terminal the console writes on.
    bool ErrorOnTheConsolesTerminal() const { return ErrorSharesOutput; }
    // `text` to standard error as it is, at once.
    void WriteToError(std::string_view text);

private:
    bool OnScreen() const { return Output == ConsoleOutput::Screen; }
    bool Foreground() const { return Driver->InForeground(); }
    long long SettleLeftNs() const { return Events.SettleLeftNs(Driver->NowNs()); }
    // The model's start on a screen of `width` by `height` with the cursor
    // at `row`, `column` (as the terminal told, or the last row when it did
    // not).
    void SetUpScreen(int width, int height, int row, int column);
    void ComposeItem(std::string_view text, bool end_line);
    void Flush();
    platform::CursorPlace AskCursor(const platform::ScreenSize& size);
    void BecomeStream(bool for_now);
    void BecomeScreen(const platform::ScreenSize& size, platform::CursorPlace at);
    void WriteAnchor();
    void KeepModel(const platform::ScreenSize& size);
    void StartAgainAt(const platform::ScreenSize& size, platform::CursorPlace at, bool rewrite);
    void RedrawBarLine(const platform::ScreenSize& size, const FollowDecision& decision);
    // Notes what the driver has to tell without waiting.
    void NoteWaiting();
    // Acts on what a wait told: a resize, a continue (after a stop or not).
    void Follow(const platform::ScreenEvent& event);
    // Acts on what was noted, in the foreground and once a resize held,
    // then writes the text kept meanwhile.
    void Act();
    // What Act finds of the terminal: still being resized, nothing changed
    // on the screen, or the model started again where the terminal stands.
    enum class Followed { Unsettled, Unchanged, Changed };
    Followed LookAtTerminal();
    Followed Apply(const FollowDecision& decision, const platform::ScreenSize& size);
    // Writes `text` as one item, or keeps it while the run is in the
    // background.
    void WriteItem(std::string_view text, bool end_line);
    // Writes the text kept in the background; false where there was none.
    bool WriteHeld();
    void MeasureAnchor() { Anchor.Measure(Screen.Model(), OnScreen(), Screen.Touched(), Utf8); }
    // Follows whatever happened since the last look.
    void FollowTerminal();
    void DrawWaitingBar();
    void Prepare();

    // The keys (console_keys.cpp).
    [[noreturn]] void KeysFailed(const platform::ScreenEvent& event) const;
    void WaitForKeysForeground();
    bool KeyFrom(const platform::ScreenEvent& event, std::optional<std::string>& key);

    std::unique_ptr<platform::ScreenDriver> OwnDriver;
    platform::ScreenDriver* Driver = nullptr;

    ConsoleOutput Output = ConsoleOutput::PlainStream;
    bool CopyToError = false;
    bool ErrorSharesOutput = false;
    bool Utf8 = false;

    Painter Screen;
    int StreamColumn = 1;
    bool InputRedirected = true;
    // The copy on standard error (rule 6).
    bool Copying = false;
    int CopyColumn = 1;
    // Held while FrameDepth > 0: what is composed reaches the terminal at
    // the flush that ends the frame.
    int FrameDepth = 0;

    AnchorLine Anchor;
    HeldText Held;
    // A screen that became a stream for want of rows, to be a screen again
    // once it has 3 or more.
    bool ScreenWhenTall = false;
    TerminalEvents Events;
    // Where the terminal's cursor was left after the last write: at the
    // model's cursor, or on the last cell shown on the bar's line, which
    // tells after a resize where the terminal put that line.
    bool ParkedOnBar = false;
    // The bar's latest state, and whether the terminal has yet to get it.
    long BarColumn = 0;
    int BarFilled = 0;
    int BarField = 0;
    bool BarWaiting = false;
    BarThrottle Throttle;
};

}  // namespace peldra
