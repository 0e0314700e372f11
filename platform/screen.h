// The screen driver: what the console needs of the terminal it shows the
// run on and reads its keys from, in the console's own terms. The console
// decides what goes where; the driver only does it.
//
// 1. What the standard streams are is found once, when the driver is
//    opened (Streams); the console chooses a screen or a stream from it and
//    has the terminals taken for that use (Take).
// 2. Drawing: Put shows a run of glyphs at the cursor, already chosen as
//    platform/glyphs.h chooses them, and moves the cursor right by the
//    cells they take; at the right edge the cursor stays on the last
//    column, so nothing ever wraps by itself. MoveCursor places it;
//    SetTextArea sets the rows that scroll and puts the cursor at row 1,
//    column 1; Scroll, with the cursor on the text area's bottom row, moves
//    its rows up one, blanks the bottom one and leaves the cursor at its
//    column 1; ClearToEndOfRow blanks from the cursor to the edge.
//    ShowCursor alone shows or hides the cursor (the console hides it
//    before it first sets the text area); Release and the way out show it.
// 3. Send hands bytes to standard output as they are, SendToError to
//    standard error; drawing and sent bytes reach their streams in the
//    order given, all at Flush, each stream in one write.
// 4. Whatever the driver changed on a terminal (the text area, the hidden
//    cursor, its settings) is given back on every way out, signals
//    included, with the cursor left where LeaveCursorAt last said. Release
//    gives the screen back at once, for a run that goes on as a stream.
// 5. Wait returns the next event: a key (its text of 1 or 2 bytes: a byte,
//    or 00h and a scan code) or the end of the input, where keys are asked for;
//    a resize; a continue (after a stop, with AfterStop, the terminals
//    taken again); the source ready to read, where one is watched; or the
//    end of the interval asked for. A resize or a continue that lands
//    during the wait ends it at once; one that landed before is told
//    first.
// 6. A run in the background asks and draws nothing: the console asks
//    InForeground first; after a stop the terminals are taken again in the
//    foreground (TakeAgain). A key that cannot be read is InputFailed.
// 7. The cursor's place is asked of the terminal only where its answer can
//    be read back; elsewhere, and where it does not answer in time, it is
//    none. Keys typed before the answer are kept, in their order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.h"

namespace peldra::platform {

struct ScreenSize {
    int Width = 80;
    int Height = 25;
};

struct CursorPlace {
    int Row = 0;  // 0: none
    int Column = 0;
};

// What the standard streams are (rule 1).
struct ConsoleStreams {
    bool OutputTerminal = false;  // standard output is a terminal
    bool TakesScreen = false;     // ... that can be driven as a screen
    bool Keyboard = false;        // standard input is a terminal
    bool ErrorTerminal = false;   // standard error is a terminal
    bool ErrorSharesOutput = false;  // ... the one standard output is
    bool Utf8 = false;            // the user's locale writes UTF-8
};

// InputFailed: the keys could not be read (a read error, not the end).
enum class ScreenEventKind { Key, InputEnded, InputFailed, Resized, Continued, SourceReady, IntervalEnded };

struct ScreenEvent {
    ScreenEventKind Kind = ScreenEventKind::IntervalEnded;
    std::string Key;         // with Key
    bool AfterStop = false;  // with Continued: a stop gave the terminals back
    std::error_code Error{};  // with InputFailed
};

// What a wait ends on besides resizes and continues.
struct WaitFor {
    bool Keys = false;                     // a key, or the end of the input
    const FileHandle* Source = nullptr;    // bytes, or the end, on this source
    long long TimeoutNs = 0;               // 0: only what is there; -1: no limit
};

class ScreenDriver {
public:
    virtual ~ScreenDriver() = default;

    virtual ConsoleStreams Streams() const = 0;
    // Takes the terminals for the run: the keyboard, and the screen where
    // `screen`.
    virtual void Take(bool screen) = 0;
    // Gives every terminal back (rule 4).
    virtual void Close() = 0;

    virtual ScreenSize Size() = 0;
    virtual CursorPlace AskCursor() = 0;
    // The size the terminal shows, asked of it where it answers: it may
    // take a new size some time before it tells the system.
    virtual ScreenSize ShownSize() { return Size(); }

    virtual void Put(std::string_view glyphs, int cells) = 0;
    virtual void MoveCursor(int row, int column) = 0;
    // Moves the cursor, which stands on `row` of the text area, to `to_row`
    // of it, `column`, counting from where it stands: a terminal whose rows
    // moved with its content (a resize not told yet) gets it on the row
    // that was meant.
    virtual void MoveCursorFrom(int row, int to_row, int column) {
        (void)row;
        MoveCursor(to_row, column);
    }
    virtual void SetTextArea(int top, int bottom) = 0;
    virtual void Scroll() = 0;
    virtual void ClearToEndOfRow() = 0;
    virtual void ShowCursor(bool shown) = 0;
    virtual void LeaveCursorAt(int row, int column) = 0;
    virtual void Release() = 0;

    virtual void Send(std::string_view bytes) = 0;
    virtual void SendToError(std::string_view bytes) = 0;
    virtual void Flush() = 0;

    virtual ScreenEvent Wait(const WaitFor& what) = 0;
    // Whether the run's process group is in the foreground of the console's
    // terminal; true where there is none. In the background the console
    // asks and draws nothing.
    virtual bool InForeground() { return true; }
    // Returns once the run is in the foreground: until then it stops, as a
    // job does that writes (or reads `keys`) in the background.
    virtual void WaitForForeground(bool keys) { (void)keys; }
    // Takes the terminals again where a stop gave them back, once the run
    // is in the foreground.
    virtual void TakeAgain() {}
    // Whether `file` is the terminal the console writes on.
    virtual bool Shows(const FileHandle& file) const {
        (void)file;
        return false;
    }
    // A monotonic clock, in nanoseconds.
    virtual long long NowNs() = 0;

    // The file that keys are read from, where standard input is redirected.
    virtual std::optional<FileIdentity> KeysFromFile() const = 0;
    // Keys come from the controlling terminal from here on; false where
    // there is none, and the input counts as ended.
    virtual bool TakeKeysFromTerminal() = 0;
};

// The drawing calls of a driver and nothing else: the view of it that the
// console's painter takes (rule 2).
class ScreenDrawing {
public:
    explicit ScreenDrawing(ScreenDriver& driver) : Driver(&driver) {}
    void Put(std::string_view glyphs, int cells) { Driver->Put(glyphs, cells); }
    void MoveCursor(int row, int column) { Driver->MoveCursor(row, column); }
    void MoveCursorFrom(int row, int to_row, int column) { Driver->MoveCursorFrom(row, to_row, column); }
    void SetTextArea(int top, int bottom) { Driver->SetTextArea(top, bottom); }
    void Scroll() { Driver->Scroll(); }
    void ClearToEndOfRow() { Driver->ClearToEndOfRow(); }
    void ShowCursor(bool shown) { Driver->ShowCursor(shown); }
    void LeaveCursorAt(int row, int column) { Driver->LeaveCursorAt(row, column); }

private:
    ScreenDriver* Driver;
};

// The stream the screen is drawn on: standard output, or standard error
// where standard output carries the records; keys come from standard input
// either way.
enum class ScreenStream { StandardOutput, StandardError };

// The driver of this system's terminal on the standard streams.
std::unique_ptr<ScreenDriver> OpenScreenDriver(ScreenStream stream = ScreenStream::StandardOutput);

}  // namespace peldra::platform
