/*
 * Keeps a grid of cells and a cursor, both counted from 1, that the painter reads to decide what
 * to draw. SetUp fixes the size and must come before any cell is used; a model set up without
 * cells has only its cursor. Positions are not checked on access, so callers must stay within the
 * size.
 */
#include "console/screen_model.h"

#include <algorithm>
#include <utility>

#include "platform/glyphs.h"

namespace peldra {

void ScreenModel::SetUp(int width, int height, int row, int column, bool cells) {
    Columns = std::clamp(width, 1, 255);
    Rows = std::clamp(height, 3, 255);
    CursorAt = std::clamp(row, 1, Rows);
    ColumnAt = std::clamp(column, 1, Columns);
    // On 25 rows, a cursor on row 25 becomes row 24 with a scroll pending.
    Pending = CursorAt == Rows;
    if (Pending) CursorAt = Rows - 1;
    Cells.clear();
    if (cells) Cells.assign(static_cast<std::size_t>(Columns * Rows), UnknownCell);
}

void ScreenModel::KeepOver(int width, int height) {
    const int column = ColumnAt;
    // Taken out first, since SetUp clears the cells and replaces the size that the old indexes
    // depend on.
    const std::vector<char32_t> cells = std::move(Cells);
    const int old_width = Columns;
    const int old_height = Rows;
    SetUp(width, height, CursorAt, 1, true);
    for (int r = 1; r <= std::min(old_height, Rows); ++r)
        for (int c = 1; c <= std::min(old_width, Columns); ++c)
            Cell(r, c) = cells[static_cast<std::size_t>((r - 1) * old_width + (c - 1))];
    // Narrowed from 80 to 40 columns, a tail in old column 41 means the character's left half in
    // column 40 was cut.
    if (Columns < old_width)
        for (int r = 1; r <= std::min(old_height, Rows); ++r)
            if (cells[static_cast<std::size_t>((r - 1) * old_width + Columns)] == WideTail)
                Cell(r, Columns) = UnknownCell;
    // Restored unclamped: a column beyond the new width makes CursorRow name the next row.
    ColumnAt = column;
    Pending = false;
}

int ScreenModel::CursorRow() const {
    if (ColumnAt <= Columns) return CursorAt;
    const int bottom = Rows - 1;
    return CursorAt >= bottom ? bottom : CursorAt + 1;
}

bool ScreenModel::TakeScrollPending() { return std::exchange(Pending, false); }

void ScreenModel::MoveTo(int row, int column) {
    CursorAt = row;
    ColumnAt = column;
}

char32_t& ScreenModel::Cell(int row, int column) {
    return Cells[static_cast<std::size_t>((row - 1) * Columns + (column - 1))];
}

char32_t ScreenModel::Cell(int row, int column) const {
    return Cells[static_cast<std::size_t>((row - 1) * Columns + (column - 1))];
}

int ScreenModel::LastShown(int row) const {
    for (int column = Columns; column >= 1; --column) {
        const char32_t cell = Cell(row, column);
        if (cell != U' ' && cell != UnknownCell) return column;
    }
    return 0;
}

void ScreenModel::ScrollCells() {
    const int bottom = Rows - 1;
    const auto width = static_cast<std::ptrdiff_t>(Columns);
    const auto first = Cells.begin();
    // With 25 rows, rows 2 to 24 move to 1 to 23 and row 24 is blanked; row 25 stays.
    std::copy(first + width, first + width * bottom, first);
    std::fill(first + width * (bottom - 1), first + width * bottom, U' ');
}

void ScreenModel::BlankCells(int row) {
    const auto width = static_cast<std::ptrdiff_t>(Columns);
    const auto first = Cells.begin() + width * (row - 1);
    std::fill(first, first + width, U' ');
}

// Items of 70 and 95 cells on 80 columns take 3 rows: the second starts row 2, fills it and leaves
// 15 for row 3. An exact fill adds no row.
int RowsTaken(const std::vector<std::string>& items, int width, bool utf8) {
    int rows = 1;
    long column = 1;
    for (const std::string& item : items) {
        long length = platform::ShownWidth(item, utf8);
        if (column != 1 && length > width - column + 1) {
            ++rows;
            column = 1;
        }
        while (length > width - column + 1) {
            length -= width - column + 1;
            ++rows;
            column = 1;
        }
        column += length;
    }
    return rows;
}

}  // namespace peldra
