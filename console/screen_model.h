// What the console knows of the screen: its size, the cursor and the glyph
// shown in each cell. Pure: nothing here reaches a terminal.
//
// 1. Rows 1 to Height - 1 are the text area, which scrolls; the last row
//    is reserved. A model set up with the cursor on the last row stands on
//    the row above it, with a scroll pending for the first touch.
// 2. Filling a row leaves the column at Width + 1: the wrap waits for the
//    next character. CursorRow is the row that character goes to.
// 3. A cell holds the code point shown there, a blank, or one of three
//    marks: not known, the right half of a wide character, a character
//    followed by marks (never taken for the same again).
// 4. Width and Height are held within 1 to 255 and 3 to 255.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace peldra {

inline constexpr char32_t UnknownCell = 0xFFFFFFFF;
inline constexpr char32_t WideTail = 0xFFFFFFFE;
inline constexpr char32_t SequenceCell = 0xFFFFFFFD;

class ScreenModel {
public:
    // The model of a screen of `width` by `height` with the cursor at
    // `row`, `column`; `cells`: a screen whose cells are kept (none for a
    // stream, which has only the cursor), every one unknown.
    void SetUp(int width, int height, int row, int column, bool cells);
    // The model on a screen of `width` by `height`, keeping the cursor's
    // row and column and what it knows of the cells that are still there;
    // a wide character cut at the new edge is gone.
    void KeepOver(int width, int height);

    int Width() const { return Columns; }
    int Height() const { return Rows; }
    int Row() const { return CursorAt; }
    int Column() const { return ColumnAt; }
    int CursorRow() const;
    bool ScrollPending() const { return Pending; }
    // The scroll the setting up left pending, taken: whether there was one.
    bool TakeScrollPending();
    // The cursor at `row`, `column` of the screen, unchecked: a place the
    // console chose.
    void MoveTo(int row, int column);
    void Advance(int cells) { ColumnAt += cells; }

    char32_t& Cell(int row, int column);
    char32_t Cell(int row, int column) const;
    // The last column of `row` known to show something other than a blank;
    // 0 for none.
    int LastShown(int row) const;
    // Rows 2 to Height - 1 of the cells move up one, the bottom row of the
    // text area becomes blank.
    void ScrollCells();
    void BlankCells(int row);

private:
    int Columns = 80;
    int Rows = 25;
    int CursorAt = 1;
    int ColumnAt = 1;
    bool Pending = false;
    std::vector<char32_t> Cells;
};

// The rows `items` take from column 1 on `width` columns, each item
// starting a new row where it does not fit in what is left of one.
int RowsTaken(const std::vector<std::string>& items, int width, bool utf8);

}  // namespace peldra
