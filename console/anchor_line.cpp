/*
 * Sizes the anchor's line and looks through the row over it for anything drawn.
 */
#include "console/anchor_line.h"

namespace peldra {

void AnchorLine::Measure(const ScreenModel& model, bool screen, bool touched, bool utf8) {
    Taken = Items.empty() || !screen ? 0 : RowsTaken(Items, model.Width(), utf8);
    Blank = false;
    // With the cursor on row 10 and 2 rows taken, the line fills rows 8 and 9 and row 7 is
    // examined.
    const int above = model.CursorRow() - Taken - 1;
    if (Taken > 0 && above >= 1 && touched) {
        Blank = true;
        for (int column = 1; column <= model.Width(); ++column) {
            const char32_t cell = model.Cell(above, column);
            if (cell != U' ' && cell != UnknownCell) Blank = false;
        }
    }
}

}  // namespace peldra
