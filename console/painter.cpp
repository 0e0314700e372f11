/*
 * Turns console text into drawing calls by comparing each character with the model's cell and
 * sending only what differs. Two cursors are tracked: the model's, where text logically goes, and
 * the terminal's (AtRow, AtColumn), which may lag until PlaceCursor catches it up before a glyph,
 * a scroll or a cleared row. SetUp comes first; text, line ends and moves then pass through Touch,
 * which prepares the screen once.
 */
#include "console/painter.h"

#include <algorithm>
#include <string>

namespace peldra {

void Painter::SetUp(int width, int height, int row, int column, bool drawing) {
    Draws = drawing;
    Screen.SetUp(width, height, row, column, drawing);
    WasTouched = false;
    // Row 0 equals no real row, so the next PlaceCursor cannot be skipped and makes an absolute
    // move.
    AtRow = 0;
    AtColumn = 0;
}

void Painter::KeepOver(int width, int height) {
    Screen.KeepOver(width, height);
    // With the flag cleared, Touch sets the text area again, whose bottom depends on the height.
    WasTouched = false;
    AtRow = 0;
    AtColumn = 0;
    Touch();
}

void Painter::PlaceCursor(int row, int column) {
    if (AtRow == row && AtColumn == column) return;
    const int bottom = Screen.Height() - 1;
    if (AtRow >= 1 && AtRow <= bottom && row >= 1 && row <= bottom) {
        Driver.MoveCursorFrom(AtRow, row, column);
    } else {
        Driver.MoveCursor(row, column);
    }
    AtRow = row;
    AtColumn = column;
}

// Scrolls the terminal and the cells together so that they keep matching; the model's cursor is
// left to the caller.
void Painter::Scroll() {
    const int bottom = Screen.Height() - 1;
    if (AtRow != bottom) PlaceCursor(bottom, 1);
    Driver.Scroll();
    AtColumn = 1;
    Screen.ScrollCells();
}

void Painter::ClearRow(int row) {
    PlaceCursor(row, 1);
    Driver.ClearToEndOfRow();
    Screen.BlankCells(row);
}

void Painter::Touch() {
    if (WasTouched) return;
    WasTouched = true;
    if (!Draws) {
        Screen.TakeScrollPending();
        return;
    }
    Driver.ShowCursor(false);
    Driver.SetTextArea(1, Screen.Height() - 1);
    AtRow = 1;  // setting the text area homes the cursor
    AtColumn = 1;
    if (Screen.TakeScrollPending()) Scroll();
}

void Painter::NewLine() {
    Touch();
    const int bottom = Screen.Height() - 1;
    int row = Screen.Row();
    // MoveTo does not check its row, so a cursor on the reserved last row is taken as on the
    // bottom one.
    if (row == Screen.Height()) row = bottom;
    if (row == bottom) {
        Screen.MoveTo(row, 1);
        Scroll();
    } else {
        Screen.MoveTo(row + 1, 1);
    }
}

// `text` begins with `shown`.
void Painter::PutCharacter(std::string_view text, const platform::ShownCharacter& shown) {
    const char32_t code = shown.Attached > 0 ? SequenceCell : shown.Code;
    const int width = shown.Width;
    Touch();
    if (width > Screen.Width()) return;  // no room for it on any row
    // On 80 columns a wide character at column 80 gives 82 > 81 and goes to a new row, as does a
    // narrow one at 81.
    if (Screen.Column() + width > Screen.Width() + 1) NewLine();
    const int row = Screen.Row();
    const int column = Screen.Column();
    char32_t& cell = Screen.Cell(row, column);
    const bool same =
        code != SequenceCell && cell == code && (width == 1 || Screen.Cell(row, column + 1) == WideTail);
    if (!same) {
        // A wide character written over in part is gone from the terminal.
        if (cell == WideTail && column > 1) Screen.Cell(row, column - 1) = UnknownCell;
        // A narrow character put at column 5 over a wide one in 5 and 6 orphans the tail at 6, so
        // that cell becomes unknown.
        const int after = column + width;
        if (after <= Screen.Width() && Screen.Cell(row, after) == WideTail) Screen.Cell(row, after) = UnknownCell;
        PlaceCursor(row, column);
        std::string glyph;
        platform::AppendShown(glyph, text, shown);
        Driver.Put(glyph, width);
        cell = code;
        if (width == 2) Screen.Cell(row, column + 1) = WideTail;
        AtColumn = std::min(after, Screen.Width());
    }
    // The model advances even where nothing was drawn; this is how the terminal's cursor falls
    // behind.
    Screen.Advance(width);
}

void Painter::PutItem(std::string_view text, bool end_line) {
    const long room = Screen.Width() - Screen.Column() + 1;
    if (Screen.Column() != 1 && platform::ShownWidth(text, Utf8) > room) NewLine();
    while (!text.empty()) {
        const platform::ShownCharacter character = platform::NextShown(text, Utf8);
        PutCharacter(text, character);
        text.remove_prefix(character.Length);
    }
    if (end_line) NewLine();
}

void Painter::MoveTo(int row, int column) {
    Touch();
    Screen.MoveTo(row, column);
}

bool Painter::Park(bool bar) {
    if (!Draws || !WasTouched) return false;
    if (bar) {
        const int row = Screen.CursorRow() - 1;
        const int last = row >= 1 ? Screen.LastShown(row) : 0;
        if (last > 0) {
            PlaceCursor(row, last);
            return true;
        }
    }
    PlaceCursor(Screen.Row(), std::min(Screen.Column(), Screen.Width()));
    return false;
}

void Painter::LeaveCursor() {
    if (WasTouched && Draws) Driver.LeaveCursorAt(Screen.Row(), std::min(Screen.Column(), Screen.Width()));
}

}  // namespace peldra
