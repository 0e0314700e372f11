// The console: everything shown and every key read pass through here.
//
// 1. Every WriteText or WriteLine is one item. An item longer than the room
//    left on the current line starts on a new line, unless the cursor is
//    already at column 1; the room is counted against 80 columns.
// 2. With standard output redirected the console writes a plain byte
//    stream: CR and LF both go out as CR LF, and the stream keeps its own
//    column. A failed write to it is ignored.
#pragma once

#include <string>
#include <string_view>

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
    int input_fd = 0;
};

void OpenConsole(ConsoleState& console);
void CloseConsole(ConsoleState& console);
void WriteText(ConsoleState& console, std::string_view text);
void WriteLine(ConsoleState& console, std::string_view text);

// The bytes that writing `text` as one item (and ending the line after it
// when `end_line`) puts on a redirected stream; advances StreamColumn.
void ComposeStreamItem(ConsoleState& console, std::string_view text, bool end_line, std::string& out);

}  // namespace peldra
