// The painter: draws what changes in the screen's model through the driver.
//
// 1. The first touch of a screen hides the cursor, sets the text area (rows
//    1 to Height - 1), which homes the cursor, and takes a scroll the model
//    had pending. On a stream a touch only drops that scroll.
// 2. Only cells whose glyph changes are drawn; a character followed by
//    marks is always drawn. A wide character written over in part is
//    unknown from then on. Nothing wraps by itself: after the last column
//    the terminal's cursor stays there.
// 3. The terminal's cursor is moved only where the next glyph needs it;
//    within the text area it moves from where it stands, so a frame that
//    reaches a terminal whose rows moved with a resize not told yet still
//    lands on its line.
// 4. A line end on the text area's bottom row scrolls it; the last row
//    never scrolls and the cursor never goes onto it.
#pragma once

#include <string_view>

#include "console/screen_model.h"
#include "platform/glyphs.h"
#include "platform/screen.h"

namespace peldra {

class Painter {
public:
    Painter(platform::ScreenDrawing drawing, bool utf8) : Driver(drawing), Utf8(utf8) {}

    // A new model (see ScreenModel::SetUp), untouched, with the terminal's
    // cursor not known; `drawing`: it is a screen, drawn on.
    void SetUp(int width, int height, int row, int column, bool drawing);
    // The model kept over a new size, then touched.
    void KeepOver(int width, int height);
    const ScreenModel& Model() const { return Screen; }
    bool Drawing() const { return Draws; }
    bool Touched() const { return WasTouched; }
    int TerminalRow() const { return AtRow; }
    int TerminalColumn() const { return AtColumn; }

    void Touch();
    void NewLine();
    // `text` as one item from the model's cursor: on a new row where it
    // does not fit in what is left of this one; then the line's end where
    // `end_line`.
    void PutItem(std::string_view text, bool end_line);
    // Blanks `row` on the terminal and in the model.
    void ClearRow(int row);
    // The model's cursor at `row`, `column`, touching the screen first.
    void MoveTo(int row, int column);
    // The terminal's cursor where it tells, after a resize, what the
    // terminal did: on the last cell of the bar's line (the row above the
    // model's cursor) where `bar` and it shows something, else at the
    // model's cursor. True where it was left on the bar's line.
    bool Park(bool bar);
    // Where the terminal's cursor is to be left on the way out.
    void LeaveCursor();

private:
    void PlaceCursor(int row, int column);
    void Scroll();
    void PutCharacter(std::string_view text, const platform::ShownCharacter& shown);

    platform::ScreenDrawing Driver;
    bool Utf8 = false;
    ScreenModel Screen;
    bool Draws = false;
    bool WasTouched = false;
    // Where the terminal's own cursor stands; row 0 while not known.
    int AtRow = 0;
    int AtColumn = 0;
};

}  // namespace peldra
