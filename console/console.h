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
// 3. CR and LF end the line; BEL sounds; TAB writes blanks up to the next
//    column 8n + 1; VT homes the cursor; FF blanks the screen and homes;
//    1Ch to 1Fh move the cursor right, left, up and down. Every other byte
//    shows as its glyph.
// 4. The model decides where everything goes and the terminal follows: it
//    is asked its size and cursor once, at opening, and never again. The
//    cursor is hidden from the first change of the screen to the closing,
//    where it is shown again where the model left it. Only cells whose
//    glyph changes are sent, and each operation is handed to the terminal
//    in one write; a frame groups several operations into one write.
// 5. With standard output redirected the console writes a plain byte
//    stream: CR and LF both go out as CR LF, the stream keeps its own
//    column, and no escape sequence is ever written. A failed write to it
//    is ignored.
// 6. PollKey takes one key without waiting; with standard input redirected
//    it reads one byte, waiting for it, and the end of the input ends the
//    run at once, as its normal end does. Ctrl-C is a key at the keyboard;
//    with standard input redirected, SIGINT is ignored for the run.
// 7. MoveCursor to a row outside 1 to Height or a column outside 1 to
//    Width raises 5 and changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_restore.h"

namespace peldra {

struct ConsoleState {
    int Width = 80;
    int Height = 25;
    int Row = 1;
    int Column = 1;
    bool OutputRedirected = true;
    bool InputRedirected = true;
    int StreamColumn = 1;
    bool ScrollPending = false;
    bool ScreenTouched = false;
    int output_fd = 1;
    int input_fd = 0;  // -1: the input has ended

    // The byte the model has shown in each cell, row by row; -1 where it
    // has shown nothing yet.
    std::vector<short> cells;
    // Where the terminal's own cursor stands; row 0 while not known.
    int terminal_row = 0;
    int terminal_column = 0;
    // Bytes composed and not yet handed over; held while frame_depth > 0.
    std::string frame;
    int frame_depth = 0;
    // Bytes read from the keyboard and not yet taken as keys.
    std::string typed;
    platform::TerminalHandle screen_terminal = -1;
    platform::TerminalHandle keyboard_terminal = -1;
    bool restore_armed = false;
    bool interrupt_ignored = false;
};

void OpenConsole(ConsoleState& console);
void CloseConsole(ConsoleState& console);
void WriteText(ConsoleState& console, std::string_view text);
void WriteLine(ConsoleState& console, std::string_view text);
int CursorRow(const ConsoleState& console);
void MoveCursor(ConsoleState& console, int row, int column);
std::string PollKey(ConsoleState& console);
// From here on keys come from the controlling terminal, not from standard
// input, which holds one of the run's own files; without a controlling
// terminal the input counts as ended.
void TakeKeysFromTerminal(ConsoleState& console);
// Waits until a key may be waiting, without using the processor.
void WaitForKey(ConsoleState& console);

// Output between BeginFrame and EndFrame is handed over in one write.
void BeginFrame(ConsoleState& console);
void EndFrame(ConsoleState& console);

// The model's start on a screen of `width` by `height` with the cursor at
// `row`, `column` (as the terminal told, or the last row when it did not).
void SetUpScreen(ConsoleState& console, int width, int height, int row, int column);

// The bytes that writing `text` as one item (and ending the line after it
// when `end_line`) puts on a redirected stream; advances StreamColumn.
void ComposeStreamItem(ConsoleState& console, std::string_view text, bool end_line, std::string& out);

}  // namespace peldra
