// The console: everything shown and every key read pass through here.
//
// 1. Every WriteText or WriteLine is one item. An item longer than the room
//    left on the current line starts on a new line, unless the cursor is
//    already at column 1. The room is counted against the screen's width,
//    and against 80 columns on a redirected stream.
// 2. The screen: rows 1 to Height - 1 are the text area, which scrolls;
//    the last row never scrolls and writing never moves the cursor onto
//    it. Filling a row leaves the column at Width + 1: the wrap waits for
//    the next character, so a line end after a full row leaves no empty
//    row. A run that starts on the last row writes from the row above it,
//    after the text area has scrolled once at the first touch.
// 3. A text's bytes are shown, never obeyed: on a terminal each shows as
//    its character (see platform/glyphs.h), so a name cannot ring, clear
//    or move anything; cells, not bytes, count for the fit rule. Only the
//    console's own line ends move the cursor.
// 4. The model decides where everything goes and the terminal follows,
//    through its driver (platform/screen.h): it is asked its size and
//    cursor at opening, and again only after a resize, a stop or a
//    continue, acted on at the next console operation or at once where the
//    run waits for keys or for its source. The terminal's cursor is left where it tells what the
//    terminal did meanwhile: on the last cell of the bar's line while there
//    is one, else at the model's cursor; within the text area it is moved
//    from where it stands, so a frame that reaches a terminal whose rows
//    moved still lands on its line.
//    - Nothing is acted on, asked or drawn while the run is in the
//      background, whether it started there or a stop sent it there: the
//      events wait for the foreground and are acted on there once. The
//      question, a failure's message (what is written between StartCopy
//      and StopCopy) and keys wait for the foreground (the job stops, as
//      on writing or reading in the background). Other text (the banner,
//      the "Adding" line) is kept, in its order, and written once the run
//      is in the foreground, as if it came there, after what changed
//      meanwhile is acted on; a run that ends in the background drops it
//      and ends without a word. The bar is not drawn meanwhile, and a run
//      that waits for its source looks each display interval whether it
//      is in the foreground again (a running job brought back gets no
//      signal).
//    - A resize is acted on once the size has held for a display
//      interval. The terminal is asked its cursor and the size it shows;
//      the answer is not taken where another resize came after the
//      question, or (for a second at most) where the size shown is not
//      the size told or not the size shown at the question before: the
//      terminal is still being resized.
//    - A continue that finds the cursor where it was left changes nothing.
//    - After a stop, or where something else wrote on the screen, the
//      question or the bar's line is written again on a fresh row below
//      whatever was written meanwhile.
//    - After a resize the scroll region is set for the new height and the
//      bar cut at the new width. The bar's line is written again whole
//      after every resize, moved or not: the run may not have seen every
//      size the terminal took (it may have come back to the model's), at
//      which the terminal re-wrapped or cut the line or took a frame meant
//      for another width. Its pieces are cleared first (found from the
//      cursor: a terminal that re-wraps leaves it on the last piece) and
//      the line is written where the first piece stands, on as few rows as
//      the width lets it take, so nothing the run drew earlier is left on
//      or below it, and the last row stays reserved. Elsewhere the model
//      takes the cursor's new place, so a re-wrapped question keeps the
//      empty row below it.
//    The cursor is hidden from the first change of the screen to the
//    closing, where it is shown again where the model left it. Only cells
//    whose glyph changes are drawn, and each operation reaches the
//    terminal at one flush; a frame groups several into one.
// 5. Where the text goes is set once, at opening: a screen; a terminal
//    taken as a stream, where it cannot be driven as a screen or has fewer
//    than 3 rows; or a plain stream (a file,
//    a pipe, another device). The changes afterwards: a screen that
//    shrinks below 3 rows first moves to a fresh row and is a terminal
//    taken as a stream until it has 3 rows or more again, when it is a
//    screen again from a fresh row, the bar's line written there anew; a
//    screen whose terminal is the destination (the records are its
//    content) is a stream from then on. On a stream CR and LF both go out as CR LF, the
//    stream keeps its own column, and nothing but the text and its line
//    ends is written. On a terminal the stream's bytes are shown as in rule 3; a
//    file or pipe gets them unchanged. A failed write to it is ignored.
// 5a. Where standard output carries the records, the console is opened on
//    standard error instead, by the same rules: a screen where it is a
//    terminal, a stream where it is not.
// 6. When standard output is a plain stream but standard error is a
//    terminal, what is
//    written between StartCopy and StopCopy (the question, a failure's
//    message) goes to standard error as well, as plain text shown as in
//    rule 3.
// 7. PollKey takes one key without waiting; with standard input redirected
//    it reads one byte, waiting for it (also where it was set not to
//    block). The end of the input is told to the caller, which ends the
//    run at once, as its normal end does; a read that fails otherwise
//    raises 57. Keys are read in the foreground only. Ctrl-C is a key at
//    the keyboard.
//    NextKey waits for a key without using the processor, and takes it as
//    soon as it is typed. The cursor's position is only asked where the
//    answer can be read back; elsewhere the cursor counts as on the last
//    row.
// 8. MoveCursor to a row outside 1 to Height or a column outside 1 to
//    Width raises 5 and changes nothing.
// 9. The progress bar reaches the terminal at most once a display interval
//    (1/30 s, by the driver's clock, read only when the bar changes); the
//    latest state is drawn before anything else is written, at closing,
//    and while a watched source keeps the run waiting, as soon as its
//    interval has passed. That wait takes resizes and continues too.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/glyphs.h"
#include "platform/screen.h"

namespace peldra {

// Which standard stream the console writes to (rule 5a).
using ConsoleTarget = platform::ScreenStream;

// Where the console's text goes (rule 5).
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
    // error, where the output is a plain stream and standard error a
    // terminal (rule 6).
    bool ErrorTerminal = false;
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

class ConsoleState {
public:
    // A console that writes nowhere, until one is opened.
    ConsoleState();
    // A console on `driver`, which outlives it.
    ConsoleState(const ConsoleSetup& setup, platform::ScreenDriver& driver);
    ConsoleState(const ConsoleState&) = delete;
    ConsoleState& operator=(const ConsoleState&) = delete;
    ConsoleState(ConsoleState&&) noexcept;
    ConsoleState& operator=(ConsoleState&&) noexcept;
    ~ConsoleState();

    // The console on the standard streams, its terminals taken for the run.
    static ConsoleState Open();
    // The console on `driver`, which it keeps, set up from what the driver
    // found, its terminals taken for the run.
    static ConsoleState Open(std::unique_ptr<platform::ScreenDriver> driver);
    // The console on the standard streams, drawn on `target`.
    static ConsoleState Open(ConsoleTarget target);
    // Gives the terminals back; the screen keeps what the run wrote.
    void Close();

    void WriteText(std::string_view text);
    void WriteLine(std::string_view text);
    int CursorRow() const;
    void MoveCursor(int row, int column);
    // The key taken, empty where none is waiting; none where the input has
    // ended (redirected input at its end, a keyboard that went away). A
    // read that fails otherwise raises 57.
    [[nodiscard]] std::optional<std::string> PollKey();
    // The next key, waited for; never empty. None where the input has ended.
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

    // The bar: `filled` cells of FEh and blanks up to `field` cells from
    // `column` of the row above the cursor, cut at the screen's edge; the
    // cursor ends at column 1 below it. Nothing on a stream.
    void ShowBar(long column, int filled, int field);
    // The line just written, as its items, that is to be written again
    // where the terminal lost its place; `bar`: the bar stands on it (the
    // row above the cursor). No items: none.
    void SetAnchor(std::vector<std::string> items, bool bar);
    // The cells `text` takes where it is shown.
    long ShownLength(std::string_view text) const;

    // What is written from StartCopy to StopCopy is copied to standard
    // error where rule 6 asks for it.
    void StartCopy();
    void StopCopy();
    // Whether standard error is the terminal the console writes on.
    bool ErrorOnTheConsolesTerminal() const { return ErrorSharesOutput; }
    // `text` to standard error as it is, at once.
    void WriteToError(std::string_view text);

private:
    bool OnScreen() const { return Output == ConsoleOutput::Screen; }
    // The model's start on a screen of `width` by `height` with the cursor
    // at `row`, `column` (as the terminal told, or the last row when it did
    // not).
    void SetUpScreen(int width, int height, int row, int column);
    // The bytes that writing `text` as one item (and ending the line after
    // it when `end_line`) puts on a stream; advances StreamColumn.
    void ComposeStream(std::string_view text, bool end_line, bool shown, int& column, std::string& out) const;
    void ComposeScreenItem(std::string_view text, bool end_line);
    void ComposeItem(std::string_view text, bool end_line);
    char32_t& Cell(int row, int column);
    void PlaceTerminalCursor(int row, int column);
    void ScrollTextArea();
    void ClearRow(int row);
    int LastShown(int row) const;
    void TouchScreen();
    void NewLine();
    void PutCharacter(std::string_view text, const platform::ShownCharacter& shown);
    void Park();
    void Flush();
    platform::CursorPlace AskCursor(const platform::ScreenSize& size);
    void BecomeStream(bool for_now);
    void BecomeScreen(const platform::ScreenSize& size, platform::CursorPlace at);
    void WriteAnchor();
    int RowsTaken(const std::vector<std::string>& items, int width) const;
    bool Foreground() const;
    long long SettleLeftNs() const;
    // Notes a resize or a continue, to be acted on by Act.
    void Note(const platform::ScreenEvent& event);
    // Notes what the driver has to tell without waiting.
    void NoteWaiting();
    [[noreturn]] void KeysFailed(const platform::ScreenEvent& event) const;
    void WaitForKeysForeground();
    bool KeyFrom(const platform::ScreenEvent& event, std::optional<std::string>& key);
    void KeepModel(const platform::ScreenSize& size);
    void StartAgainAt(const platform::ScreenSize& size, int row, int column, bool rewrite);
    // Acts on what a wait told: a resize, a continue (after a stop or not).
    void Follow(const platform::ScreenEvent& event);
    // Acts on what was noted, in the foreground and once a resize held,
    // then writes the text kept meanwhile.
    void Act();
    // What Act finds of the terminal: still being resized, nothing changed
    // on the screen, or the model started again where the terminal stands.
    enum class Followed { Unsettled, Unchanged, Changed };
    Followed FollowScreen();
    // Writes `text` as one item, or keeps it while the run is in the
    // background (rule 4).
    void WriteItem(std::string_view text, bool end_line);
    // Writes the text kept in the background; false where there was none.
    bool WriteHeld();
    // How many rows the anchor takes, and whether the row above it is the
    // run's own empty row, from where the model stands now.
    void MeasureAnchor();
    // Follows whatever happened since the last look.
    void FollowTerminal();
    void DrawWaitingBar();
    void Prepare();

    std::unique_ptr<platform::ScreenDriver> OwnDriver;
    platform::ScreenDriver* Driver = nullptr;

    ConsoleOutput Output = ConsoleOutput::PlainStream;
    bool ErrorTerminal = false;
    bool ErrorSharesOutput = false;
    bool Utf8 = false;

    int Width = 80;
    int Height = 25;
    int Row = 1;
    int Column = 1;
    int StreamColumn = 1;
    bool ScrollPending = false;
    bool ScreenTouched = false;

    bool InputRedirected = true;
    // The copy on standard error (rule 6).
    bool Copying = false;
    int CopyColumn = 1;

    // The glyph the model has shown in each cell, row by row: Width ×
    // Height cells on a screen, none on a stream.
    std::vector<char32_t> Cells;
    // Where the terminal's own cursor stands; row 0 while not known.
    int TerminalRow = 0;
    int TerminalColumn = 0;
    // Held while FrameDepth > 0: what is composed reaches the terminal at
    // the flush that ends the frame.
    int FrameDepth = 0;

    // The line that is written again on a fresh row where the terminal
    // lost its place (the question, the line the bar stands on), as its
    // items; empty while there is none. The bar's line is also taken back
    // after a resize that moved or re-wrapped it.
    std::vector<std::string> Anchor;
    bool AnchorHoldsBar = false;
    // The rows the anchor took when it was last written, and whether the
    // row above it is an empty row of the run's.
    int AnchorRows = 0;
    bool BlankAboveAnchor = false;
    // The text written in the background and not yet shown, as its items
    // and whether each ends its line; the anchor was set after the first
    // AnchorHeldAt of them (0: on what is shown).
    struct HeldItem {
        std::string Text;
        bool EndLine = false;
    };
    std::vector<HeldItem> Held;
    std::size_t AnchorHeldAt = 0;
    // A screen that became a stream for want of rows, to be a screen again
    // once it has 3 or more.
    bool ScreenWhenTall = false;
    // A stop, a continue and a resize noted and not yet acted on: acted on
    // in the foreground, a resize once the size has held a display
    // interval since it was noted.
    bool StopPending = false;
    bool ContinuePending = false;
    bool ResizePending = false;
    // The terminals are to be taken again (after a continue).
    bool RetakeDue = false;
    long long ResizeSeenNs = 0;
    long long ResizeStartNs = 0;  // when the series of resizes began
    // The size the terminal showed at the last question.
    platform::ScreenSize ShownBefore{0, 0};
    // Where the terminal's cursor was left after the last write: at the
    // model's cursor, or on the last cell shown on the bar's line, which
    // tells after a resize where the terminal put that line.
    bool ParkedOnBar = false;
    // The bar's latest state, and whether the terminal has yet to get it.
    long BarColumn = 0;
    int BarFilled = 0;
    int BarField = 0;
    bool BarWaiting = false;
    long long FrameIntervalNs = 0;
    long long BarDrawnNs = 0;
};

}  // namespace peldra
